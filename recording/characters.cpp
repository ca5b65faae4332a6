#include "recording/characters.h"

#include "recording/platform.h"

namespace quelltap {

CodePageCharacters::CodePageCharacters(Platform& platform) {
    for (int b = 0; b < 256; ++b) lead_[b] = platform.isLeadByte(static_cast<unsigned char>(b));
}

}  // namespace quelltap
