// Fuzzes the choice of file names: arbitrary folder and title bytes (double-byte text with any
// trail byte), automatic mode, and arbitrary sets of existing files.
//
// Input: byte 0 flags (bit 0 automatic mode), byte 1 how many of the first candidates exist,
// bytes 2-3 folder length, bytes 4-5 title length, then the folder, the title, and the rest as
// names of further existing files, separated by zero bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "recording/naming.h"
#include "platform/platform.h"
#include "recording/text.h"
#include "tests/core/fake_platform.h"

namespace {


class FuzzPlatform : public quelltap::testing::FakePlatform {
public:
    bool fileExists(const char* path) override {
        last = path;
        if (busyFirst > 0) {
            --busyFirst;
            taken.insert(path);
            return true;
        }
        return taken.count(path) != 0;
    }

    int busyFirst = 0;
    std::set<std::string> taken;
    std::string last;
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    FuzzPlatform platform;
    const bool automatic = data[0] & 1;
    platform.busyFirst = data[1] % 64;
    const std::size_t folderLength = (data[2] | data[3] << 8) % 301;
    const std::size_t titleLength = (data[4] | data[5] << 8) % 301;
    data += 6;
    size -= 6;
    const std::string folder = take(data, size, folderLength);
    const std::string title = take(data, size, titleLength);

    std::string separator = folder;
    const char* lastBackslash = nullptr;
    for (std::size_t at = 0; at < folder.size();) {
        const bool lead = platform.isLeadByte(static_cast<unsigned char>(folder[at])) &&
                          at + 1 < folder.size();
        if (!lead && folder[at] == '\\') lastBackslash = folder.c_str() + at;
        at += lead ? 2 : 1;
    }
    const bool endsInBackslash =
        lastBackslash != nullptr && lastBackslash == folder.c_str() + folder.size() - 1;
    const std::string prefix = endsInBackslash ? folder : folder + "\\";
    while (size > 0) {
        const std::string name = take(data, size, size);
        platform.taken.insert(prefix + name);
        if (size > 0) {
            ++data;
            --size;
        }
    }
    const std::set<std::string> existing = platform.taken;

    char name[quelltap::kTextSize];
    char path[quelltap::kTextSize];
    std::memset(name, 'N', sizeof name);
    std::memset(path, 'P', sizeof path);
    const bool found =
        quelltap::chooseOutputName(platform, folder.c_str(), title.c_str(), automatic, name, path);
    check(std::memchr(name, 0, sizeof name) != nullptr, "name is zero-terminated");
    check(std::memchr(path, 0, sizeof path) != nullptr, "path is zero-terminated");
    if (!found) {
        check(name[0] == '\0' && path[0] == '\0', "no candidate leaves both texts empty");
        return 0;
    }
    const std::string p = path;
    const std::string n = name;
    check(p.size() <= quelltap::kMaxTextLength, "path within 259 characters");
    check(p.compare(0, prefix.size(), prefix) == 0, "path starts with the folder and a backslash");
    check(p.substr(prefix.size()) == n, "path is folder plus name");
    check(n.size() >= 4 && n.compare(n.size() - 4, 4, ".wav") == 0, "name ends in .wav");
    for (std::size_t at = 0; at < n.size();) {
        const unsigned char c = static_cast<unsigned char>(n[at]);
        if (platform.isLeadByte(c) && at + 1 < n.size()) {
            at += 2;
            continue;
        }
        check(!forbidden(c), "name holds no character a file name cannot hold");
        ++at;
    }
    check(!quelltap::isReservedDeviceName(name), "name is no device name");
    check(platform.last == p, "the chosen path was the last one tested");
    check(existing.count(p) == 0 && platform.taken.count(p) == 0, "the chosen path did not exist");
    return 0;
}
