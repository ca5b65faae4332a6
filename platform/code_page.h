// The system's multibyte code page, as the naming rule needs it: which bytes begin a double-byte
// character, and exact conversions between the code page and UTF-16. Texts in the code page take
// part only in the naming of files whose title and folder it holds exactly.
#pragma once

#include <cstddef>

namespace quelltap {

class CodePage {
public:
    virtual ~CodePage() = default;

    // True when the byte starts a double-byte character in the system's multibyte code page.
    virtual bool isLeadByte(unsigned char byte) = 0;

    // The text in the system's code page, zero-terminated in out, when the code page holds
    // every character of it exactly and it takes at most size - 1 bytes there. Returns false,
    // leaving out unspecified, when it does not: a text is never cut.
    virtual bool toCodePage(const char16_t* text, char* out, std::size_t size) = 0;

    // The code page text in UTF-16, zero-terminated in out (at most size - 1 units).
    virtual void fromCodePage(const char* text, char16_t* out, std::size_t size) = 0;
};

}  // namespace quelltap
