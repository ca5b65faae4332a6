// Fuzzes the recorder with arbitrary sequences of Record, Stop, blocks of any format and count,
// title changes, automatic mode switches, splits, folder changes (to folders it must refuse as
// well) and the end of the module, over a file system whose faults the input plans: a failing
// operation, a short write, a full disk, a call that throws, creations that find the name taken,
// refused or the folder failing. Checked against a small model: every block handed over while
// recording is in exactly one file, in order and whole; every file's header is a whole PCM
// header that agrees with its size, its format and its blocks; no file passes 4,294,967,295
// bytes. Files live in a folder made for each input and removed after it; or, for inputs that
// ask for it, in memory, counting their bytes only, so that the 4 GiB limit is cheap to reach.
// Each block lives in a heap buffer of exactly its own size, so a read past it is caught by
// AddressSanitizer.
//
// Input: byte 0 flags (bit 0 files in memory, bits 1-2 the fault kind, bit 3 a throw, bit 4 the
// create plan), bytes 1-2 the operation that fails, byte 3 the disk's size (in 256-byte steps on
// disk, 64 MiB steps in memory), bytes 4-5 the call that throws (bit 15: std::runtime_error),
// bytes 6-13 the results of the first eight creations, then the steps.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "recording/recorder.h"
#include "tests/core/fake_platform.h"
#include "tests/support/wav.h"

