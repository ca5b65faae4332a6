// One recorder on the fake platform, as the core's tests set it up: started, with a folder and
// a title, either in a scratch folder of its own or with files in memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recording/recorder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"

namespace quelltap::testing {

constexpr char kRigTitle[] = "3. Artist - Song - Winamp";

struct RecorderRig {
    enum class Files { Scratch, Memory };

    // Files::Memory records into "R:\" with files in memory, so that gigabytes cost nothing.
    explicit RecorderRig(Files files = Files::Scratch, const char* title = kRigTitle)
        : recorder(platform) {
        platform.inMemory = files == Files::Memory;
        platform.title = title;
        recorder.start();
        recorder.setFolder(files == Files::Memory ? u"R:\\" : u16(folder.path()).c_str());
    }

    // Hands one block of distinct bytes to the recorder; returns the bytes, which came back
    // untouched with their count.
    std::vector<unsigned char> feed(int frames, int channels = 2, int bits = 16,
                                    int rate = 44100) {
        return feedBlock(recorder, frames, channels, bits, rate, ++serial);
    }

    WindowUpdates take() {
        WindowUpdates u;
        recorder.takeWindowUpdates(u);
        return u;
    }

    // Waits for the file thread to finish what it was handed (closes after stop among them).
    bool settle(std::chrono::seconds bound = std::chrono::seconds(10)) {
        return recorder.waitForFileWork(bound);
    }

    std::string file(const std::string& name) const { return folder.file(name); }
    WavFile wav(const std::string& name) const { return readWav(folder.file(name)); }

    // Declared first, so that the folder outlives the recorder, whose file thread may still
    // close files in it after stop.
    ScratchFolder folder;
    FakePlatform platform;
    Recorder recorder;
    unsigned serial = 0;
};

// Fills the file being recorded (files in memory) with 4095 blocks of one mebibyte each, in the
// given format, which leaves less than a mebibyte before the 4 GiB limit; returns the
// mebibyte's bytes. Stops at the first block not taken whole.
inline std::vector<unsigned char> fillTo4095MiB(Recorder& recorder, int channels, int bits,
                                                int rate, unsigned seed) {
    const auto mebibyte = pattern(1 << 20, seed);
    const int frames = (1 << 20) / (channels * bits / 8);
    const AudioBlock big{mebibyte.data(), frames, bits, channels, rate};
    for (int i = 0; i < 4095; ++i) {
        const int taken = recorder.blockStep(big);
        if (taken != frames) {
            ADD_FAILURE() << "block " << i << " of the mebibytes: " << taken << " of " << frames;
            break;
        }
    }
    return mebibyte;
}

}  // namespace quelltap::testing
