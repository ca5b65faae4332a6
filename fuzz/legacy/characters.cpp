// The naming rule as it stood with two forms (code page text and UTF-16), kept unchanged for
// fuzz_naming_diff, which holds the one UTF-16 rule of recording/naming.h to its names.
#include "fuzz/legacy/characters.h"

#include <initializer_list>

#include "platform/code_page.h"
#include "recording/text.h"

namespace quelltap::legacy {

CodePageCharacters::CodePageCharacters(CodePage& codePage) : codePage_(&codePage) {
    for (int b = 0; b < 256; ++b) {
        lead_[b] = codePage.isLeadByte(static_cast<unsigned char>(b));
        superscriptDigit_[b] = false;
    }
    // The superscript digits one, two and three, where the code page holds them as one byte
    // (0xB9, 0xB2 and 0xB3 in the Western code page).
    for (const char16_t digit : {u'\u00B9', u'\u00B2', u'\u00B3'}) {
        const char16_t text[] = {digit, 0};
        char out[3];
        if (codePage.toCodePage(text, out, sizeof out) && out[0] != '\0' && out[1] == '\0')
            superscriptDigit_[static_cast<unsigned char>(out[0])] = true;
    }
}

std::size_t CodePageCharacters::utf8Bytes(const char* s, std::size_t length) const {
    if (length == 1 && static_cast<unsigned char>(s[0]) < 0x80) return 1;
    char character[3] = {s[0], length > 1 ? s[1] : '\0', '\0'};
    char16_t wide[4] = {};
    codePage_->fromCodePage(character, wide, 4);
    const std::size_t units = textLength(wide);
    // A character the conversion does not give back is counted as the most a BMP one takes.
    return units == 0 ? 3 : utf8BytesOf(wide, units);
}

}  // namespace quelltap::legacy
