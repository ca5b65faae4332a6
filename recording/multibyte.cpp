/*
 * Steps through double-byte text from its start, since a byte's role depends on the one before it.
 * Both searches and the cut advance by mbCharLength, whose 0 at the terminating zero ends their
 * loops.
 */
#include "recording/multibyte.h"

#include <cstring>

#include "recording/platform.h"
#include "recording/text.h"

namespace quelltap {

void copyText(char* dst, std::size_t size, const char* src) {
    if (size == 0) return;
    std::size_t n = std::strlen(src);
    // Cuts by bytes, not characters, leaving room for the zero.
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

std::size_t mbCharLength(Platform& platform, const char* s) {
    if (s[0] == '\0') return 0;
    if (platform.isLeadByte(static_cast<unsigned char>(s[0])) && s[1] != '\0') return 2;
    return 1;
}

const char* mbFindLastChar(Platform& platform, const char* s, char c) {
    const char* found = nullptr;
    for (std::size_t len; (len = mbCharLength(platform, s)) != 0; s += len) {
        // A lead byte equal to c is no match; trail bytes are stepped over.
        if (len == 1 && *s == c) found = s;
    }
    return found;
}

const char* mbFindSubstring(Platform& platform, const char* s, const char* needle) {
    const std::size_t needleLength = std::strlen(needle);
    for (;;) {
        // Compared before the end test, so an empty needle matches even in empty text.
        if (std::strncmp(s, needle, needleLength) == 0) return s;
        const std::size_t len = mbCharLength(platform, s);
        if (len == 0) return nullptr;
        s += len;
    }
}

std::size_t mbBoundaryAtMost(Platform& platform, const char* s, std::size_t limit) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t len = mbCharLength(platform, s + at);
        // With two double-byte characters and a limit of 3, the second would reach 4, so 2 is
        // returned.
        if (len == 0 || at + len > limit) return at;
        at += len;
    }
}

}  // namespace quelltap