namespace {

namespace fs = std::filesystem;
using quelltap::testing::FaultPlan;
using quelltap::testing::le16;
using quelltap::testing::le32;
using quelltap::testing::u16;
using quelltap::testing::u8;

using quelltap::fuzz::check;
using quelltap::fuzz::Reader;

// A folder of this input's own, removed with everything in it when the input is done.
class ScratchDir {
public:
    ScratchDir() {
        char templ[] = "/tmp/quelltap-fuzz-XXXXXX";
        const char* made = ::mkdtemp(templ);
        check(made != nullptr, "scratch folder");
        path_ = made;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Format {
    int channels, bits, rate;
};

int pickChannels(Reader& r) {
    static const int table[] = {1, 2, 2, 6, 8, 0, -1, 3, 65535, 70000};
    return table[r.byte() % 10];
}
int pickBits(Reader& r) {
    static const int table[] = {16, 8, 24, 32, 4, 0, 12, -8, 65535, 1};
    return table[r.byte() % 10];
}
int pickRate(Reader& r) {
    static const int table[] = {44100, 48000, 22050, 8000, 0, -1, 192000, 1, 2000000000, 2147483647};
    return table[r.byte() % 10];
}
int pickCount(Reader& r, bool large) {
    static const int table[] = {576, 0, -1, -65536, 1, 65535, 65536, 70000};
    // Counts for files that only count their bytes: up to gigabytes a block.
    static const int largeTable[] = {1 << 20, 1 << 26, 1 << 28, 1 << 29, 0x3FFFFFFF, 0x7FFFFFFF,
                                     1073741813, 268435445};
    const unsigned b = r.byte();
    if (large && b >= 192) return largeTable[b % 8];
    if (b < 128) return static_cast<int>(r.word() % 5000);
    return table[b % 8];
}

long long frameBytes(const Format& f) { return static_cast<long long>(f.channels) * f.bits / 8; }

// The formats a WAV header holds: whole bytes, a block align and a byte rate that fit.
bool recordable(const Format& f) {
    if (f.channels < 1 || f.channels > 65535 || f.bits < 1 || f.bits > 65535 || f.rate < 1)
        return false;
    if (f.bits % 8 != 0) return false;
    const long long align = frameBytes(f);
    return align <= 65535 && align * static_cast<long long>(f.rate) <= 0xFFFFFFFFll;
}

constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

// A file that cannot be opened gives an empty vector, which the caller's size check then reports.
std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every field of the header, against the file's size and format.
void checkHeader(const std::vector<unsigned char>& h, std::uint64_t size, const Format& f) {
    check(h.size() >= 44 && size >= 44, "a named file exists with its header");
    check(size <= kMaxFileSize, "no file passes 4,294,967,295 bytes");
    check(std::memcmp(h.data(), "RIFF", 4) == 0, "RIFF tag");
    check(le32(h, 4) == size - 8, "RIFF length agrees with the size");
    check(std::memcmp(h.data() + 8, "WAVEfmt ", 8) == 0, "WAVE and fmt tags");
    check(le32(h, 16) == 16, "fmt chunk size");
    check(le16(h, 20) == 1, "PCM format tag");
    check(static_cast<int>(le16(h, 22)) == f.channels, "header channels");
    check(le32(h, 24) == static_cast<std::uint32_t>(f.rate), "header rate");
    check(le32(h, 28) == static_cast<std::uint64_t>(frameBytes(f)) * static_cast<std::uint32_t>(f.rate),
          "header byte rate");
    check(static_cast<long long>(le16(h, 32)) == frameBytes(f), "header block align");
    check(static_cast<int>(le16(h, 34)) == f.bits, "header bits");
    check(std::memcmp(h.data() + 36, "data", 4) == 0, "data tag");
    check(le32(h, 40) == size - 44, "data length agrees with the size");
    check((size - 44) % static_cast<std::uint64_t>(frameBytes(f)) == 0, "whole frames only");
}

struct FileModel {
    Format format;
    std::vector<unsigned char> data;  // on disk: every byte expected
    std::uint64_t bytes = 0;          // in memory: how many
};

quelltap::CreateResult planned(unsigned v) {
    switch (v % 8) {
        case 5: return quelltap::CreateResult::NameTaken;
        case 6: return quelltap::CreateResult::NameRefused;
        case 7: return quelltap::CreateResult::Failed;
        default: return quelltap::CreateResult::Created;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    const unsigned flags = r.byte();
    const bool inMemory = flags & 1;
    const unsigned failAt = r.word();
    const unsigned disk = r.byte();
    const unsigned throwAt = r.word();
    unsigned plan[8];
    for (unsigned& p : plan) p = r.byte();

    ScratchDir scratch;
    quelltap::testing::FakePlatform platform;
    platform.title = "1. A - B - Winamp";
    platform.inMemory = inMemory;
    if (inMemory) platform.keptBytes = 44;
    switch ((flags >> 1) & 3) {
        case 1:
            platform.faults.kind = FaultPlan::Kind::Error;
            platform.faults.at = static_cast<int>(failAt % 512);
            break;
        case 2:
            platform.faults.kind = FaultPlan::Kind::ShortWrite;
            platform.faults.at = static_cast<int>(failAt % 512);
            break;
        case 3:
            platform.faults.kind = FaultPlan::Kind::DiskFull;
            platform.faults.diskBytes = inMemory ? std::uint64_t{disk} << 26 : std::uint64_t{disk} * 256;
            break;
        default:
            break;
    }
    if (flags & 8) {
        platform.faults.throwAt = static_cast<int>(throwAt & 0x3FF);
        platform.faults.throwOutOfMemory = !(throwAt & 0x8000);
    }
    unsigned creations = 0;
    if (flags & 16)
        platform.refuseCreate = [&](const std::string&) {
            // The plan's eight results, then the file system's own answers.
            return creations < 8 ? planned(plan[creations++]) : quelltap::CreateResult::Created;
        };

    // The folders the steps choose from: two that take files, and two the recorder refuses.
    std::vector<std::string> folders;
    if (inMemory) {
        folders = {"R:\\a", "R:\\b"};
    } else {
        for (const char* sub : {"a", "b"}) {
            fs::create_directory(scratch.path() / sub);
            folders.push_back((scratch.path() / sub).string() + "/");
        }
    }
    folders.push_back("out");
    folders.push_back("R:\\" + std::string(300, 'f'));
    // The recorder puts a backslash between folder and name (natively an ordinary byte).
    auto pathOf = [&](std::size_t folder, const std::string& name) {
        return folders[folder] + "\\" + name;
    };

    std::map<std::string, FileModel> files;  // by path
    std::vector<std::string> order;
    std::string current;  // path of the file the recorder last named
    std::size_t folder = 0;
    {
        quelltap::Recorder recorder(platform);
        recorder.start();
        bool active = false;  // Record pressed, and the recording not ended since
        // As the plug-in's entries do: what is thrown ends the recording.
        auto guarded = [&](auto&& work) {
            try {
                work();
            } catch (...) {
                recorder.endAfterFault();
            }
        };
        // What the window is told: a file named (or none, when none could be made), the end of
        // the recording.
        // The file thread lists folders and closes files at its own pace, and a fault it meets
        // ends the recording from there: the updates are taken once it has done what it was
        // given, so that each run of an input is the same.
        auto takeUpdates = [&](const Format* f) {
            recorder.waitForFileWork(std::chrono::seconds(10));
            quelltap::WindowUpdates u;
            if (!recorder.takeWindowUpdates(u)) return;
            if (u.changed & u.FileName) {
                const std::string name = u8(u.fileName);
                current = name.empty() ? std::string() : pathOf(folder, name);
                if (!current.empty()) {
                    check(f != nullptr && files.count(current) == 0, "a new file for each name");
                    order.push_back(current);
                    files[current].format = *f;
                }
            }
            if (u.changed & u.Stopped) {
                active = false;
                current.clear();
            }
        };
        guarded([&] { recorder.setFolder(u16(folders[folder]).c_str()); });
        takeUpdates(nullptr);
        int steps = 0;
        while (r.size > 0 && steps++ < 200) {
            switch (r.byte() % 12) {
                case 0:
                    guarded([&] { recorder.arm(); });
                    active = true;
                    current.clear();
                    takeUpdates(nullptr);
                    break;
                case 1:
                    guarded([&] { recorder.stop(); });
                    active = false;
                    current.clear();
                    takeUpdates(nullptr);
                    break;
                case 2: {
                    static const char* titles[] = {"", "x", "2. C - D - Winamp", "a/b:c*d?",
                                                   "CON", "\x95\x5c - Winamp", "- Winamp", " . "};
                    platform.title = titles[r.byte() % 8];
                    break;
                }
                case 3:
                    recorder.setAutomaticMode(r.byte() & 1);
                    break;
                case 4:
                    // A split at a change of track, as the automatic mode makes it: the file
                    // ends and the next one begins with the next block.
                    guarded([&] {
                        if (recorder.splitAtTrackChange()) current.clear();
                    });
                    takeUpdates(nullptr);
                    break;
                case 5:
                    // A new folder, for the next file: the current one goes on where it is.
                    folder = r.byte() % folders.size();
                    guarded([&] { recorder.setFolder(u16(folders[folder]).c_str()); });
                    takeUpdates(nullptr);
                    break;
                case 6:
                    // The end of the module, and its next start.
                    recorder.shutdown();
                    recorder.start();
                    active = false;
                    current.clear();
                    takeUpdates(nullptr);
                    break;
                default: {
                    Format f{2, 16, 44100};
                    if (r.byte() % 4 == 0) f = Format{pickChannels(r), pickBits(r), pickRate(r)};
                    int count = pickCount(r, inMemory);
                    const long long frame = recordable(f) ? frameBytes(f) : 0;
                    // In memory, often just what the current file has room for, give or take a
                    // frame: the 4 GiB limit, exactly.
                    if (inMemory && frame > 0 && !current.empty() && r.byte() < 96) {
                        const long long room =
                            static_cast<long long>(kMaxFileSize - 44 - files[current].bytes) / frame;
                        const long long wanted = room + static_cast<int>(r.byte() % 4) - 1;
                        if (wanted >= 0 && wanted <= 0x7FFFFFFF) count = static_cast<int>(wanted);
                    }
                    // On disk every byte is written; in memory none is read, so one byte of
                    // buffer does for any block.
                    constexpr long long kMaxBlockBytes = 8 << 20;
                    if (!inMemory && frame > 0 && count > 0 && count * frame > kMaxBlockBytes)
                        count = static_cast<int>(kMaxBlockBytes / frame);
                    const std::uint64_t bytes =
                        count > 0 ? static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(frame) : 0;
                    const std::size_t buffer = inMemory ? 1 : static_cast<std::size_t>(bytes);
                    const bool nullSamples = r.byte() == 0xFF;
                    std::unique_ptr<unsigned char[]> block(new unsigned char[buffer ? buffer : 1]);
                    for (std::size_t i = 0; i < buffer; ++i)
                        block[i] = static_cast<unsigned char>(i * 131 + steps);
                    const quelltap::AudioBlock b{nullSamples ? nullptr : block.get(), count,
                                                 f.bits, f.channels, f.rate};
                    check(recorder.blockStep(b) == count, "count returned unchanged");
                    takeUpdates(&f);
                    const bool fits = bytes <= kMaxFileSize - 44;
                    if (active && recordable(f) && !current.empty() && !nullSamples && fits) {
                        FileModel& file = files[current];
                        check(file.format.channels == f.channels && file.format.bits == f.bits &&
                                  file.format.rate == f.rate,
                              "a file holds blocks of one format");
                        file.bytes += bytes;
                        if (!inMemory)
                            file.data.insert(file.data.end(), block.get(), block.get() + bytes);
                    }
                    break;
                }
            }
            check(active == (recorder.state() != quelltap::RecorderState::Idle),
                  "the recorder runs exactly while the window shows it running");
        }
    }
    for (const auto& path : order) {
        const FileModel& model = files[path];
        if (inMemory) {
            const auto found = platform.memory.find(path);
            check(found != platform.memory.end(), "a named file exists");
            checkHeader(found->second.head, found->second.size, model.format);
            check(found->second.size == 44 + model.bytes, "the file holds its blocks' bytes");
        } else {
            const std::string text = path;
            const auto bytes = readAll(fs::path(text));
            checkHeader(bytes, bytes.size(), model.format);
            check(std::equal(bytes.begin() + 44, bytes.end(), model.data.begin(), model.data.end()),
                  "file data is exactly its blocks, in order");
        }
    }
    return 0;
}
