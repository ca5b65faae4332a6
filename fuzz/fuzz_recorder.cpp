// Fuzzes the recorder with arbitrary sequences of Record, Stop, blocks of any format and count,
// title changes, automatic mode switches and window refreshes, checked against a small model:
// every block handed over while recording is in exactly one file, in order and whole; every
// file's header agrees with its size and its format with its blocks. Each block lives in a heap
// buffer of exactly its own size, so a read past it is caught by AddressSanitizer.
#include <sys/stat.h>
#include <unistd.h>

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

#include "recording/recorder.h"
#include "tests/core/fake_platform.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    unsigned byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    unsigned word() { return byte() | byte() << 8; }
};

const fs::path& scratch() {
    static const fs::path dir = [] {
        char templ[] = "/tmp/quelltap-fuzz-XXXXXX";
        const char* made = ::mkdtemp(templ);
        check(made != nullptr, "scratch folder");
        return fs::path(made);
    }();
    return dir;
}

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
    static const int table[] = {44100, 48000, 22050, 8000, 0, -1, 192000, 1};
    return table[r.byte() % 8];
}
int pickCount(Reader& r) {
    static const int table[] = {576, 0, -1, -65536, 1, 65535, 65536, 70000};
    const unsigned b = r.byte();
    if (b < 128) return static_cast<int>(r.word() % 5000);
    return table[b % 8];
}

bool recordable(const Format& f) {
    if (f.channels < 1 || f.channels > 65535 || f.bits < 1 || f.bits > 65535 || f.rate < 1)
        return false;
    if (f.bits % 8 != 0) return false;
    const long long align = static_cast<long long>(f.channels) * f.bits / 8;
    return align <= 65535;
}

std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = scratch();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());

    quelltap::testing::FakePlatform platform;
    platform.title = "1. A - B - Winamp";
    std::map<std::string, std::vector<unsigned char>> expected;  // file name -> data
    std::map<std::string, Format> formats;
    std::vector<std::string> order;
    std::string current;  // file the recorder last named
    {
        quelltap::Recorder recorder(platform);
        recorder.start();
        recorder.setFolder(quelltap::testing::u16(dir.string() + "/").c_str());
        bool active = false;  // Record pressed and not stopped
        Reader r{data, size};
        int steps = 0;
        while (r.size > 0 && steps++ < 200) {
            switch (r.byte() % 9) {
                case 8:
                    // A split at a change of track, as the automatic mode makes it: the file
                    // ends and the next one begins with the next block.
                    if (recorder.splitAtTrackChange()) current.clear();
                    break;
                case 0:
                    recorder.arm();
                    active = true;
                    current.clear();
                    break;
                case 1:
                    recorder.stop();
                    active = false;
                    current.clear();
                    break;
                case 2: {
                    static const char* titles[] = {"", "x", "2. C - D - Winamp", "a/b:c*d?",
                                                   "CON", "\x95\x5c - Winamp", "- Winamp"};
                    platform.title = titles[r.byte() % 7];
                    break;
                }
                case 3:
                    recorder.setAutomaticMode(r.byte() & 1);
                    break;
                default: {
                    Format f{2, 16, 44100};
                    if (r.byte() % 4 == 0) f = Format{pickChannels(r), pickBits(r), pickRate(r)};
                    int count = pickCount(r);
                    const long long frame =
                        recordable(f) ? static_cast<long long>(f.channels) * f.bits / 8 : 0;
                    constexpr long long kMaxBlockBytes = 8 << 20;
                    if (frame > 0 && count > 0 && count * frame > kMaxBlockBytes)
                        count = static_cast<int>(kMaxBlockBytes / frame);
                    const std::size_t bytes =
                        count > 0 ? static_cast<std::size_t>(count * frame) : 0;
                    const bool nullSamples = r.byte() == 0xFF;
                    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes ? bytes : 1]);
                    for (std::size_t i = 0; i < bytes; ++i)
                        block[i] = static_cast<unsigned char>(i * 131 + steps);
                    const quelltap::AudioBlock b{nullSamples ? nullptr : block.get(), count,
                                                 f.bits, f.channels, f.rate};
                    check(recorder.blockStep(b) == count, "count returned unchanged");
                    quelltap::WindowUpdates u;
                    if (recorder.takeWindowUpdates(u) && (u.changed & u.FileName)) {
                        // An empty name: no file could be made, and the recording ended.
                        current = quelltap::testing::u8(u.fileName);
                        if (!current.empty()) {
                            if (!expected.count(current)) order.push_back(current);
                            expected[current];
                            formats[current] = f;
                        }
                    }
                    if (active && recordable(f) && !current.empty() && !nullSamples) {
                        const Format& ff = formats[current];
                        check(ff.channels == f.channels && ff.bits == f.bits && ff.rate == f.rate,
                              "a file holds blocks of one format");
                        expected[current].insert(expected[current].end(), block.get(),
                                                 block.get() + bytes);
                    }
                    break;
                }
            }
        }
    }
    for (const auto& name : order) {
        const fs::path file = dir / ("\\" + name);
        const auto bytes = readAll(file);
        check(bytes.size() >= 44, "a named file exists with its header");
        check(le32(bytes, 4) == bytes.size() - 8, "RIFF length agrees with the size");
        check(le32(bytes, 40) == bytes.size() - 44, "data length agrees with the size");
        const Format& f = formats[name];
        check((bytes[22] | bytes[23] << 8) == f.channels, "header channels");
        check((bytes[34] | bytes[35] << 8) == f.bits, "header bits");
        check(le32(bytes, 24) == static_cast<std::uint32_t>(f.rate), "header rate");
        check(std::equal(bytes.begin() + 44, bytes.end(), expected[name].begin(),
                         expected[name].end()),
              "file data is exactly its blocks, in order");
    }
    return 0;
}
