// The host's own stop: its user-interface thread blocks, without pumping messages, until its
// audio thread has left modifySamples. The plug-in must never make the audio thread wait for
// the user-interface thread, or the host hangs.
#include <atomic>
#include <thread>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

using HostStop = PluginTest;

constexpr WPARAM kStopPlayback = 0x7E57;  // the test host's own command
constexpr DWORD kWatchdogMs = 20000;

TEST_F(HostStop, UiThreadWaitingForTheAudioThreadDoesNotHang) {
    host->start();
    host->setTitle("7. Band - Tune - Winamp");
    host->record();

    // The audio thread starts on the host's stop and plays its last blocks, the first of which
    // names and creates the file and every later one moves the caption marker, all while the
    // user-interface thread waits.
    const std::vector<Block> last = blocks(0, 60);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    dsp::DspModule* module = host->module();
    std::atomic<int> wrongCounts{0};
    std::thread audio([&] {
        if (WaitForSingleObject(go, kWatchdogMs) == WAIT_OBJECT_0) {
            for (const Block& b : last) {
                std::vector<unsigned char> samples = b.samples;
                if (module->modifySamples(module, samples.data(), b.frames, b.bitsPerSample,
                                          b.channels, b.sampleRate) != b.frames)
                    ++wrongCounts;
            }
        }
        SetEvent(done);
    });
    DWORD waited = WAIT_FAILED;
    host->onReceived = [&](const PluginHost::Received& r) {
        if (r.message == WM_COMMAND && r.wParam == kStopPlayback) {
            SetEvent(go);
            waited = WaitForSingleObject(done, kWatchdogMs);
        }
    };
    SendMessageA(host->hostWindow(), WM_COMMAND, kStopPlayback, 0);
    host->onReceived = nullptr;
    if (waited != WAIT_OBJECT_0) waitOrDie(done, 0, "the audio thread, with the host waiting");
    audio.join();
    CloseHandle(go);
    CloseHandle(done);
    EXPECT_EQ(wrongCounts, 0);

    // Nothing reached the window while its thread waited; the posted updates show now.
    EXPECT_EQ(host->text(kFileNameField), "");
    host->pump();
    EXPECT_EQ(host->text(kFileNameField), "7. Band - Tune .wav");
    EXPECT_EQ(host->text(kStatusField), "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...");
    EXPECT_NE(host->caption().find('*'), std::string::npos) << host->caption();
    host->stop();
    EXPECT_EQ(readFile(folder.file("7. Band - Tune .wav")), wavBytes(2, 44100, 16, dataOf(last)));
}

// Record and Stop on the user-interface thread while the audio thread plays without pause, back
// to back as a host playing as fast as it can: each press gets its turn at once, and every file
// made is a whole WAV file.
TEST_F(HostStop, RecordAndStopWhileBlocksKeepComing) {
    host->start();
    host->setTitle("");
    std::atomic<bool> playing{true};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    dsp::DspModule* module = host->module();
    const Block b = block(1);
    std::thread audio([&] {
        std::vector<unsigned char> samples = b.samples;
        while (playing) {
            module->modifySamples(module, samples.data(), b.frames, b.bitsPerSample, b.channels,
                                  b.sampleRate);
        }
        SetEvent(done);
    });

    constexpr std::size_t kRecordings = 8;
    for (std::size_t i = 0; i < kRecordings; ++i) {
        host->record();
        // Until the file of this recording exists (the block step made it), pumping meanwhile.
        const DWORD start = GetTickCount();
        while (folder.names().size() < i + 1 && GetTickCount() - start < kWatchdogMs) {
            host->drain();
            Sleep(1);
        }
        host->drain();
        host->stop();
    }
    playing = false;
    waitOrDie(done, kWatchdogMs, "the audio thread");
    audio.join();
    CloseHandle(done);

    const std::vector<std::string> names = folder.names();
    ASSERT_EQ(names.size(), kRecordings) << ::testing::PrintToString(names);
    for (const std::string& name : names) {
        const std::vector<unsigned char> bytes = readFile(folder.file(name));
        SCOPED_TRACE(name);
        ASSERT_GE(bytes.size(), 44u);
        const std::size_t data = bytes.size() - 44;
        EXPECT_EQ(data % b.samples.size(), 0u) << "whole blocks only";
        std::vector<unsigned char> expected;
        for (std::size_t n = 0; n < data / b.samples.size(); ++n)
            expected.insert(expected.end(), b.samples.begin(), b.samples.end());
        EXPECT_EQ(bytes, wavBytes(2, 44100, 16, expected));
    }
    EXPECT_EQ(host->text(kStatusField), kStopped);
}

}  // namespace
}  // namespace quelltap::testing
