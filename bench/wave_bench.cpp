// What appending a block costs the WAV writer (through the real file system, as natively the
// tests use it), against the floor: the same blocks written with plain buffered writes to a
// file, with no header work at all.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/posix_file_system.h"
#include "wave/CWave.h"

namespace {

struct Shape {
    int frames, channels, bits, rate;
};
constexpr Shape kCd576{576, 2, 16, 44100};
constexpr Shape kMulti4096{4096, 6, 24, 96000};

std::string scratchPath(const char* tag) {
    return "/tmp/quelltap-bench-" + std::to_string(::getpid()) + "-" + tag + ".wav";
}

// Starts a fresh file every so many blocks so that the disk does not fill up.
constexpr int kBlocksPerFile = 20000;

void addSamples(benchmark::State& state, Shape s) {
    const std::string path = scratchPath("wave");
    std::vector<unsigned char> block(static_cast<std::size_t>(s.frames) * s.channels * s.bits / 8, 0x11);
    quelltap::testing::PosixFileSystem files;
    const std::u16string widePath = quelltap::testing::u16(path);
    auto wave = std::make_unique<quelltap::CWave>();
    int blocks = 0;
    for (auto _ : state) {
        if (blocks++ % kBlocksPerFile == 0) {
            state.PauseTiming();
            wave = std::make_unique<quelltap::CWave>();
            std::remove(path.c_str());
            wave->SetFormat(s.channels, s.rate, s.bits);
            if (wave->Create(files, widePath.c_str()) != quelltap::CreateResult::Created)
                state.SkipWithError("cannot create the file");
            state.ResumeTiming();
        }
        wave->AddSamples(block.data(), s.frames);
    }
    wave.reset();
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(block.size()));
}

void floorWrite(benchmark::State& state, Shape s) {
    const std::string path = scratchPath("floor");
    std::vector<unsigned char> block(static_cast<std::size_t>(s.frames) * s.channels * s.bits / 8, 0x11);
    std::FILE* f = nullptr;
    int blocks = 0;
    for (auto _ : state) {
        if (blocks++ % kBlocksPerFile == 0) {
            state.PauseTiming();
            if (f) std::fclose(f);
            f = std::fopen(path.c_str(), "wb");
            state.ResumeTiming();
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    if (f) std::fclose(f);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(block.size()));
}

}  // namespace

BENCHMARK_CAPTURE(addSamples, cd_576, kCd576);
BENCHMARK_CAPTURE(floorWrite, cd_576, kCd576);
BENCHMARK_CAPTURE(addSamples, multi_4096, kMulti4096);
BENCHMARK_CAPTURE(floorWrite, multi_4096, kMulti4096);

BENCHMARK_MAIN();
