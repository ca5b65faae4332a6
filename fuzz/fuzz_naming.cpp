// Fuzzes the naming rule on texts of the system's code page, as the recorder runs it: arbitrary
// folder and title bytes (double-byte text with any trail byte), read into UTF-16 as the system
// would, the path limit counted in bytes of the code page where it holds both texts, automatic
// mode, and arbitrary sets of existing files. Every candidate the rule offers is checked, up to the one the recorder would take, and
// so are the numbered names that replace a title name the file system will not take.
//
// Input: byte 0 flags (bit 0 automatic mode), byte 1 how many of the first free candidates turn
// out taken when created, bytes 2-3 folder length, bytes 4-5 title length, then the folder, the
// title, and the rest as names of further existing files, separated by zero bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "recording/characters.h"
#include "recording/naming.h"
#include "recording/text.h"
#include "fuzz/device_names.h"
#include "tests/core/fake_platform.h"

namespace {

using quelltap::OutputNames;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
    if (n > size) n = size;
    std::string s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s.substr(0, s.find('\0'));
}

std::u16string fromCodePage(quelltap::testing::FakePlatform& platform, const std::string& text) {
    char16_t wide[2 * quelltap::kTextSize];
    platform.fromCodePage(text.c_str(), wide, sizeof wide / sizeof wide[0]);
    return wide;
}

bool forbidden(char16_t c) {
    return c == 0 || c <= 31 || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(c)));
}

// One candidate of the rule: a name that a file system can hold, in the folder, within limits:
// the path within 259 bytes of the code page when it holds folder and title, else 259 units.
void checkCandidate(quelltap::testing::FakePlatform& platform, bool byCodePage,
                    const std::u16string& prefix, const std::u16string& name,
                    const std::u16string& path) {
    if (byCodePage) {
        char bytes[4 * quelltap::kTextSize];
        check(platform.toCodePage(path.c_str(), bytes, sizeof bytes),
              "the code page holds the path of texts it holds");
        check(std::strlen(bytes) <= quelltap::kMaxTextLength, "path within 259 bytes");
    } else {
        check(path.size() <= quelltap::kMaxTextLength, "path within 259 units");
    }
    check(path.compare(0, prefix.size(), prefix) == 0, "path starts with the folder and a backslash");
    check(path.substr(prefix.size()) == name, "path is folder plus name");
    check(name.size() >= 4 && name.compare(name.size() - 4, 4, u".wav") == 0, "name ends in .wav");
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t len = quelltap::characterLength(name.c_str() + at);
        if (len == 1) {
            check(!forbidden(name[at]), "name holds no character a file name cannot hold");
            check(!quelltap::isPartial(name[at]), "name holds no half of a character");
        }
        at += len;
    }
    check(name.size() <= quelltap::kMaxNameLength, "name within 255 UTF-16 units");
    check(!quelltap::fuzz::isDeviceName(name), "name is no device name");
    check(quelltap::fuzz::utf8Length(name) <= quelltap::kMaxNameBytes,
          "name within 255 bytes of UTF-8");
    check(!quelltap::fuzz::hasBlankStem(name), "name is more than spaces and dots");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    quelltap::testing::FakePlatform platform;
    platform.codePageExtras[u'\u00B9'] = "\xB9";  // a superscript one, as the Western code page
    platform.codePageExtras[u'\u8868'] = "\x95\x5C";  // a trail byte that is a backslash
    platform.codePageExtras[u'\u30FB'] = "\x81\x45";
    platform.codePageExtras[u'\u8868' + 1] = "\x95\x7C";  // and one that is a "|"
    const bool automatic = data[0] & 1;
    int busy = data[1] % 64;
    const std::size_t folderLength = (data[2] | data[3] << 8) % 301;
    const std::size_t titleLength = (data[4] | data[5] << 8) % 301;
    data += 6;
    size -= 6;
    const std::string folderBytes = take(data, size, folderLength);
    const std::string titleBytes = take(data, size, titleLength);
    if (folderBytes.size() > quelltap::kMaxTextLength || titleBytes.size() > quelltap::kMaxTextLength)
        return 0;  // the recorder's texts are at most 259 units
    const std::u16string folder = fromCodePage(platform, folderBytes);
    const std::u16string title = fromCodePage(platform, titleBytes);
    char scratch[quelltap::kTextSize];
    const bool byCodePage = platform.toCodePage(folder.c_str(), scratch, sizeof scratch) &&
                            platform.toCodePage(title.c_str(), scratch, sizeof scratch);

    const std::u16string prefix = quelltap::folderWithSeparator(folder.c_str());
    std::set<std::u16string> existing;
    while (size > 0) {
        existing.insert(prefix + fromCodePage(platform, take(data, size, size)));
        if (size > 0) {
            ++data;
            --size;
        }
    }

    OutputNames names(folder.c_str(), title.c_str(), automatic, &platform);
    const bool numberedOnly = automatic || (byCodePage ? titleBytes.size() : title.size()) < 2;
    std::u16string name, path;
    int tried = 0;
    bool found = false;
    // A title whose numbered names would leave nothing of it but blanks gives way to the track
    // names, which are numbered from 00 again.
    bool trackNames = numberedOnly;
    int firstTrack = 0;
    while (names.next(name, path)) {
        checkCandidate(platform, byCodePage, prefix, name, path);
        if (!trackNames && tried > 0 && name == u"00-Track.wav") {
            trackNames = true;
            firstTrack = tried;
        }
        if (trackNames || tried > 0) {
            char number[16];
            std::snprintf(number, sizeof number, "%.02d-", tried - firstTrack);
            check(name.compare(0, std::strlen(number), quelltap::fromAscii<char16_t>(number)) == 0,
                  "candidates are numbered in turn");
        }
        if (trackNames) {
            check(name.substr(name.find(u'-') + 1) == u"Track.wav", "numbered track names");
        }
        ++tried;
        if (existing.count(path) != 0) continue;
        if (busy > 0) {
            --busy;
            continue;
        }
        found = true;
        break;
    }
    check(!found || existing.count(path) == 0, "the name taken is no existing file's");
    check(tried <= static_cast<int>(existing.size()) + 64, "as many candidates as were taken");

    // The names for a title name the file system refuses: the numbered tracks, from 00.
    OutputNames tracks = names.numbered();
    char prefixBytes[4 * quelltap::kTextSize] = "";
    if (byCodePage) platform.toCodePage(prefix.c_str(), prefixBytes, sizeof prefixBytes);
    const std::size_t prefixLength = byCodePage ? std::strlen(prefixBytes) : prefix.size();
    if (tracks.next(name, path)) {
        checkCandidate(platform, byCodePage, prefix, name, path);
        check(name == u"00-Track.wav", "the numbered names start at 00-Track.wav");
        check(tracks.next(name, path) && name == u"01-Track.wav", "and go on with 01-Track.wav");
    } else {
        check(prefixLength + 12 > quelltap::kMaxTextLength,
              "a numbered name fits unless the folder is too long");
    }
    return 0;
}
