// Fuzzes the naming rule on UTF-16 text, and the recorder that runs it over the fake platform:
// arbitrary folder and title units (surrogates paired or not), automatic mode, existing files,
// files made by someone else after the listing, and a file system that refuses the title name.
// Every candidate is checked; the recorder must take the first free one (or the first free
// numbered track when the title name is refused), create exactly that file with the block in
// it, and show its name; or, when no name fits, end the recording with the name field empty.
//
// Input: byte 0 flags (bit 0 automatic mode, bit 1 the title name is refused, bit 2 the folder
// as given, else behind "C:\\" so that the recorder takes it), byte 1 how many of
// the first free names turn out taken when created, bytes 2-3 folder length and bytes 4-5 title
// length (in units), then the folder's and the title's units (two bytes each, low byte first),
// and the rest as units of further existing names, separated by zero units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "recording/characters.h"
#include "recording/naming.h"
#include "recording/recorder.h"
#include "recording/text.h"
#include "fuzz/device_names.h"
#include "recording/full_path.h"
#include "tests/core/fake_platform.h"

namespace {

using quelltap::OutputNames;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::u16string take(const std::uint8_t*& data, std::size_t& size, std::size_t units) {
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

std::u16string folded(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

bool forbidden(char16_t c) {
    return c == 0 || c <= 31 || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(c)));
}

void checkCandidate(const std::u16string& prefix, const std::u16string& name,
                    const std::u16string& path) {
    check(path.size() <= quelltap::kMaxTextLength, "path within 259 units");
    check(name.size() <= quelltap::kMaxNameLength, "name within 255 units");
    check(path.compare(0, prefix.size(), prefix) == 0, "path starts with the folder and a backslash");
    check(path.substr(prefix.size()) == name, "path is folder plus name");
    check(name.size() >= 4 && name.compare(name.size() - 4, 4, u".wav") == 0, "name ends in .wav");
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t len = quelltap::characterLength(name.c_str() + at);
        if (len == 1) {
            check(!forbidden(name[at]), "name holds no character a file name cannot hold");
            check(!quelltap::isPartial(name[at]), "name holds no half of a surrogate pair");
        }
        at += len;
    }
    check(!quelltap::fuzz::isDeviceName(name), "name is no device name");
    check(quelltap::fuzz::utf8Length(name) <= quelltap::kMaxNameBytes,
          "name within 255 bytes of UTF-8");
    check(!quelltap::fuzz::hasBlankStem(name), "name is more than spaces and dots");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const unsigned flags = data[0];
    const bool automatic = flags & 1;
    const bool refuseTitle = flags & 2;
    const int busyAtStart = data[1] % 16;
    const std::size_t folderLength = (data[2] | data[3] << 8) % (quelltap::kMaxTextLength + 1);
    const std::size_t titleLength = (data[4] | data[5] << 8) % (quelltap::kMaxTextLength + 1);
    data += 6;
    size -= 6;
    std::u16string folder = take(data, size, folderLength);
    if (!(flags & 4)) folder = (u"C:\\" + folder).substr(0, quelltap::kMaxTextLength);
    const std::u16string title = take(data, size, titleLength);
    const std::u16string prefix = quelltap::folderWithSeparator(folder.c_str());
    std::set<std::u16string> existing;  // names, as found in the folder
    while (size >= 2) {
        const std::u16string name = take(data, size, size);
        if (!name.empty() && prefix.size() + name.size() <= quelltap::kMaxTextLength)
            existing.insert(name);
    }
    std::set<std::u16string> taken;  // as the recorder compares them
    for (const auto& name : existing) taken.insert(folded(name));

    // What the recorder should do: the first free title name, or, when the file system refuses
    // it, the first free numbered track; nothing in a folder that is no full path.
    const bool recordable = quelltap::isFullPath(folder.c_str());
    OutputNames names(folder.c_str(), title.c_str(), automatic, nullptr);
    const bool numberedOnly = automatic || title.size() < 2;
    std::u16string name, path, expected;
    int busy = busyAtStart;
    std::set<std::u16string> madeMeanwhile;  // names someone else creates after the listing
    bool titleRefused = false;
    while (names.next(name, path)) {
        checkCandidate(prefix, name, path);
        if (taken.count(folded(name)) != 0) continue;
        if (busy > 0) {
            --busy;
            madeMeanwhile.insert(folded(name));
            taken.insert(folded(name));
            continue;
        }
        if (refuseTitle && !numberedOnly && !titleRefused) {
            titleRefused = true;
            names = names.numbered();
            continue;
        }
        if (recordable) expected = name;
        break;
    }

    quelltap::testing::FakePlatform platform;
    platform.inMemory = true;
    platform.noCodePage = true;
    platform.title = quelltap::testing::u8(title);
    for (const auto& e : existing) platform.memory[quelltap::testing::u8(prefix + e)];
    int busyLeft = busyAtStart;
    bool refusedOnce = false;
    platform.refuseCreate = [&](const std::string& created) {
        const std::u16string n = quelltap::testing::u16(created).substr(prefix.size());
        if (madeMeanwhile.count(folded(n)) != 0 && busyLeft > 0) {
            --busyLeft;
            return quelltap::CreateResult::NameTaken;
        }
        if (refuseTitle && !numberedOnly && !refusedOnce) {
            refusedOnce = true;
            return quelltap::CreateResult::NameRefused;
        }
        return quelltap::CreateResult::Created;
    };
    {
        quelltap::Recorder recorder(platform);
        recorder.start();
        recorder.setFolder(folder.c_str());
        recorder.setAutomaticMode(automatic);
        recorder.arm();
        unsigned char block[64] = {1, 2, 3, 4};
        recorder.blockStep(quelltap::AudioBlock{block, 16, 16, 2, 44100});
        quelltap::WindowUpdates u;
        check(recorder.takeWindowUpdates(u), "the first block shows something");
        check((u.changed & u.FileName) != 0, "the first block shows a name");
        check(std::u16string(u.fileName) == expected, "the recorder takes the rule's free name");
        if (!recordable)
            check(u.problem == quelltap::Problem::FolderNotFullPath,
                  "a folder that is no full path is refused");
        if (expected.empty()) {
            check(recorder.state() == quelltap::RecorderState::Idle, "without a name it ends");
            check((u.changed & u.Stopped) != 0, "and the buttons show Record");
        } else {
            check(recorder.state() == quelltap::RecorderState::Recording, "with one it records");
            const auto file = platform.memory.find(quelltap::testing::u8(prefix + expected));
            check(file != platform.memory.end(), "the file of the shown name exists");
            check(file->second.size == 44 + 64, "it holds the header and the block");
        }
        recorder.stop();
    }
    check(platform.memory.size() == existing.size() + (expected.empty() ? 0 : 1),
          "one file made, none other touched");
    return 0;
}
