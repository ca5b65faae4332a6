// The naming rule as it stood with two forms (code page text and UTF-16), kept unchanged for
// fuzz_naming_diff, which holds the one UTF-16 rule of recording/naming.h to its names.
#include "fuzz/legacy/naming.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "recording/text.h"

namespace quelltap::legacy {
namespace {

template <class Char>
bool isForbiddenInFileName(Char c) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    return (u >= 1 && u <= 31) || (u < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(u)) != nullptr);
}

// The title part of a file name: the title cut before the host's own name, with every character
// a file name cannot hold replaced by "_", and so is a unit that is only part of a character.
template <class Chars>
std::basic_string<typename Chars::Char> titleStem(const Chars& chars,
                                                  const typename Chars::Char* title) {
    using Char = typename Chars::Char;
    const std::basic_string<Char> hostSuffix = fromAscii<Char>("- Winamp");
    const Char* end = findSubstring(chars, title, hostSuffix.c_str());
    std::basic_string<Char> stem(title, end ? static_cast<std::size_t>(end - title)
                                            : textLength(title));
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t len = chars.length(stem.c_str() + at);
        if (len == 1 && (chars.isPartial(stem[at]) || isForbiddenInFileName(stem[at])))
            stem[at] = static_cast<Char>('_');
        at += len;
    }
    return stem;
}

// Whether a stem is nothing a name can be made of: empty, or only spaces and dots.
template <class Char>
bool isBlank(const std::basic_string<Char>& stem, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (stem[i] != static_cast<Char>(' ') && stem[i] != static_cast<Char>('.')) return false;
    return true;
}

// Appends i in decimal with at least two digits, as "%.02d" formats it.
template <class Char>
void appendNumber(std::basic_string<Char>& s, int i) {
    char digits[16];
    int n = 0;
    unsigned v = static_cast<unsigned>(i);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 2) digits[n++] = '0';
    while (n > 0) s += static_cast<Char>(digits[--n]);
}

}  // namespace

template <class Chars>
std::basic_string<typename Chars::Char> folderWithSeparator(const Chars& chars,
                                                            const typename Chars::Char* folder) {
    using Char = typename Chars::Char;
    std::basic_string<Char> result(folder);
    const Char* lastBackslash = findLastChar(chars, folder, static_cast<Char>('\\'));
    if (lastBackslash == nullptr || lastBackslash[1] != 0) result += static_cast<Char>('\\');
    return result;
}

template std::string folderWithSeparator(const CodePageCharacters&, const char*);
template std::u16string folderWithSeparator(const Utf16Characters&, const char16_t*);

template <class Chars>
OutputNames<Chars>::OutputNames(const Chars& chars, const Char* folder, const Char* title,
                                bool automaticMode)
    : chars_(chars),
      folder_(folderWithSeparator(chars, folder)),
      extension_(fromAscii<Char>(".wav")),
      numbered_(automaticMode || textLength(title) < 2) {
    if (numbered_) return;
    stem_ = titleStem(chars_, title);
    if (isBlank(stem_, stem_.size())) {
        numbered_ = true;
        stem_.clear();
        return;
    }
    stemUtf8_.assign(stem_.size(), 0);
    for (std::size_t at = 0; at < stem_.size();) {
        const std::size_t len = chars_.length(stem_.c_str() + at);
        stemUtf8_[at] = static_cast<unsigned char>(chars_.utf8Bytes(stem_.c_str() + at, len));
        at += len;
    }
}

// Builds prefix + stem + ".wav" into name, shortening the stem at a character boundary so that
// folder plus name stays within the path limit and the name within the name limits. The
// reserved-device rule may add "_" in front. Returns false when not even an empty stem would fit.
template <class Chars>
bool OutputNames<Chars>::composeTitleName(std::size_t prefixLength, String& name,
                                          std::size_t& kept) const {
    // The number prefix and the extension are ASCII: one unit each, in the path and in the
    // name, and one byte of UTF-8.
    const std::size_t fixedName = prefixLength + extension_.size();
    const std::size_t fixed = folder_.size() + fixedName;
    if (fixed > kMaxTextLength || fixedName > kMaxNameLength || fixedName > kMaxNameBytes)
        return false;
    const TextCost full{kMaxTextLength - fixed, kMaxNameLength - fixedName,
                        kMaxNameBytes - fixedName};
    TextCost limit = full;
    for (;;) {
        TextCost used;
        const std::size_t keep =
            boundaryAtMost(chars_, stem_.c_str(), stemUtf8_.c_str(), limit, used);
        kept = keep;
        name.resize(prefixLength);
        name.append(stem_, 0, keep);
        name.append(extension_);
        if (!isReservedDeviceName(chars_, name.c_str())) return true;
        if (used.units < full.units && used.nameUnits < full.nameUnits &&
            used.utf8Bytes < full.utf8Bytes) {
            name.insert(name.begin(), static_cast<Char>('_'));
            return true;
        }
        // The guard character does not fit: drop one more character of the stem and retry.
        if (keep == 0) return false;
        limit = TextCost{used.units - 1, used.nameUnits - 1, used.utf8Bytes - 1};
    }
}

template <class Chars>
bool OutputNames<Chars>::next(String& name, String& path) {
    if (done_) return false;
    const int i = next_;
    bool fits;
    name.clear();
    if (numbered_ || i > 0) {
        appendNumber(name, i);
        name += static_cast<Char>('-');
    }
    if (numbered_) {
        for (const char* t = "Track.wav"; *t != '\0'; ++t) name += static_cast<Char>(*t);
        fits = folder_.size() + name.size() <= kMaxTextLength;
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

template <class Chars>
OutputNames<Chars> OutputNames<Chars>::numbered() const {
    OutputNames names(*this);
    names.numbered_ = true;
    names.stem_.clear();
    names.stemUtf8_.clear();
    names.next_ = 0;
    names.done_ = false;
    return names;
}

template class OutputNames<CodePageCharacters>;
template class OutputNames<Utf16Characters>;

template <class Chars>
bool isReservedDeviceName(const Chars& chars, const typename Chars::Char* fileName) {
    using Char = typename Chars::Char;
    std::size_t length = 0;
    while (fileName[length] != 0 && fileName[length] != static_cast<Char>('.')) ++length;
    while (length > 0 && fileName[length - 1] == static_cast<Char>(' ')) --length;
    auto upper = [&](std::size_t i) {
        const Char c = fileName[i];
        return (c >= static_cast<Char>('a') && c <= static_cast<Char>('z'))
                   ? static_cast<Char>(c - 'a' + 'A')
                   : c;
    };
    // word is as long as the part compared.
    auto is = [&](const char* word) {
        for (std::size_t i = 0; word[i] != '\0'; ++i)
            if (upper(i) != static_cast<Char>(word[i])) return false;
        return true;
    };
    if (length == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
    if (length == 4 && (is("COM") || is("LPT"))) {
        const Char digit = fileName[3];
        return (digit >= static_cast<Char>('1') && digit <= static_cast<Char>('9')) ||
               chars.isSuperscriptDigit(digit);
    }
    if (length == 6) return is("CONIN$");
    if (length == 7) return is("CONOUT$");
    return false;
}

template bool isReservedDeviceName(const CodePageCharacters&, const char*);
template bool isReservedDeviceName(const Utf16Characters&, const char16_t*);

}  // namespace quelltap::legacy
