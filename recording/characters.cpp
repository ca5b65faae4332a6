#include "recording/characters.h"

#include "recording/platform.h"

namespace quelltap {

std::size_t CodePageCharacters::length(const char* s) const {
    if (s[0] == '\0') return 0;
    if (platform->isLeadByte(static_cast<unsigned char>(s[0])) && s[1] != '\0') return 2;
    return 1;
}

bool CodePageCharacters::isPartial(char c) const {
    return platform->isLeadByte(static_cast<unsigned char>(c));
}

}  // namespace quelltap
