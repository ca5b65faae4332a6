// How the texts of the naming rule divide into characters, and the character-aware searches the
// rule needs. Two kinds of text: the system's code page, where a lead byte and the byte after it
// form one character (so a trail byte is never mistaken for a character of its own), and UTF-16,
// where a surrogate pair is one character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelltap {

class CodePage;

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

    // True for the superscript digits one, two and three, which Windows takes as port numbers
    // (COM with a superscript one), in the code pages that hold them.
    bool isSuperscriptDigit(char c) const { return superscriptDigit_[static_cast<unsigned char>(c)]; }

private:
    bool isLead(char c) const { return lead_[static_cast<unsigned char>(c)]; }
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

    bool isSuperscriptDigit(char16_t c) const { return c == 0xB9 || c == 0xB2 || c == 0xB3; }
};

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

// The largest length not above limit that ends on a character boundary of s and whose
// characters take at most nameLimit units of a file name (Chars::nameUnits); s's own length
// when it is shorter. nameUsed receives the name units of what is kept.
template <class Chars>
std::size_t boundaryAtMost(const Chars& chars, const typename Chars::Char* s, std::size_t limit,
                           std::size_t nameLimit, std::size_t& nameUsed) {
    std::size_t at = 0;
    nameUsed = 0;
    for (;;) {
        const std::size_t len = chars.length(s + at);
        if (len == 0 || at + len > limit) return at;
        const std::size_t units = Chars::nameUnits(len);
        if (nameUsed + units > nameLimit) return at;
        at += len;
        nameUsed += units;
    }
}

}  // namespace quelltap
