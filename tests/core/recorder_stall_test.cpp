// A file call that stalls (a share that reconnects, a drive that spins up, a crowded folder) is
// held by the fake file system until the test lets it go. Meanwhile every entry of the
// user-interface side returns; afterwards the files hold what they would have without the stall.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"

namespace quelltap::testing {
namespace {

using namespace std::chrono_literals;
using Call = CallHold::Call;

constexpr char kName[] = "3. Artist - Song .wav";
constexpr char kNextName[] = "01-3. Artist - Song .wav";

std::vector<unsigned char> joined(std::initializer_list<const std::vector<unsigned char>*> parts) {
    std::vector<unsigned char> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
}

class StallTest : public ::testing::Test, public RecorderRig {
public:
    StallTest() { platform.onClose = [this] { ++closes; }; }
    ~StallTest() override {
        platform.hold.release();
        if (audio.joinable()) audio.join();
        recorder.shutdown(std::chrono::seconds(10));
        platform.onClose = nullptr;
    }

    std::vector<unsigned char> feed(int frames = 576) { return RecorderRig::feed(frames); }

    // Hands a block over on a thread of its own, as the host's audio thread would; its bytes
    // are in audioBytes once the thread is joined.
    void feedOnAudioThread(int frames = 576) {
        const unsigned seed = ++serial;
        audio = std::thread([this, frames, seed] {
            audioBytes = feedBlock(recorder, frames, 2, 16, 44100, seed);
        });
    }

    // Waits, with a generous bound, for the audio thread's block to come back.
    bool audioReturns() {
        auto done = std::async(std::launch::async, [this] { audio.join(); });
        if (done.wait_for(10s) == std::future_status::ready) return true;
        platform.hold.release();
        done.wait();
        return false;
    }

    // Runs an entry of the user-interface side on a thread of its own: true when it returned
    // while the call is still held. One that waits for the held call is let go after the
    // bound, so that the test fails instead of hanging.
    bool returnsWhileHeld(const std::function<void()>& entry) {
        std::promise<void> returned;
        auto future = returned.get_future();
        std::thread ui([&] {
            entry();
            returned.set_value();
        });
        const bool promptly = future.wait_for(5s) == std::future_status::ready;
        if (!promptly) platform.hold.release();
        ui.join();
        return promptly;
    }

    std::vector<unsigned char> data(const std::string& name) const {
        const WavFile w = readWav(folder.file(name));
        EXPECT_TRUE(w.consistent()) << name;
        return w.data;
    }

