#include "ui/control_window.h"

#include "resources/about.h"
#include "resources/resource_ids.h"
#include "ui/entry_barrier.h"

namespace quelltap::ui {
namespace {

// Asks the window, on its own thread, to destroy itself: only the thread that made a window can
// destroy it.
constexpr UINT kDestroyMessage = kRefreshMessage + 1;
// How long the end of the module waits for the window's thread to take that request; the
// module's end must keep within a second, whatever that thread is doing.
constexpr UINT kDestroyWaitMs = 500;

// The window shows the block steps' updates at most this often, however fast blocks arrive: a
// screen shows no more, and the user-interface thread's work stays bounded. Updates that come
// sooner wait, coalesced in the recorder, for a timer.
constexpr DWORD kRefreshIntervalMs = 16;
constexpr UINT_PTR kRefreshTimer = 1;

void enableControl(HWND window, int id, bool enabled) {
    EnableWindow(GetDlgItem(window, id), enabled ? TRUE : FALSE);
}

void showButtons(HWND window, Buttons buttons) {
    enableControl(window, IDC_RECORD, buttons.record);
    enableControl(window, IDC_STOP, buttons.stop);
}

void showRecordingButtons(HWND window) { showButtons(window, kRecordingButtons); }

void showStopped(HWND window) {
    showButtons(window, kStoppedButtons);
    SetDlgItemTextA(window, IDC_STATUS, kStoppedText);
    SetWindowTextA(window, kCaption);
}

void onRightButton(HWND window) { MessageBoxA(window, kAboutText, kAboutCaption, MB_OK); }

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

ControlWindow::ControlWindow(Recorder& recorder, Win32Platform& platform, FolderSetting& folder,
                             AutomaticMode& mode)
    : recorder_(recorder), platform_(platform), folder_(folder), mode_(mode) {}

// The recorder takes the folder in UTF-16, expanded where it is to be.
void ControlWindow::giveRecorderFolder() {
    const std::wstring folder = folder_.recording();
    recorder_.setFolder(reinterpret_cast<const char16_t*>(folder.c_str()));
}

void ControlWindow::onInitDialog(HWND window) {
    lastRefresh_ = 0;
    refreshTimerSet_ = false;
    opening_ = true;
    limitFolderField(window);
    SetDlgItemTextW(window, IDC_FOLDER, folder_.destination());
    giveRecorderFolder();
    SetDlgItemTextA(window, IDC_STATUS, kWelcomeText);
    CheckDlgButton(window, IDC_AUTOMATIC_MODE, mode_.on() ? BST_CHECKED : BST_UNCHECKED);
    opening_ = false;
}

void ControlWindow::onFolderChanged(HWND window) {
    if (opening_) return;
    keepFolderFieldWithinLimit(window);
    folder_.save(window);
    giveRecorderFolder();
}

void ControlWindow::onRecord(HWND window) {
    showRecordingButtons(window);
    recorder_.arm();
}

void ControlWindow::onStop(HWND window) {
    recorder_.stop();
    showStopped(window);
}

void ControlWindow::onCommand(HWND window, WPARAM wParam) {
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
            mode_.toggle(window);
            break;
        default:
            break;
    }
}

// Shows what the block steps left for the window. Updates of a recording stopped since then
// were dropped by the recorder at Stop.
void ControlWindow::onRefresh(HWND window) {
    const DWORD now = GetTickCount();
    const DWORD since = now - lastRefresh_;
    if (since < kRefreshIntervalMs) {
        // The recorder asks again only after this refresh, so nothing is lost by waiting.
        if (!refreshTimerSet_)
            refreshTimerSet_ =
                SetTimer(window, kRefreshTimer, kRefreshIntervalMs - since, nullptr) != 0;
        if (refreshTimerSet_) return;
    }
    lastRefresh_ = now;
    WindowUpdates updates;
    if (!recorder_.takeWindowUpdates(updates)) return;
    const WindowChange change = windowChange(updates);
    if (change.setFileName)
        SetDlgItemTextW(window, IDC_FILE_NAME,
                        reinterpret_cast<const wchar_t*>(change.fileName.c_str()));
    if (change.setStatus) SetDlgItemTextA(window, IDC_STATUS, change.status.c_str());
    if (change.setCaption) SetWindowTextA(window, change.caption.c_str());
    if (change.setButtons) showButtons(window, change.buttons);
}

INT_PTR ControlWindow::handleMessage(HWND window, UINT message, WPARAM wParam) {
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
            refreshTimerSet_ = false;
            onRefresh(window);
            return TRUE;
        default:
            return FALSE;
    }
}

// The window's object comes with WM_INITDIALOG and is kept in the dialog's own window word;
// the messages before it (WM_SETFONT, say) have none and get the dialog's defaults.
INT_PTR CALLBACK ControlWindow::procedure(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
    if (message == kDestroyMessage) {
        DestroyWindow(window);
        return TRUE;
    }
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr || self->outlivedModule_.load()) return FALSE;
    return guarded<INT_PTR>(self->recorder_, FALSE,
                            [&] { return self->handleMessage(window, message, wParam); });
}

HWND ControlWindow::open(HINSTANCE instance, HWND host) {
    // A Unicode window, so that its fields hold names and folders in any script.
    window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_CONTROL_WINDOW), host, procedure,
                                 reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return nullptr;
    platform_.setControlWindow(window_);
    ShowWindow(window_, SW_SHOW);
    placeBesideHost(window_, host);
    return window_;
}

// The window is destroyed on its own thread: at once when that is this thread, else through a
// request sent to it, waited for a bounded time (a thread that is not handling messages never
// takes it, and a plain send would wait for it for good). A window still there after that lives
// on with a procedure that does nothing, in a library that stays loaded so that the procedure
// is there for every message it still gets; the request is left posted to it, so that it goes
// when its thread handles messages again.
bool ControlWindow::close() {
    platform_.setControlWindow(nullptr);
    const HWND window = window_;
    window_ = nullptr;
    if (window == nullptr) return true;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(window);
        return true;
    }
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, kDestroyMessage, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kDestroyWaitMs, &answer);
    if (!IsWindow(window)) return true;
    outlivedModule_.store(true);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&procedure), &self);
    PostMessageW(window, kDestroyMessage, 0, 0);
    return false;
}

void ControlWindow::showTrackSplit() {
    if (window_ == nullptr) return;
    showStopped(window_);
    showRecordingButtons(window_);
}

}  // namespace quelltap::ui
