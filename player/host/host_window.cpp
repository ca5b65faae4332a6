/*
 * Creates the player's main window, routes its messages to a HostWindowHandler, finds windows
 * owned by another window and converts text between UTF-8 and UTF-16. The handler pointer travels
 * through CreateWindowExW into the window's user data, where the window procedure picks it up
 * again, so the handler has to stay alive as long as messages can arrive. Messages waiting for the
 * thread are handed on by pumpPending.
 */
#include "host/host_window.h"

#include <stdexcept>

#include "host_abi/dsp_abi.h"

namespace player {
namespace {

constexpr wchar_t kClassName[] = L"QuelltapStandInPlayer";

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has stored it, and some messages arrive earlier, hence the checks
    // below.
    auto* handler = reinterpret_cast<HostWindowHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            // Goes on to DefWindowProcW, whose result lets the creation continue; returning 0 here
            // would make CreateWindowExW fail.
            break;
        }
        case WM_COMMAND:
            // Compares the low word alone, so a notification code in the high word does not
            // matter; the handler still gets the whole wParam.
            if (LOWORD(wParam) == dsp::kNextTrackCommand && handler) {
                handler->onNextTrack(wParam);
                return 0;
            }
            break;
        case dsp::kTrackEndMessage:
            if (handler) handler->onTrackEnd();
            return 0;
        case WM_CLOSE:
            return 0;  // the script decides when the player ends
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct FindOwned {
    HWND owner;
    const std::string* prefix;
    HWND found;
};

BOOL CALLBACK visitTopLevel(HWND window, LPARAM context) {
    auto* find = reinterpret_cast<FindOwned*>(context);
    if (GetWindow(window, GW_OWNER) != find->owner) return TRUE;
    if (windowText(window).compare(0, find->prefix->size(), *find->prefix) != 0) return TRUE;
    find->found = window;
    return FALSE;
}

}  // namespace

HWND createHostWindow(HostWindowHandler* handler, const std::string& title, int x, int y) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // A Unicode window, as a player's is: its title holds any script.
    WNDCLASSW cls = {};
    // The class is registered once per process; a second window finds it and skips this, as
    // registering the same name again would fail.
    if (!GetClassInfoW(instance, kClassName, &cls)) {
        cls.lpfnWndProc = mainWindowProc;
        cls.hInstance = instance;
        cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.lpszClassName = kClassName;
        if (!RegisterClassW(&cls)) throw std::runtime_error("cannot register the window class");
    }
    HWND window = CreateWindowExW(0, kClassName, utf16(title).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  x, y, 400, 120, nullptr, nullptr, instance, handler);
    if (!window) throw std::runtime_error("cannot create the main window");
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
}

WNDPROC hostWindowProcedure() { return mainWindowProc; }

HWND findOwnedWindow(HWND owner, const std::string& captionPrefix) {
    FindOwned find{owner, &captionPrefix, nullptr};
    EnumWindows(visitTopLevel, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::wstring utf16(const std::string& utf8) {
    // The length is given explicitly, so the count includes no terminating null; an empty text
    // gives 0 and skips the second call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                            nullptr, nullptr);
    return text;
}

std::string windowText(HWND window) {
    wchar_t buffer[1024];
    // Copies at most 1023 UTF-16 units and the terminator, so a longer title comes back cut.
    const int n = GetWindowTextW(window, buffer, 1024);
    return utf8(std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void setWindowText(HWND window, const std::string& text) {
    SetWindowTextW(window, utf16(text).c_str());
}

void pumpPending(HWND dialog) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // IsWindow is asked for each message, as one dispatched before may have destroyed the
        // dialog. What IsDialogMessageA has handled must not be dispatched again.
        if (dialog && IsWindow(dialog) && IsDialogMessageA(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace player
