// The naming rule as it stood with two forms (code page text and UTF-16), kept unchanged for
// fuzz_naming_diff, which holds the one UTF-16 rule of recording/naming.h to its names.
// How the texts of the naming rule divide into characters, and the character-aware searches the
// rule needs. Two kinds of text: the system's code page, where a lead byte and the byte after it
// form one character (so a trail byte is never mistaken for a character of its own), and UTF-16,
// where a surrogate pair is one character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/code_page.h"

namespace quelltap::legacy {


inline std::size_t utf8BytesOf(const char16_t* s, std::size_t length);

class CodePageCharacters {
public:
    using Char = char;

    // Asks the code page once for each byte value, so that the rule's searches over a title
    // cost no call per character.
    explicit CodePageCharacters(CodePage& codePage);

    // Length in units of the character starting at s[0]: 2 for a lead byte followed by a
    // non-zero byte, else 1 (0 at the terminating zero).
    std::size_t length(const char* s) const {
        if (s[0] == '\0') return 0;
        return isLead(s[0]) && s[1] != '\0' ? 2 : 1;
    }

    // True for a unit that is only part of a character (a lead byte without its trail byte).
    bool isPartial(char c) const { return isLead(c); }

    // How much of the 255 UTF-16 units of a file name a character of length units takes: each
    // character of a code page is one UTF-16 unit.
    static std::size_t nameUnits(std::size_t) { return 1; }

    // How many bytes of UTF-8 the character of length units at s takes (a system that keeps
    // names in UTF-8 holds at most 255 of them). ASCII is one; anything else is converted.
    std::size_t utf8Bytes(const char* s, std::size_t length) const;

    // True for the superscript digits one, two and three, which Windows takes as port numbers
    // (COM with a superscript one), in the code pages that hold them.
    bool isSuperscriptDigit(char c) const { return superscriptDigit_[static_cast<unsigned char>(c)]; }

private:
    bool isLead(char c) const { return lead_[static_cast<unsigned char>(c)]; }
    CodePage* codePage_;
    bool lead_[256];
    bool superscriptDigit_[256];
};

struct Utf16Characters {
    using Char = char16_t;

    static bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
    static bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

    std::size_t length(const char16_t* s) const {
        if (s[0] == 0) return 0;
        return isHighSurrogate(s[0]) && isLowSurrogate(s[1]) ? 2 : 1;
    }

    // A surrogate that is not one of a pair.
    bool isPartial(char16_t c) const { return c >= 0xD800 && c <= 0xDFFF; }

    static std::size_t nameUnits(std::size_t length) { return length; }

    std::size_t utf8Bytes(const char16_t* s, std::size_t length) const {
        return utf8BytesOf(s, length);
    }

    bool isSuperscriptDigit(char16_t c) const { return c == 0xB9 || c == 0xB2 || c == 0xB3; }
};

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
        } else if (Utf16Characters::isHighSurrogate(c) && i + 1 < length &&
                   Utf16Characters::isLowSurrogate(s[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The last occurrence of the single-unit character c, or nullptr.
template <class Chars>
const typename Chars::Char* findLastChar(const Chars& chars, const typename Chars::Char* s,
                                         typename Chars::Char c) {
    const typename Chars::Char* found = nullptr;
    for (std::size_t len; (len = chars.length(s)) != 0; s += len) {
        if (len == 1 && *s == c) found = s;
    }
    return found;
}

// The first occurrence of needle starting at a character boundary, or nullptr.
template <class Chars>
const typename Chars::Char* findSubstring(const Chars& chars, const typename Chars::Char* s,
                                          const typename Chars::Char* needle) {
    for (;;) {
        std::size_t i = 0;
        while (needle[i] != 0 && s[i] == needle[i]) ++i;
        if (needle[i] == 0) return s;
        const std::size_t len = chars.length(s);
        if (len == 0) return nullptr;
        s += len;
    }
}

// How much of each limit a text takes: path units, UTF-16 units of a name, bytes of UTF-8.
struct TextCost {
    std::size_t units = 0, nameUnits = 0, utf8Bytes = 0;
};

// The longest start of s, ending on a character boundary, whose cost stays within limit in
// each of its three measures; utf8[i] holds the UTF-8 bytes of the character starting at s[i].
// used receives the cost of what is kept.
template <class Chars>
std::size_t boundaryAtMost(const Chars& chars, const typename Chars::Char* s,
                           const unsigned char* utf8, const TextCost& limit, TextCost& used) {
    std::size_t at = 0;
    used = TextCost{};
    for (;;) {
        const std::size_t len = chars.length(s + at);
        if (len == 0 || at + len > limit.units) return at;
        const std::size_t units = Chars::nameUnits(len);
        if (used.nameUnits + units > limit.nameUnits) return at;
        if (used.utf8Bytes + utf8[at] > limit.utf8Bytes) return at;
        at += len;
        used.units = at;
        used.nameUnits += units;
        used.utf8Bytes += utf8[at - len];
    }
}

}  // namespace quelltap::legacy
