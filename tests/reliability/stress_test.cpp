// The plug-in under load: an audio thread streams blocks of random sizes, with now and then a
// change of format, as fast as it can, while the user-interface thread presses Record and Stop
// at random moments, switches automatic mode, sends the player's next-track command and
// track-end message, edits the folder field, and now and then waits for the audio thread
// without pumping, as a player's stop does. Afterwards every file must hold whole blocks,
// consecutive and unaltered, and no block may be in two files.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "block_stream.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr int kBlocks = 100000;
constexpr int kMaxFrames = 8192;
constexpr DWORD kWatchdogMs = 240000;

class StressTest : public PluginTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(StressTest, NothingLostTornDuplicatedOrReordered) {
    const std::uint32_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("stress seed %u\n", seed);
    const std::vector<StreamBlock> stream = randomStream(seed, kBlocks, kMaxFrames);

    ScratchFolder other;
    ASSERT_NO_FATAL_FAILURE(host->start());
    host->setTitle("1. Stress - Test - Winamp");
    dsp::DspModule* module = host->module();

    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> handed{0};
    std::string problem;
    std::thread audio([&] {
        std::vector<unsigned char> buffer, original;
        for (int i = 0; i < kBlocks && problem.empty(); ++i) {
            const StreamBlock& b = stream[static_cast<std::size_t>(i)];
            original.resize(b.bytes());
            fillBlock(static_cast<std::uint32_t>(i), b.bytes(), original.data());
            buffer = original;
            const int result = module->modifySamples(module, buffer.data(), b.frames,
                                                     b.format.bitsPerSample, b.format.channels,
                                                     b.format.sampleRate);
            if (result != b.frames) problem = "block " + std::to_string(i) + ": wrong count";
            if (buffer != original) problem = "block " + std::to_string(i) + ": samples changed";
            handed = i + 1;
        }
        SetEvent(done);
    });

    std::mt19937 random(seed ^ 0x9E3779B9u);
    const DWORD started = GetTickCount();
    bool inOther = false;
    while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
        if (GetTickCount() - started > kWatchdogMs) {
            std::fprintf(stderr, "FATAL: seed %u: the audio thread hangs after %d blocks\n", seed,
                         handed.load());
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        switch (random() % 16) {
            case 0:
            case 1:
                if (host->enabled(kRecordButton)) host->record();
                break;
            case 2:
                if (host->enabled(kStopButton)) host->stop();
                break;
            case 3:
                host->setAutomaticMode(!host->checked(kAutomaticCheckbox));
                break;
            case 4:
            case 5:
                SendMessageA(host->hostWindow(), WM_COMMAND, dsp::kNextTrackCommand, 0);
                break;
            case 6:
                SendMessageA(host->hostWindow(), dsp::kTrackEndMessage, 0, 0);
                break;
            case 7:
                inOther = !inOther;
                // As typing does; the harness's own setter would wait for the window to settle.
                SetDlgItemTextA(host->controlWindow(), kFolderField,
                                (inOther ? other.path() : folder.path()).c_str());
                break;
            case 8:
                // As a player's stop does: wait for the audio thread without pumping.
                WaitForSingleObject(done, 1 + random() % 150);
                break;
            default:
                host->drain();
                Sleep(random() % 3);
                break;
        }
    }
    audio.join();
    CloseHandle(done);
    host->pump();
    if (host->enabled(kStopButton)) host->stop();
    host->quit();
    ASSERT_TRUE(problem.empty()) << problem;

    std::vector<std::string> paths;
    for (const std::string& n : folder.names()) paths.push_back(folder.file(n));
    for (const std::string& n : other.names()) paths.push_back(other.file(n));
    std::vector<FileRun> runs;
    const std::string verdict = checkFiles(paths, stream, &runs);
    EXPECT_EQ(verdict, "") << "seed " << seed;
    std::size_t recorded = 0;
    for (const FileRun& r : runs)
        if (!r.empty) recorded += r.last - r.first + 1;
    std::printf("seed %u: %zu files, %zu of %d blocks recorded\n", seed, paths.size(), recorded,
                kBlocks);
    EXPECT_GT(recorded, 0u) << "the run recorded nothing, so it tested nothing";
    for (const std::string& p : paths) DeleteFileA(p.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, StressTest, ::testing::Values(20261224u));

}  // namespace
}  // namespace quelltap::testing
