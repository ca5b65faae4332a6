#include "recording/characters.h"

#include <initializer_list>

#include "platform/code_page.h"

namespace quelltap {

CodePageCharacters::CodePageCharacters(CodePage& codePage) {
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

}  // namespace quelltap
