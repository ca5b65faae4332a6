#include "ui/win32_platform.h"

namespace quelltap {

bool Win32Platform::fileExists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool Win32Platform::isLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

void Win32Platform::readHostTitle(char* buffer, std::size_t size) {
    if (size == 0) return;
    buffer[0] = '\0';
    const HWND host = hostWindow_.load();
    if (host == nullptr) return;

    // InternalGetWindowText reads the text the window manager keeps; unlike GetWindowText it
    // sends no WM_GETTEXT, so it never waits for the thread that owns the window.
    WCHAR wide[260];
    const int length = InternalGetWindowText(host, wide, sizeof wide / sizeof wide[0]);
    if (length <= 0) return;

    // A code page character takes at most two bytes.
    char converted[2 * (sizeof wide / sizeof wide[0]) + 1];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, length, converted,
                                          sizeof converted - 1, nullptr, nullptr);
    if (bytes <= 0) return;

    // Keep whole characters only.
    std::size_t keep = 0;
    const std::size_t total = static_cast<std::size_t>(bytes);
    while (keep < total) {
        const std::size_t step =
            (isLeadByte(static_cast<unsigned char>(converted[keep])) && keep + 1 < total) ? 2 : 1;
        if (keep + step > size - 1) break;
        keep += step;
    }
    for (std::size_t i = 0; i < keep; ++i) buffer[i] = converted[i];
    buffer[keep] = '\0';
}

void Win32Platform::requestWindowRefresh() {
    const HWND control = controlWindow_.load();
    if (control != nullptr) PostMessageA(control, kRefreshMessage, 0, 0);
}

}  // namespace quelltap