    std::thread audio;
    std::vector<unsigned char> audioBytes;
    std::atomic<int> closes{0};
};

// Each kind of call held in turn, on the thread that makes it; every entry of the window's side
// returns while it is held, and every file is a valid WAV file once it returns.
TEST_F(StallTest, EveryWindowEntryReturnsWhileAnyFileCallIsHeld) {
    struct Case {
        const char* what;
        std::function<void(StallTest&)> provoke;  // sets the hold and makes the call
    };
    const Case cases[] = {
        {"a block's write",
         [](StallTest& t) {
             t.recorder.arm();
             t.feed();
             t.platform.hold.holdNext(Call::Write);
             t.feedOnAudioThread();
         }},
        {"the header's lengths",
         [](StallTest& t) {
             t.recorder.arm();
             t.feed();
             t.platform.hold.holdNext(Call::Write, 1);
             t.feedOnAudioThread();
         }},
        {"the first create",
         [](StallTest& t) {
             t.recorder.arm();
             t.platform.hold.holdNext(Call::Create);
             t.feedOnAudioThread();
         }},
        {"the listing at Record",
         [](StallTest& t) {
             t.platform.hold.holdNext(Call::List);
             t.recorder.arm();
         }},
        {"the close at Stop",
         [](StallTest& t) {
             t.recorder.arm();
             t.feed();
             t.platform.hold.holdNext(Call::Close);
             EXPECT_TRUE(t.returnsWhileHeld([&] { t.recorder.stop(); }))
                 << "Stop closes nothing itself";
         }},
        {"the removal of a file whose header failed",
         [](StallTest& t) {
             t.recorder.arm();
             ASSERT_TRUE(t.recorder.waitForFileWork(10s));
             {
                 std::lock_guard<std::recursive_mutex> lock(t.platform.bookkeeping);
                 t.platform.faults.kind = FaultPlan::Kind::Error;
                 t.platform.faults.at = t.platform.faults.operations + 1;  // the header's write
             }
             t.platform.hold.holdNext(Call::Remove);
             t.feedOnAudioThread();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.provoke(*this);
        ASSERT_TRUE(platform.hold.waitUntilHeld()) << "the call was never made";

        const std::u16string sameFolder = u16(folder.path());
        const std::function<void()> entries[] = {
            [&] { recorder.state(); },
            [&] {
                WindowUpdates u;
                recorder.takeWindowUpdates(u);
            },
            [&] { recorder.setAutomaticMode(false); },
            [&] { recorder.setFolder(sameFolder.c_str()); },
            [&] { recorder.splitAtTrackChange(); },
            [&] { recorder.stop(); },
            [&] { recorder.arm(); },
            [&] { recorder.endAfterFault(); },
            [&] { recorder.arm(); },
            [&] { recorder.stop(); },
        };
        int n = 0;
        for (const auto& entry : entries) EXPECT_TRUE(returnsWhileHeld(entry)) << "entry " << n++;

        platform.hold.release();
        if (audio.joinable()) {
            ASSERT_TRUE(audioReturns());
        }
        ASSERT_TRUE(recorder.waitForFileWork(10s));
        EXPECT_EQ(recorder.state(), RecorderState::Idle);
        for (const std::string& name : folder.names()) data(name);
        feed();  // after Stop: lands nowhere
        for (const std::string& name : folder.names()) std::remove(folder.file(name).c_str());
        platform.faults = FaultPlan{};
    }
}

// Stop while a block's write stalls returns at once; that block may still land, none handed
// over after Stop does, and the file is whole once the write returns.
TEST_F(StallTest, StopDuringAStalledWriteKeepsTheFileValid) {
    recorder.arm();
    const auto b1 = feed();
    platform.hold.holdNext(Call::Write);
    feedOnAudioThread();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    EXPECT_TRUE(returnsWhileHeld([&] { recorder.stop(); }));
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    platform.hold.release();
    ASSERT_TRUE(audioReturns());
    feed();  // handed over after Stop
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    EXPECT_EQ(folder.names(), std::vector<std::string>{kName});
    EXPECT_EQ(data(kName), joined({&b1, &audioBytes}));
    EXPECT_EQ(closes, 1);
    WindowUpdates u;
    EXPECT_FALSE(recorder.takeWindowUpdates(u)) << "nothing of the stopped recording shows";
}

// A split while a write stalls ends the file at the track change: the stalled block is the
// last of the first file, the next one the first of the next file.
TEST_F(StallTest, SplitDuringAStalledWritePutsEveryBlockInOneFileInOrder) {
    recorder.arm();
    const auto b1 = feed();
    platform.hold.holdNext(Call::Write);
    feedOnAudioThread();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    bool split = false;
    EXPECT_TRUE(returnsWhileHeld([&] { split = recorder.splitAtTrackChange(); }));
    EXPECT_TRUE(split);
    platform.hold.release();
    ASSERT_TRUE(audioReturns());
    const auto b3 = feed();
    const auto b4 = feed();
    recorder.stop();
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{kNextName, kName}));
    EXPECT_EQ(data(kName), joined({&b1, &audioBytes}));
    EXPECT_EQ(data(kNextName), joined({&b3, &b4}));
    EXPECT_EQ(closes, 2);
}

// Record while the folder's listing stalls arms at once, and the first block handed over after
// it is the first of the file, under a free name, though the listing is not done.
TEST_F(StallTest, RecordDuringAStalledListingRecordsFromTheFirstBlock) {
    std::ofstream(folder.file(kName)) << "someone else's";
    platform.hold.holdNext(Call::List);
    EXPECT_TRUE(returnsWhileHeld([&] { recorder.arm(); }));
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    EXPECT_EQ(recorder.state(), RecorderState::Armed);
    feedOnAudioThread();
    ASSERT_TRUE(audioReturns()) << "the block step waits for the listing only so long";
    const auto b1 = audioBytes;
    platform.hold.release();
    const auto b2 = feed();
    recorder.stop();
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{kNextName, kName}));
    EXPECT_EQ(data(kNextName), joined({&b1, &b2}));
    EXPECT_EQ(readFile(folder.file(kName)).size(), 14u) << "the other file is left alone";
}

