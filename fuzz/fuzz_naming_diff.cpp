// Runs the naming rule (recording/naming.h: UTF-16 texts, the path limit in bytes of the code page
// when it holds title and folder exactly) side by side with the rule it replaced (fuzz/legacy: a
// rule on code page text when the code page held both, else a rule on UTF-16 text, names carried
// back to UTF-16 through the code page), and aborts on the first candidate where they differ.
//
// Every input is read twice, as the input of fuzz_naming (flags, busy, folder and title lengths,
// code page bytes) and as that of fuzz_naming_utf16 (the same header, UTF-16 units), so both
// corpora seed it; and each reading is named under every fake code page below and under none.
// Byte 1 tells how many title candidates to take before the numbered names a refused title name
// falls back to; with bit 3 of byte 0 the rule is first moved on past a hundred candidates.
//
// One difference is the old rule's fault and is let through: it guarded a device name with a
// superscript digit only where the code page held the digit in one byte, so in a code page that
// holds it in two (949) "COM" with a superscript one was left as it is. The new rule guards it in
// every code page; where the old rule's candidate is such a device name, the new one must be the
// guarded name, and the rest of that input is not compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/device_names.h"
#include "fuzz/legacy/naming.h"
#include "platform/code_page.h"
#include "recording/naming.h"
#include "recording/text.h"

namespace {

using quelltap::kMaxTextLength;
using quelltap::kTextSize;

// A code page of one kind, holding as much of the real one as the rule can tell apart: which
// bytes lead, ASCII as itself, a set of single bytes beyond ASCII, and double-byte characters
// over every trail byte the real code page takes (trail bytes that look like "\", "|" or "@"
// among them). The bytes of a double-byte character name a character of their own (below the
// surrogates), except for the few that stand for a real character (the superscripts of 949,
// "表" of 932, whose trail byte is a backslash). Texts it cannot convert exactly are refused.
class FakeCodePage : public quelltap::CodePage {
public:
    enum Kind { Western1252, Japanese932, Chinese936, Korean949, Chinese950, kKinds };

    explicit FakeCodePage(Kind kind) : kind_(kind) {
        switch (kind) {
            case Western1252:
                for (int b = 0xA0; b <= 0xFF; ++b) single(b, static_cast<char16_t>(b));
                single(0x80, u'\u20AC');
                single(0x8A, u'\u0160');
                single(0x99, u'\u2122');
                break;
            case Japanese932:
                for (int b = 0xA1; b <= 0xDF; ++b) single(b, static_cast<char16_t>(0xFF61 + b - 0xA1));
                special(u'\u8868', "\x95\x5C");  // 表
                special(u'\u30FB', "\x81\x45");
                break;
            case Korean949:
                special(u'\u00B9', "\xA9\xF6");
                special(u'\u00B2', "\xA9\xF7");
                special(u'\u00B3', "\xA9\xF8");
                break;
            case Chinese936:
                single(0x80, u'\u20AC');
                break;
            case Chinese950:
                special(u'\u8A31', "\xB3\x5C");  // 許
                break;
            default:
                break;
        }
    }

    static const char* name(Kind kind) {
        static const char* const names[] = {"1252", "932", "936", "949", "950"};
        return names[kind];
    }

    bool isLeadByte(unsigned char b) override {
        switch (kind_) {
            case Western1252: return false;
            case Japanese932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            default: return b >= 0x81 && b <= 0xFE;
        }
    }

    bool toCodePage(const char16_t* text, char* out, std::size_t size) override {
        std::string bytes;
        for (std::size_t n = 0; text[n] != 0; ++n) {
            const char16_t c = text[n];
            if (c < 0x80) {
                bytes += static_cast<char>(c);
                continue;
            }
            const auto s = byChar_.find(c);
            if (s != byChar_.end()) {
                bytes += s->second;
                continue;
            }
            if (kind_ == Western1252 || c < kDoubleBase) return false;
            const unsigned index = c - kDoubleBase;
            const unsigned lead = 0x81 + index / 256, trail = index % 256;
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            if (lead > 0xFE || !isLeadByte(static_cast<unsigned char>(lead)) || !isTrail(trail) ||
                byBytes_.count(pair) != 0)
                return false;
            bytes += pair;
        }
        if (bytes.size() > size - 1) return false;
        std::memcpy(out, bytes.data(), bytes.size());
        out[bytes.size()] = '\0';
        return true;
    }

