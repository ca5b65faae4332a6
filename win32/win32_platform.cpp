#include "win32/win32_platform.h"

#include "recording/text.h"

namespace quelltap {

bool Win32Platform::isLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

void Win32Platform::readHostTitle(char16_t* buffer, std::size_t size) {
    if (size == 0) return;
    buffer[0] = 0;
    const HWND host = hostWindow_.load();
    if (host == nullptr) return;

    // InternalGetWindowText reads the text the window manager keeps; unlike GetWindowText it
    // sends no WM_GETTEXT, so it never waits for the thread that owns the window.
    // One unit more than a title holds, to see whether a cut splits a surrogate pair.
    WCHAR wide[kTextSize + 1];
    const int length = InternalGetWindowText(host, wide, static_cast<int>(kTextSize + 1));
    if (length <= 0) return;
    const std::size_t total = static_cast<std::size_t>(length);
    std::size_t keep = total < size - 1 ? total : size - 1;
    if (keep > kTextSize) keep = kTextSize;
    if (keep > 0 && keep < total && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF &&
        wide[keep] >= 0xDC00 && wide[keep] <= 0xDFFF)
        --keep;
    for (std::size_t i = 0; i < keep; ++i) buffer[i] = static_cast<char16_t>(wide[i]);
    buffer[keep] = 0;
}

bool Win32Platform::toCodePage(const char16_t* text, char* out, std::size_t size) {
    if (size == 0) return false;
    const int units = static_cast<int>(textLength(text));
    out[0] = '\0';
    if (units == 0) return true;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);

    // With UTF-8 as the system's code page, byte counts would shorten names in the middle of a
    // character (UTF-8 has no lead bytes in the double-byte sense): the UTF-16 rule names such
    // titles, with the same names wherever nothing is shortened.
    if (GetACP() == CP_UTF8) return false;

    // A code page character takes at most two bytes.
    char converted[2 * kTextSize + 1];
    BOOL lossy = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, converted,
                                          sizeof converted - 1, nullptr, &lossy);
    if (lossy) return false;
    if (bytes <= 0) return false;

    // A text that does not fit is refused, never cut: the UTF-16 rule names its file.
    const std::size_t total = static_cast<std::size_t>(bytes);
    if (total > size - 1) return false;
    for (std::size_t i = 0; i < total; ++i) out[i] = converted[i];
    out[total] = '\0';
    return true;
}

void Win32Platform::fromCodePage(const char* text, char16_t* out, std::size_t size) {
    if (size == 0) return;
    out[0] = 0;
    WCHAR wide[3 * kTextSize + 1];
    const int units =
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    if (units <= 0) return;
    copyText(out, size, reinterpret_cast<const char16_t*>(wide));
}

bool Win32Platform::requestWindowRefresh() {
    const HWND control = controlWindow_.load();
    // Without a window there is nothing to refresh, and nothing to ask again.
    if (control == nullptr) return true;
    return PostMessageA(control, kRefreshMessage, 0, 0) != FALSE;
}

}  // namespace quelltap
