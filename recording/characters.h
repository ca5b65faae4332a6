// How the texts of the naming rule divide into characters, what each character costs against the
// limits of a name and a path, and the character-aware searches the rule needs. Texts are UTF-16,
// where a surrogate pair is one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelltap {

class CodePage;

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length in units of the character starting at s[0]: 2 for a surrogate pair, else 1 (0 at the
// terminating zero).
inline std::size_t characterLength(const char16_t* s) {
    if (s[0] == 0) return 0;
    return isHighSurrogate(s[0]) && isLowSurrogate(s[1]) ? 2 : 1;
}

// A surrogate that is not one of a pair (only part of a character).
inline bool isPartial(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The superscript digits one, two and three, which Windows takes as port numbers (COM with a
// superscript one).
inline bool isSuperscriptDigit(char16_t c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; }

// Bytes of UTF-8 that length units of UTF-16 take (a lone surrogate counts as three, as its
// replacement character would).
inline std::size_t utf8BytesOf(const char16_t* s, std::size_t length) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(s[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// How long each character of a text is against the path limit: at the first unit of each
// character, its length; 0 at the second unit of a surrogate pair.
using PathLengths = std::basic_string<unsigned char>;

// The path lengths of a text in UTF-16 units.
PathLengths utf16PathLengths(const char16_t* text);

// The path lengths of a text in bytes of the system's code page, when the code page holds every
// character of it exactly within 259 bytes (names of such texts are measured as they always were
// there); false when it does not. The code page is asked only about the bytes beyond ASCII.
bool codePagePathLengths(CodePage& codePage, const char16_t* text, PathLengths& lengths);

// The last occurrence of the single-unit character c, or nullptr.
inline const char16_t* findLastChar(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (std::size_t len; (len = characterLength(s)) != 0; s += len) {
        if (len == 1 && *s == c) found = s;
    }
    return found;
}

// The first occurrence of needle starting at a character boundary, or nullptr.
inline const char16_t* findSubstring(const char16_t* s, const char16_t* needle) {
    for (;;) {
        std::size_t i = 0;
        while (needle[i] != 0 && s[i] == needle[i]) ++i;
        if (needle[i] == 0) return s;
        const std::size_t len = characterLength(s);
        if (len == 0) return nullptr;
        s += len;
    }
}

// How much of each limit a text takes: path length, UTF-16 units of a name, bytes of UTF-8.
struct TextCost {
    std::size_t units = 0, nameUnits = 0, utf8Bytes = 0;
};

// The longest start of s, ending on a character boundary, whose cost stays within limit in each
// of its three measures; path[i] and utf8[i] hold the path length and the UTF-8 bytes of the
// character starting at s[i]. used receives the cost of what is kept.
inline std::size_t boundaryAtMost(const char16_t* s, const unsigned char* path,
                                  const unsigned char* utf8, const TextCost& limit,
                                  TextCost& used) {
    std::size_t at = 0;
    used = TextCost{};
    for (;;) {
        const std::size_t len = characterLength(s + at);
        if (len == 0) return at;
        if (used.units + path[at] > limit.units) return at;
        if (used.nameUnits + len > limit.nameUnits) return at;
        if (used.utf8Bytes + utf8[at] > limit.utf8Bytes) return at;
        used.units += path[at];
        used.nameUnits += len;
        used.utf8Bytes += utf8[at];
        at += len;
    }
}

}  // namespace quelltap
