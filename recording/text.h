// Texts the recorder works with, held in fixed buffers of the platform's path size: UTF-16
// (titles, folders, names and paths as the platform hands them over) and 8-bit text in the
// system's multibyte code page (the naming of titles and folders the code page holds exactly).
#pragma once

#include <cstddef>
#include <string>

namespace quelltap {

constexpr std::size_t kTextSize = 260;  // at most 259 characters plus the terminating zero
constexpr std::size_t kMaxTextLength = kTextSize - 1;

// Length up to the terminating zero.
template <class Char>
std::size_t textLength(const Char* s) {
    std::size_t n = 0;
    while (s[n] != Char()) ++n;
    return n;
}

// Copies src into dst (size units), cutting it if needed; dst is always zero-terminated.
template <class Char>
void copyText(Char* dst, std::size_t size, const Char* src) {
    if (size == 0) return;
    std::size_t n = 0;
    for (; n + 1 < size && src[n] != Char(); ++n) dst[n] = src[n];
    dst[n] = Char();
}

// An ASCII text in another character type.
template <class Char>
std::basic_string<Char> fromAscii(const char* ascii) {
    std::basic_string<Char> s;
    for (; *ascii != '\0'; ++ascii) s += static_cast<Char>(static_cast<unsigned char>(*ascii));
    return s;
}

}  // namespace quelltap
