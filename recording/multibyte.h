// Character-aware searches over double-byte text. A lead byte and the byte after it form one
// character; a trail byte is never mistaken for a character of its own.
#pragma once

#include <cstddef>

namespace quelltap {

class Platform;

// Length in bytes of the character starting at s[0]: 2 for a lead byte followed by a non-zero
// byte, else 1 (0 at the terminating zero).
std::size_t mbCharLength(Platform& platform, const char* s);

// The last occurrence of the single-byte character c, or nullptr.
const char* mbFindLastChar(Platform& platform, const char* s, char c);

// The first occurrence of needle starting at a character boundary, or nullptr.
const char* mbFindSubstring(Platform& platform, const char* s, const char* needle);

// The largest length not above limit that ends on a character boundary of s (s is at least
// limit bytes long, or shorter, in which case its length is returned).
std::size_t mbBoundaryAtMost(Platform& platform, const char* s, std::size_t limit);

}  // namespace quelltap
