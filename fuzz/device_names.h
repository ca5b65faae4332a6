// The fuzzers' own list of the device names Windows reserves, kept apart from the product's
// rule so that a device missing there is caught here: a name whose part before its first dot,
// trailing spaces removed, is one of these in any case, is a device.
#pragma once

#include <string>

namespace quelltap::fuzz {

inline bool isDeviceName(const std::u16string& name) {
    static const char16_t* const kDevices[] = {
        u"CON",  u"PRN",  u"AUX",  u"NUL",  u"CONIN$", u"CONOUT$",
        u"COM1", u"COM2", u"COM3", u"COM4", u"COM5",   u"COM6",    u"COM7", u"COM8", u"COM9",
        u"COM\u00B9", u"COM\u00B2", u"COM\u00B3",
        u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5",   u"LPT6",    u"LPT7", u"LPT8", u"LPT9",
        u"LPT\u00B9", u"LPT\u00B2", u"LPT\u00B3",
    };
    std::u16string part = name.substr(0, name.find(u'.'));
    while (!part.empty() && part.back() == u' ') part.pop_back();
    for (char16_t& c : part)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    for (const char16_t* device : kDevices)
        if (part == device) return true;
    return false;
}

// Bytes of UTF-8 the UTF-16 text takes (a lone surrogate as three, as its replacement would).
inline std::size_t utf8Length(const std::u16string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
                 s[i + 1] <= 0xDFFF) {
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

// Whether a name is only spaces and dots before its ".wav": no name at all.
inline bool hasBlankStem(const std::u16string& name) {
    const std::u16string stem = name.substr(0, name.size() - 4);
    return stem.find_first_not_of(u" .") == std::u16string::npos;
}

}  // namespace quelltap::fuzz