    // As the system converts: a lead byte takes the byte after it; what stands for nothing
    // becomes U+FFFD, which the code page does not hold.
    void fromCodePage(const char* text, char16_t* out, std::size_t size) override {
        std::size_t n = 0;
        for (std::size_t at = 0; text[at] != '\0' && n + 1 < size; ++n) {
            const unsigned char b = static_cast<unsigned char>(text[at]);
            if (b < 0x80) {
                out[n] = b;
                ++at;
                continue;
            }
            if (isLeadByte(b) && text[at + 1] != '\0') {
                const unsigned char t = static_cast<unsigned char>(text[at + 1]);
                const auto s = byBytes_.find(std::string{text[at], text[at + 1]});
                if (s != byBytes_.end()) out[n] = s->second;
                else if (isTrail(t)) out[n] = static_cast<char16_t>(kDoubleBase + (b - 0x81) * 256 + t);
                else out[n] = u'\uFFFD';
                at += 2;
                continue;
            }
            const auto s = byBytes_.find(std::string(1, text[at]));
            out[n] = s != byBytes_.end() && !isLeadByte(b) ? s->second : u'\uFFFD';
            ++at;
        }
        out[n] = 0;
    }

private:
    static constexpr unsigned kDoubleBase = 0x4E00;

    bool isTrail(unsigned t) const {
        switch (kind_) {
            case Japanese932: return t >= 0x40 && t <= 0xFC && t != 0x7F;
            case Korean949: return (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || t >= 0x81;
            case Chinese950: return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
            default: return t >= 0x40 && t <= 0xFE && t != 0x7F;
        }
    }
    void single(int b, char16_t c) { special(c, std::string(1, static_cast<char>(b))); }
    void special(char16_t c, const std::string& bytes) {
        byChar_[c] = bytes;
        byBytes_[bytes] = c;
    }

    Kind kind_;
    std::map<char16_t, std::string> byChar_;
    std::map<std::string, char16_t> byBytes_;
};

void fail(const char* codePage, const std::u16string& folder, const std::u16string& title,
          const char* what) {
    std::fprintf(stderr, "the rules differ (%s, code page %s)\nfolder:", what, codePage);
    for (char16_t c : folder) std::fprintf(stderr, " %04X", c);
    std::fprintf(stderr, "\ntitle:");
    for (char16_t c : title) std::fprintf(stderr, " %04X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// A name of the old rule's code page form in UTF-16, as the recorder carried it back.
std::u16string toUtf16(quelltap::CodePage& codePage, const std::string& text) {
    char16_t wide[kTextSize];
    codePage.fromCodePage(text.c_str(), wide, kTextSize);
    return wide;
}

struct Candidates {
    std::vector<std::u16string> names, paths;
};

// The candidates a rule offers, in the order the recorder asks for them: skip (unrecorded)
// candidates first, then titleCount title candidates, then two of the numbered names.
template <class Names, class Convert>
Candidates candidates(Names names, int skip, int titleCount, Convert convert) {
    Candidates c;
    typename Names::String name, path;
    for (int i = 0; i < skip && names.next(name, path); ++i) {
    }
    for (int i = 0; i < titleCount && names.next(name, path); ++i) {
        c.names.push_back(convert(name));
        c.paths.push_back(convert(path));
    }
    Names numbered = names.numbered();
    for (int i = 0; i < 2 && numbered.next(name, path); ++i) {
        c.names.push_back(convert(name));
        c.paths.push_back(convert(path));
    }
    return c;
}

Candidates oldRule(quelltap::CodePage* codePage, const std::u16string& folder,
                   const std::u16string& title, bool automatic, int skip, int count) {
    namespace legacy = quelltap::legacy;
    char codePageTitle[kTextSize], codePageFolder[kTextSize];
    if (codePage != nullptr && codePage->toCodePage(title.c_str(), codePageTitle, kTextSize) &&
        codePage->toCodePage(folder.c_str(), codePageFolder, kTextSize)) {
        const legacy::CodePageCharacters chars(*codePage);
        return candidates(
            legacy::OutputNames<legacy::CodePageCharacters>(chars, codePageFolder, codePageTitle,
                                                            automatic),
            skip, count, [&](const std::string& s) { return toUtf16(*codePage, s); });
    }
    return candidates(legacy::OutputNames<legacy::Utf16Characters>(
                          legacy::Utf16Characters{}, folder.c_str(), title.c_str(), automatic),
                      skip, count, [](const std::u16string& s) { return s; });
}

Candidates newRule(quelltap::CodePage* codePage, const std::u16string& folder,
                   const std::u16string& title, bool automatic, int skip, int count) {
    return candidates(quelltap::OutputNames(folder.c_str(), title.c_str(), automatic, codePage),
                      skip, count, [](const std::u16string& s) { return s; });
}

void compare(quelltap::CodePage* codePage, const char* codePageName, std::u16string folder,
             std::u16string title, bool automatic, int skip, int count) {
    // The recorder's texts are at most 259 units.
    if (folder.size() > kMaxTextLength) folder.resize(kMaxTextLength);
    if (title.size() > kMaxTextLength) title.resize(kMaxTextLength);
    const Candidates was = oldRule(codePage, folder, title, automatic, skip, count);
    const Candidates is = newRule(codePage, folder, title, automatic, skip, count);
    for (std::size_t i = 0; i < was.names.size() && i < is.names.size(); ++i) {
        if (was.names[i] == is.names[i] && was.paths[i] == is.paths[i]) continue;
        if (quelltap::fuzz::isDeviceName(was.names[i]) &&
            !quelltap::fuzz::isDeviceName(is.names[i])) {
            // The old rule's fault: the new name must be the guarded one, or shorter.
            if (is.names[i].size() >= 2 && is.names[i][0] == u'_' &&
                is.names[i].size() <= was.names[i].size() + 1)
                return;
        }
        fail(codePageName, folder, title, "candidate");
    }
    if (was.names.size() != is.names.size()) fail(codePageName, folder, title, "how many");
}

std::u16string takeUnits(const std::uint8_t*& data, std::size_t& size, std::size_t units) {
    std::u16string s;
    while (units-- > 0 && size >= 2) {
        const char16_t u = static_cast<char16_t>(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (u == 0) break;
        s += u;
    }
    return s;
}

std::string takeBytes(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
    if (n > size) n = size;
    std::string s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s.substr(0, s.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const bool automatic = data[0] & 1;
    const int skip = (data[0] & 8) ? 100 : 0;
    const int count = 1 + data[1] % 4;
    const std::size_t folderLength = (data[2] | data[3] << 8) % 301;
    const std::size_t titleLength = (data[4] | data[5] << 8) % 301;
    const std::uint8_t* rest = data + 6;
    std::size_t left = size - 6;

    // As UTF-16 units.
    const std::uint8_t* p = rest;
    std::size_t n = left;
    const std::u16string folder16 = takeUnits(p, n, folderLength);
    const std::u16string title16 = takeUnits(p, n, titleLength);
    // As code page bytes.
    p = rest;
    n = left;
    const std::string folderBytes = takeBytes(p, n, folderLength);
    const std::string titleBytes = takeBytes(p, n, titleLength);

    compare(nullptr, "none", folder16, title16, automatic, skip, count);
    for (int k = 0; k < FakeCodePage::kKinds; ++k) {
        const auto kind = static_cast<FakeCodePage::Kind>(k);
        FakeCodePage codePage(kind);
        compare(&codePage, FakeCodePage::name(kind), folder16, title16, automatic, skip, count);
        if (folderBytes.size() > kMaxTextLength || titleBytes.size() > kMaxTextLength) continue;
        compare(&codePage, FakeCodePage::name(kind), toUtf16(codePage, folderBytes),
                toUtf16(codePage, titleBytes), automatic, skip, count);
    }
    return 0;
}
