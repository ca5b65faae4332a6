// Fuzzes the naming rule on code page text, as the recorder runs it: arbitrary folder and title
// bytes (double-byte text with any trail byte), automatic mode, and arbitrary sets of existing
// files. Every candidate the rule offers is checked, up to the one the recorder would take, and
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

using quelltap::CodePageCharacters;
using quelltap::OutputNames;

bool forbidden(unsigned char c) {
    return c == 0 || (c >= 1 && c <= 31) || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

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

// The name in UTF-16 as the fuzzers' device list reads it: ASCII as itself, the code page's
// superscript one as U+00B9, any other byte as a character no device name holds.
std::u16string asDeviceText(const std::string& name) {
    std::u16string out;
    for (char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        out += b < 0x80 ? static_cast<char16_t>(b) : b == 0xB9 ? u'\u00B9' : u'\uFFFD';
    }
    return out;
}

// One candidate of the rule: a name that a file system can hold, in the folder, within limits.
void checkCandidate(quelltap::testing::FakePlatform& platform, const CodePageCharacters& chars,
                    const std::string& prefix, const std::string& name, const std::string& path) {
    check(path.size() <= quelltap::kMaxTextLength, "path within 259 bytes");
    check(path.compare(0, prefix.size(), prefix) == 0, "path starts with the folder and a backslash");
    check(path.substr(prefix.size()) == name, "path is folder plus name");
    check(name.size() >= 4 && name.compare(name.size() - 4, 4, ".wav") == 0, "name ends in .wav");
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size(); ++characters) {
        const std::size_t len = chars.length(name.c_str() + at);
        if (len == 1) check(!forbidden(static_cast<unsigned char>(name[at])),
                            "name holds no character a file name cannot hold");
        check(len == 2 || !chars.isPartial(name[at]), "name holds no half of a character");
        at += len;
    }
    check(characters <= quelltap::kMaxNameLength, "name within 255 UTF-16 units");
    check(!quelltap::fuzz::isDeviceName(asDeviceText(name)), "name is no device name");
    char16_t wide[2 * quelltap::kTextSize];
    platform.fromCodePage(name.c_str(), wide, sizeof wide / sizeof wide[0]);
    check(quelltap::fuzz::utf8Length(wide) <= quelltap::kMaxNameBytes,
          "name within 255 bytes of UTF-8");
    check(!quelltap::fuzz::hasBlankStem(wide), "name is more than spaces and dots");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    quelltap::testing::FakePlatform platform;
    platform.codePageExtras[u'\u00B9'] = "\xB9";  // a superscript one, as the Western code page
    const CodePageCharacters chars(platform);
    const bool automatic = data[0] & 1;
    int busy = data[1] % 64;
    const std::size_t folderLength = (data[2] | data[3] << 8) % 301;
    const std::size_t titleLength = (data[4] | data[5] << 8) % 301;
    data += 6;
    size -= 6;
    const std::string folder = take(data, size, folderLength);
    const std::string title = take(data, size, titleLength);

    const char* lastBackslash = nullptr;
    for (std::size_t at = 0; at < folder.size();) {
        const std::size_t len = chars.length(folder.c_str() + at);
        if (len == 1 && folder[at] == '\\') lastBackslash = folder.c_str() + at;
        at += len;
    }
    const bool endsInBackslash =
        lastBackslash != nullptr && lastBackslash == folder.c_str() + folder.size() - 1;
    const std::string prefix = endsInBackslash ? folder : folder + "\\";
    std::set<std::string> existing;
    while (size > 0) {
        existing.insert(prefix + take(data, size, size));
        if (size > 0) {
            ++data;
            --size;
        }
    }
    if (folder.size() > quelltap::kMaxTextLength || title.size() > quelltap::kMaxTextLength)
        return 0;  // the recorder's texts are at most 259 units

    OutputNames<CodePageCharacters> names(chars, folder.c_str(), title.c_str(), automatic);
    const bool numberedOnly = automatic || title.size() < 2;
    std::string name, path;
    int tried = 0;
    bool found = false;
    // A title whose numbered names would leave nothing of it but blanks gives way to the track
    // names, which are numbered from 00 again.
    bool trackNames = numberedOnly;
    int firstTrack = 0;
    while (names.next(name, path)) {
        checkCandidate(platform, chars, prefix, name, path);
        if (!trackNames && tried > 0 && name == "00-Track.wav") {
            trackNames = true;
            firstTrack = tried;
        }
        if (trackNames || tried > 0) {
            char number[16];
            std::snprintf(number, sizeof number, "%.02d-", tried - firstTrack);
            check(name.compare(0, std::strlen(number), number) == 0, "candidates are numbered in turn");
        }
        if (trackNames) {
            check(name.substr(name.find('-') + 1) == "Track.wav", "numbered track names");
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
    OutputNames<CodePageCharacters> tracks = names.numbered();
    if (tracks.next(name, path)) {
        checkCandidate(platform, chars, prefix, name, path);
        check(name == "00-Track.wav", "the numbered names start at 00-Track.wav");
        check(tracks.next(name, path) && name == "01-Track.wav", "and go on with 01-Track.wav");
    } else {
        check(prefix.size() + 12 > quelltap::kMaxTextLength, "a numbered name fits unless the folder is too long");
    }
    return 0;
}
