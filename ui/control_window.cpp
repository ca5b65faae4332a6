#include "ui/control_window.h"

#include "resources/about.h"
#include "resources/resource_ids.h"
#include "ui/automatic_mode.h"
#include "ui/entry_barrier.h"
#include "ui/folder_setting.h"
#include "win32/win32_platform.h"

namespace quelltap::ui {
namespace {

HWND theWindow = nullptr;

// Asks the window, on its own thread, to destroy itself: only the thread that made a window can
// destroy it.
constexpr UINT kDestroyMessage = kRefreshMessage + 1;
// How long the end of the module waits for the window's thread to take that request; the
// module's end must keep within a second, whatever that thread is doing.
constexpr UINT kDestroyWaitMs = 500;
// The mark, in the dialog's own window word, of a window the end of its module could not take
// away: it lives on, and its procedure answers nothing more but the request to go.
constexpr LONG_PTR kOutlivedModule = 1;

bool outlivedItsModule(HWND window) {
    return GetWindowLongPtrW(window, DWLP_USER) == kOutlivedModule;
}
// What the window works: handed to it when it opens, kept for the module's lifetime.
Recorder* theRecorder = nullptr;
Win32Platform* thePlatform = nullptr;

Recorder& recorder() { return *theRecorder; }

// Set while the window fills in its fields at opening: showing the loaded folder is not an edit
// and saves nothing.
bool opening = false;

// The window shows the block steps' updates at most this often, however fast blocks arrive: a
// screen shows no more, and the user-interface thread's work stays bounded. Updates that come
// sooner wait, coalesced in the recorder, for a timer.
constexpr DWORD kRefreshIntervalMs = 16;
constexpr UINT_PTR kRefreshTimer = 1;
DWORD lastRefresh = 0;
bool refreshTimerSet = false;

void enableControl(HWND window, int id, bool enabled) {
    EnableWindow(GetDlgItem(window, id), enabled ? TRUE : FALSE);
}

// The recorder takes the folder in UTF-16, expanded where it is to be.
void giveRecorderFolder() {
    const std::wstring folder = recordingFolder();
    recorder().setFolder(reinterpret_cast<const char16_t*>(folder.c_str()));
}

void onInitDialog(HWND window) {
    lastRefresh = 0;
    refreshTimerSet = false;
    opening = true;
    limitFolderField(window);
    SetDlgItemTextW(window, IDC_FOLDER, destinationFolder());
    giveRecorderFolder();
    SetDlgItemTextA(window, IDC_STATUS, kWelcomeText);
    CheckDlgButton(window, IDC_AUTOMATIC_MODE, automaticMode() ? BST_CHECKED : BST_UNCHECKED);
    opening = false;
}

void onFolderChanged(HWND window) {
    if (opening) return;
    keepFolderFieldWithinLimit(window);
    saveFolder(window);
    giveRecorderFolder();
}

void showButtons(HWND window, Buttons buttons) {
    enableControl(window, IDC_RECORD, buttons.record);
    enableControl(window, IDC_STOP, buttons.stop);
}

void showRecordingButtons(HWND window) { showButtons(window, kRecordingButtons); }

void onRecord(HWND window) {
    showRecordingButtons(window);
    recorder().arm();
}

void showStopped(HWND window) {
    showButtons(window, kStoppedButtons);
    SetDlgItemTextA(window, IDC_STATUS, kStoppedText);
    SetWindowTextA(window, kCaption);
}

void onStop(HWND window) {
    recorder().stop();
    showStopped(window);
}

void onCommand(HWND window, WPARAM wParam) {
    switch (LOWORD(wParam)) {
        case IDC_FOLDER:
            if (HIWORD(wParam) == EN_CHANGE) onFolderChanged(window);
            break;
        case IDC_RECORD:
            onRecord(window);
            break;
        case IDC_STOP:
            onStop(window);
            break;
        case IDC_AUTOMATIC_MODE:
            toggleAutomaticMode(window);
            break;
        default:
            break;
    }
}

// Shows what the block steps left for the window. Updates of a recording stopped since then
// were dropped by the recorder at Stop.
void onRefresh(HWND window) {
    const DWORD now = GetTickCount();
    const DWORD since = now - lastRefresh;
    if (since < kRefreshIntervalMs) {
        // The recorder asks again only after this refresh, so nothing is lost by waiting.
        if (!refreshTimerSet)
            refreshTimerSet = SetTimer(window, kRefreshTimer, kRefreshIntervalMs - since, nullptr) != 0;
        if (refreshTimerSet) return;
    }
    lastRefresh = now;
    WindowUpdates updates;
    if (!recorder().takeWindowUpdates(updates)) return;
    const WindowChange change = windowChange(updates);
    if (change.setFileName)
        SetDlgItemTextW(window, IDC_FILE_NAME,
                        reinterpret_cast<const wchar_t*>(change.fileName.c_str()));
    if (change.setStatus) SetDlgItemTextA(window, IDC_STATUS, change.status.c_str());
    if (change.setCaption) SetWindowTextA(window, change.caption.c_str());
    if (change.setButtons) showButtons(window, change.buttons);
}

void onRightButton(HWND window) { MessageBoxA(window, kAboutText, kAboutCaption, MB_OK); }

INT_PTR handleMessage(HWND window, UINT message, WPARAM wParam) {
    if (message == kDestroyMessage) {
        DestroyWindow(window);
        return TRUE;
    }
    if (outlivedItsModule(window)) return FALSE;
    switch (message) {
        case WM_INITDIALOG:
            onInitDialog(window);
            return FALSE;
        case WM_CLOSE:
            // A close request (Alt+F4 among them) leaves the window as it is: it is the only
            // control of a recording, and only the end of the module takes it away.
            return TRUE;
        case WM_DESTROY:
            EndDialog(window, 0);
            return TRUE;
        case WM_RBUTTONDOWN:
            onRightButton(window);
            return TRUE;
        case WM_COMMAND:
            onCommand(window, wParam);
            return FALSE;
        case kRefreshMessage:
            onRefresh(window);
            return TRUE;
        case WM_TIMER:
            if (wParam != kRefreshTimer) return FALSE;
            KillTimer(window, kRefreshTimer);
            refreshTimerSet = false;
            onRefresh(window);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK controlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    return guarded<INT_PTR>(recorder(), FALSE,
                            [&] { return handleMessage(window, message, wParam); });
}

// Where the window goes: its top-left corner at the host's top-right corner, shifted by the
// least amount that puts the whole window inside workArea (the left and top edges win when it
// is larger than the work area).
POINT controlWindowPosition(const RECT& host, SIZE window, const RECT& workArea) {
    POINT at{host.right, host.top};
    if (at.x + window.cx > workArea.right) at.x = workArea.right - window.cx;
    if (at.y + window.cy > workArea.bottom) at.y = workArea.bottom - window.cy;
    if (at.x < workArea.left) at.x = workArea.left;
    if (at.y < workArea.top) at.y = workArea.top;
    return at;
}

void placeBesideHost(HWND window, HWND host) {
    RECT hostRect, windowRect;
    if (!GetWindowRect(host, &hostRect) || !GetWindowRect(window, &windowRect)) return;
    const SIZE size{windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    RECT workArea;
    if (GetMonitorInfoA(MonitorFromWindow(host, MONITOR_DEFAULTTONEAREST), &monitor))
        workArea = monitor.rcWork;
    else if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0))
        workArea = RECT{hostRect.right, hostRect.top, hostRect.right + size.cx,
                        hostRect.top + size.cy};
    const POINT at = controlWindowPosition(hostRect, size, workArea);
    SetWindowPos(window, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER);
}

}  // namespace

HWND openControlWindow(HINSTANCE instance, HWND host, Recorder& recorder,
                       Win32Platform& platform) {
    theRecorder = &recorder;
    thePlatform = &platform;
    // A Unicode window, so that its fields hold names and folders in any script.
    theWindow = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_CONTROL_WINDOW), host,
                                   controlWindowProc, 0);
    if (theWindow == nullptr) return nullptr;
    thePlatform->setControlWindow(theWindow);
    ShowWindow(theWindow, SW_SHOW);
    placeBesideHost(theWindow, host);
    return theWindow;
}

// The window is destroyed on its own thread: at once when that is this thread, else through a
// request sent to it, waited for a bounded time (a thread that is not handling messages never
// takes it, and a plain send would wait for it for good). A window still there after that lives
// on with a procedure that does nothing, in a library that stays loaded so that the procedure
// is there for every message it still gets; the request is left posted to it, so that it goes
// when its thread handles messages again.
void closeControlWindow() {
    if (thePlatform != nullptr) thePlatform->setControlWindow(nullptr);
    const HWND window = theWindow;
    theWindow = nullptr;
    if (window == nullptr) return;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(window);
        return;
    }
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, kDestroyMessage, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kDestroyWaitMs, &answer);
    if (!IsWindow(window)) return;
    SetWindowLongPtrW(window, DWLP_USER, kOutlivedModule);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&controlWindowProc), &self);
    PostMessageW(window, kDestroyMessage, 0, 0);
}

HWND controlWindow() { return theWindow; }

void showTrackSplit(HWND window) {
    showStopped(window);
    showRecordingButtons(window);
}

}  // namespace quelltap::ui