// Stop while the first block waits for a listing that stalls: that block starts no file.
TEST_F(StallTest, StopWhileTheFirstBlockWaitsForTheListingMakesNoFile) {
    platform.hold.holdNext(Call::List);
    recorder.arm();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    feedOnAudioThread();
    std::this_thread::sleep_for(100ms);  // most likely waiting by now; either way no file
    EXPECT_TRUE(returnsWhileHeld([&] { recorder.stop(); }));
    ASSERT_TRUE(audioReturns());
    platform.hold.release();
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    EXPECT_TRUE(folder.names().empty());
    EXPECT_TRUE(platform.created.empty()) << "no file was even tried";
}

// Stop while the first create stalls: the block inside may land in the new file, nothing
// handed over later does.
TEST_F(StallTest, StopDuringAStalledCreateLetsNoLaterBlockIn) {
    recorder.arm();
    platform.hold.holdNext(Call::Create);
    feedOnAudioThread();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    EXPECT_TRUE(returnsWhileHeld([&] { recorder.stop(); }));
    platform.hold.release();
    ASSERT_TRUE(audioReturns());
    feed();
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    ASSERT_EQ(folder.names(), std::vector<std::string>{kName});
    EXPECT_EQ(data(kName), audioBytes);
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_EQ(closes, 1);
}

// The end of the module while the audio thread's write stalls returns at once; the block step
// closes its file itself once the write returns, since no file thread serves any more.
TEST_F(StallTest, ShutdownDuringAStalledWriteReturnsAndTheFileIsClosedLater) {
    recorder.arm();
    const auto b1 = feed();
    platform.hold.holdNext(Call::Write);
    feedOnAudioThread();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    bool ended = false;
    EXPECT_TRUE(returnsWhileHeld([&] { ended = recorder.shutdown(500ms); }));
    EXPECT_TRUE(ended) << "the file thread had nothing to wait for";
    EXPECT_EQ(closes, 0);
    platform.hold.release();
    ASSERT_TRUE(audioReturns());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(data(kName), joined({&b1, &audioBytes}));
}

// The end of the module while the file thread's close stalls gives up on the thread after the
// time it is given, without joining it; the thread closes the file and ends by itself.
TEST_F(StallTest, ShutdownDuringAStalledCloseLeavesTheThreadToEndByItself) {
    recorder.arm();
    const auto b1 = feed();
    platform.hold.holdNext(Call::Close);
    recorder.stop();
    ASSERT_TRUE(platform.hold.waitUntilHeld());
    bool ended = true;
    EXPECT_TRUE(returnsWhileHeld([&] { ended = recorder.shutdown(200ms); }));
    EXPECT_FALSE(ended) << "the thread is inside the close";
    platform.hold.release();
    EXPECT_TRUE(recorder.shutdown(10s)) << "the thread ends once its close returns";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(data(kName), b1);

    // The next start of the module records as usual.
    recorder.start();
    recorder.arm();
    const auto b2 = feed();
    recorder.stop();
    ASSERT_TRUE(recorder.waitForFileWork(10s));
    EXPECT_EQ(data(kNextName), b2);
}

}  // namespace
}  // namespace quelltap::testing
