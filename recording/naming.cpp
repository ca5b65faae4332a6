#include "recording/naming.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "recording/text.h"

namespace quelltap {
namespace {

bool isForbiddenInFileName(char16_t c) {
    return (c >= 1 && c <= 31) || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(c)) != nullptr);
}

// The title part of a file name: the title cut before the host's own name, with every character
// a file name cannot hold replaced by "_", and so is a unit that is only part of a character.
std::u16string titleStem(const char16_t* title) {
    const char16_t* end = findSubstring(title, u"- Winamp");
    std::u16string stem(title, end ? static_cast<std::size_t>(end - title) : textLength(title));
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t len = characterLength(stem.c_str() + at);
        if (len == 1 && (isPartial(stem[at]) || isForbiddenInFileName(stem[at]))) stem[at] = u'_';
        at += len;
    }
    return stem;
}

// Whether a stem is nothing a name can be made of: empty, or only spaces and dots.
bool isBlank(const std::u16string& stem, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (stem[i] != u' ' && stem[i] != u'.') return false;
    return true;
}

// Appends i in decimal with at least two digits, as "%.02d" formats it.
void appendNumber(std::u16string& s, int i) {
    char digits[16];
    int n = 0;
    unsigned v = static_cast<unsigned>(i);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 2) digits[n++] = '0';
    while (n > 0) s += static_cast<char16_t>(digits[--n]);
}

std::size_t total(const PathLengths& lengths) {
    std::size_t sum = 0;
    for (unsigned char l : lengths) sum += l;
    return sum;
}

}  // namespace

std::u16string folderWithSeparator(const char16_t* folder) {
    std::u16string result(folder);
    const char16_t* lastBackslash = findLastChar(folder, u'\\');
    if (lastBackslash == nullptr || lastBackslash[1] != 0) result += u'\\';
    return result;
}

OutputNames::OutputNames(const char16_t* folder, const char16_t* title, bool automaticMode,
                         CodePage* codePage)
    : folder_(folderWithSeparator(folder)), extension_(u".wav") {
    PathLengths titlePath, folderPath;
    if (codePage == nullptr || !codePagePathLengths(*codePage, title, titlePath) ||
        !codePagePathLengths(*codePage, folder, folderPath)) {
        titlePath = utf16PathLengths(title);
        folderPath = utf16PathLengths(folder);
    }
    folderLength_ = total(folderPath) + (folder_.size() - textLength(folder));
    numbered_ = automaticMode || total(titlePath) < 2;
    if (numbered_) return;
    stem_ = titleStem(title);
    if (isBlank(stem_, stem_.size())) {
        numbered_ = true;
        stem_.clear();
        return;
    }
    // A character replaced by "_" was one unit, and one byte in any code page.
    stemPath_.assign(titlePath, 0, stem_.size());
    stemUtf8_.assign(stem_.size(), 0);
    for (std::size_t at = 0; at < stem_.size();) {
        const std::size_t len = characterLength(stem_.c_str() + at);
        stemUtf8_[at] = static_cast<unsigned char>(utf8BytesOf(stem_.c_str() + at, len));
        at += len;
    }
}

// Builds prefix + stem + ".wav" into name, shortening the stem at a character boundary so that
// folder plus name stays within the path limit and the name within the name limits. The
// reserved-device rule may add "_" in front. Returns false when not even an empty stem would fit.
bool OutputNames::composeTitleName(std::size_t prefixLength, String& name,
                                   std::size_t& kept) const {
    // The number prefix and the extension are ASCII: one unit each, in the path and in the
    // name, and one byte of UTF-8.
    const std::size_t fixedName = prefixLength + extension_.size();
    const std::size_t fixed = folderLength_ + fixedName;
    if (fixed > kMaxTextLength || fixedName > kMaxNameLength || fixedName > kMaxNameBytes)
        return false;
    const TextCost full{kMaxTextLength - fixed, kMaxNameLength - fixedName,
                        kMaxNameBytes - fixedName};
    TextCost limit = full;
    for (;;) {
        TextCost used;
        const std::size_t keep =
            boundaryAtMost(stem_.c_str(), stemPath_.c_str(), stemUtf8_.c_str(), limit, used);
        kept = keep;
        name.resize(prefixLength);
        name.append(stem_, 0, keep);
        name.append(extension_);
        if (!isReservedDeviceName(name.c_str())) return true;
        if (used.units < full.units && used.nameUnits < full.nameUnits &&
            used.utf8Bytes < full.utf8Bytes) {
            name.insert(name.begin(), u'_');
            return true;
        }
        // The guard character does not fit: drop one more character of the stem and retry.
        if (keep == 0) return false;
        limit = TextCost{used.units - 1, used.nameUnits - 1, used.utf8Bytes - 1};
    }
}

bool OutputNames::next(String& name, String& path) {
    if (done_) return false;
    const int i = next_;
    bool fits;
    name.clear();
    if (numbered_ || i > 0) {
        appendNumber(name, i);
        name += u'-';
    }
    if (numbered_) {
        name += u"Track.wav";
        fits = folderLength_ + name.size() <= kMaxTextLength;
    } else {
        std::size_t kept = 0;
        fits = composeTitleName(name.size(), name, kept);
        // So little of the title fits that its name part would be blank: numbered names instead.
        if (fits && isBlank(stem_, kept)) {
            *this = numbered();
            return next(name, path);
        }
    }
    if (!fits) {
        done_ = true;
        return false;
    }
    path.assign(folder_);
    path.append(name);
    if (i == INT_MAX) done_ = true;
    else ++next_;
    return true;
}

OutputNames OutputNames::numbered() const {
    OutputNames names(*this);
    names.numbered_ = true;
    names.stem_.clear();
    names.stemPath_.clear();
    names.stemUtf8_.clear();
    names.next_ = 0;
    names.done_ = false;
    return names;
}

bool isReservedDeviceName(const char16_t* fileName) {
    std::size_t length = 0;
    while (fileName[length] != 0 && fileName[length] != u'.') ++length;
    while (length > 0 && fileName[length - 1] == u' ') --length;
    auto upper = [&](std::size_t i) {
        const char16_t c = fileName[i];
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    // word is as long as the part compared.
    auto is = [&](const char* word) {
        for (std::size_t i = 0; word[i] != '\0'; ++i)
            if (upper(i) != static_cast<char16_t>(word[i])) return false;
        return true;
    };
    if (length == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
    if (length == 4 && (is("COM") || is("LPT"))) {
        const char16_t digit = fileName[3];
        return (digit >= u'1' && digit <= u'9') || isSuperscriptDigit(digit);
    }
    if (length == 6) return is("CONIN$");
    if (length == 7) return is("CONOUT$");
    return false;
}

}  // namespace quelltap
