#include "recording/characters.h"

#include "recording/platform.h"

namespace quelltap {

CodePageCharacters::CodePageCharacters(Platform& platform) {
    for (int b = 0; b < 256; ++b) {
        lead_[b] = platform.isLeadByte(static_cast<unsigned char>(b));
        superscriptDigit_[b] = false;
    }
    // The superscript digits one, two and three, where the code page holds them as one byte
    // (0xB9, 0xB2 and 0xB3 in the Western code page).
    for (const char16_t digit : {u'\u00B9', u'\u00B2', u'\u00B3'}) {
        const char16_t text[] = {digit, 0};
        char out[3];
        if (platform.toCodePage(text, out, sizeof out) && out[0] != '\0' && out[1] == '\0')
            superscriptDigit_[static_cast<unsigned char>(out[0])] = true;
    }
}

}  // namespace quelltap
