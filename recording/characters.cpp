#include "recording/characters.h"

#include "platform/code_page.h"
#include "recording/text.h"

namespace quelltap {

PathLengths utf16PathLengths(const char16_t* text) {
    PathLengths lengths(textLength(text), 0);
    for (std::size_t at = 0, len; (len = characterLength(text + at)) != 0; at += len)
        lengths[at] = static_cast<unsigned char>(len);
    return lengths;
}

bool codePagePathLengths(CodePage& codePage, const char16_t* text, PathLengths& lengths) {
    char bytes[kTextSize];
    if (!codePage.toCodePage(text, bytes, kTextSize)) return false;
    // The code page text holds the characters in their order, each as one byte or as a lead
    // byte and its trail byte. ASCII is one byte, itself, in every code page.
    lengths.assign(textLength(text), 0);
    std::size_t byte = 0;
    for (std::size_t at = 0, len; (len = characterLength(text + at)) != 0; at += len) {
        const unsigned char b = static_cast<unsigned char>(bytes[byte]);
        std::size_t size = 1;
        if (text[at] < 0x80) {
            if (b != text[at]) return false;
        } else {
            if (b < 0x80) return false;
            if (codePage.isLeadByte(b) && bytes[byte + 1] != '\0') size = 2;
        }
        lengths[at] = static_cast<unsigned char>(size);
        byte += size;
    }
    return bytes[byte] == '\0';
}

}  // namespace quelltap
