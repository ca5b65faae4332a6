#include "recording/characters.h"

#include "platform/code_page.h"

namespace quelltap {

CodePageCharacters::CodePageCharacters(CodePage& codePage) {
    for (int b = 0; b < 256; ++b) lead_[b] = codePage.isLeadByte(static_cast<unsigned char>(b));
}

}  // namespace quelltap
