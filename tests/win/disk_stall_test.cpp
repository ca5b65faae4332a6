// A disk that stalls: one file call of the real DLL (a write, a create, the folder's listing, a
// close) is held until the test lets it go, as on a share that reconnects or a drive that spins
// up. While it is held, the user-interface entries (Stop, Record, the host's next-track command
// in automatic mode, quit) return, and the window shows what happened; once it returns, no
// block handed over after Stop landed, every block is in exactly one file, in order, and each
// file is a whole WAV file. After quit and FreeLibrary with a call still held, the DLL stays
// loaded until its thread is out of it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <thread>

#include "tests/support/file_call_hold.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

// How long an entry may take while a call is held before the test counts it as waiting for
// the call, and how long the test waits for what must come. Generous: nothing here is timed.
constexpr DWORD kEntryBoundMs = 5000;
constexpr DWORD kWaitMs = 15000;

constexpr WPARAM kNextTrack = 40048;

// The host's audio thread, fed from the test: it hands the blocks it is given to modifySamples
// one after the other, on and on, so that a test can hand more while one of them is held.
class AudioThread {
public:
    explicit AudioThread(dsp::DspModule* module) : module_(module), thread_([this] { run(); }) {}
    ~AudioThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void hand(const std::vector<Block>& blocks) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.insert(queue_.end(), blocks.begin(), blocks.end());
        }
        changed_.notify_all();
    }
    void hand(const Block& block) { hand(std::vector<Block>{block}); }

    // Waits until count blocks in all have come back from modifySamples.
    bool waitReturned(std::size_t count, DWORD ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return returned_ >= count; });
    }
    std::size_t returned() {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_;
    }
    // What went wrong with a block: a wrong count, or samples changed.
    std::string problem() {
        std::lock_guard<std::mutex> lock(mutex_);
        return problem_;
    }

private:
    void run() {
        for (;;) {
            Block block;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
                if (queue_.empty()) return;
                block = queue_.front();
                queue_.pop_front();
            }
            std::vector<unsigned char> samples = block.samples;
            const int result = module_->modifySamples(module_, samples.data(), block.frames,
                                                      block.bitsPerSample, block.channels,
                                                      block.sampleRate);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (problem_.empty() && (result != block.frames || samples != block.samples))
                    problem_ = "block " + std::to_string(returned_) + " came back changed";
                ++returned_;
            }
            changed_.notify_all();
        }
    }

    dsp::DspModule* module_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    std::size_t returned_ = 0;
    bool ending_ = false;
    std::string problem_;
    std::thread thread_;
};

class StallTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(host->load());
        calls = std::make_unique<FileCallHold>(host->library());
        ASSERT_NO_FATAL_FAILURE(host->start());
        audio = std::make_unique<AudioThread>(host->module());
    }
    void TearDown() override {
        if (calls) calls->release();
        audio.reset();
        calls.reset();
        PluginTest::TearDown();
    }

    // Chooses the next call of that kind to be held; waitHeld waits until it is.
    void holdNext(FileCall call) {
        ASSERT_TRUE(calls->imports(call)) << "the DLL makes no " << nameOf(call);
        calls->hold(call);
    }
    ::testing::AssertionResult waitHeld(FileCall call) {
        if (calls->waitHeld(kWaitMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the DLL made no " << nameOf(call);
    }
    // Hands blocks to the audio thread; playedAll waits until all handed so far came back.
    void hand(const std::vector<Block>& blocks) {
        total_ += blocks.size();
        audio->hand(blocks);
    }
    ::testing::AssertionResult playedAll() {
        if (!audio->waitReturned(total_, kWaitMs))
            return ::testing::AssertionFailure() << "the audio thread did not come back";
        const std::string problem = audio->problem();
        if (!problem.empty()) return ::testing::AssertionFailure() << problem;
        return ::testing::AssertionSuccess();
    }

    // The window after a Stop: the stopped status, Record back, no marker in the caption.
    void expectStoppedWindow() {
        EXPECT_EQ(host->text(kStatusField), kStopped);
        EXPECT_TRUE(host->enabled(kRecordButton));
        EXPECT_FALSE(host->enabled(kStopButton));
        EXPECT_EQ(host->caption(), "Quelltap");
    }
    // The window while armed or recording: Record greyed, Stop live.
    void expectRecordingButtons() {
        EXPECT_FALSE(host->enabled(kRecordButton));
        EXPECT_TRUE(host->enabled(kStopButton));
    }

    // The data of a whole WAV file of the test's format, or a failure.
    ::testing::AssertionResult wholeWav(const std::string& name, std::vector<unsigned char>* data) {
        const WavFile wav = readWav(folder.file(name));
        if (!wav.consistent())
            return ::testing::AssertionFailure() << name << " is not a whole WAV file ("
                                                 << wav.fileSize << " bytes)";
        if (wav.channels != 2 || wav.sampleRate != 44100 || wav.bitsPerSample != 16)
            return ::testing::AssertionFailure() << name << " has another format";
        *data = wav.data;
        return ::testing::AssertionSuccess();
    }

    // The next recording records as usual: nothing stayed stuck.
    void expectRecordsAgain(const std::string& title, const std::string& name) {
        host->setTitle(title + " - Winamp");
        host->record();
        const std::vector<Block> again = blocks(900, 3);
        hand(again);
        ASSERT_TRUE(playedAll());
        host->stop();
        host->pump();
        EXPECT_EQ(readFile(folder.file(name)), wavBytes(2, 44100, 16, dataOf(again)));
    }

    std::unique_ptr<FileCallHold> calls;
    std::unique_ptr<AudioThread> audio;

private:
    std::atomic<std::size_t> total_{0};
};

// Prefix of blocks: whether data is the data of blocks[0..n) for n in [least, most].
bool isPrefixOf(const std::vector<unsigned char>& data, const std::vector<Block>& all,
                std::size_t least, std::size_t most) {
    for (std::size_t n = least; n <= most && n <= all.size(); ++n) {
        std::vector<unsigned char> prefix;
        for (std::size_t i = 0; i < n; ++i)
            prefix.insert(prefix.end(), all[i].samples.begin(), all[i].samples.end());
        if (data == prefix) return true;
    }
    return false;
}

using DiskStall = StallTest;

// Stop while the audio thread is inside a write of the recording's file.
TEST_F(DiskStall, StopReturnsWhileAWriteIsHeld) {
    host->setTitle("7. Band - Tune - Winamp");
    host->record();
    const std::vector<Block> before = blocks(0, 3), after = blocks(10, 3);
    hand({before[0], before[1]});
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Write));
    hand({before[2]});
    ASSERT_TRUE(waitHeld(FileCall::Write));

    EXPECT_TRUE(returnsWhileHeld(*calls, [&] { host->stop(); }, kEntryBoundMs))
        << "Stop waited for the held write";
    host->pump();
    expectStoppedWindow();

    calls->release();
    ASSERT_TRUE(calls->waitReturned(kWaitMs));
    hand(after);  // handed over after Stop returned: none of them lands
    ASSERT_TRUE(playedAll());
    host->pump();
    expectStoppedWindow();

    ASSERT_EQ(folder.names(), std::vector<std::string>{"7. Band - Tune .wav"});
    std::vector<unsigned char> data;
    ASSERT_TRUE(wholeWav("7. Band - Tune .wav", &data));
    EXPECT_TRUE(isPrefixOf(data, before, 2, 3))
        << "the file holds the blocks before Stop, the held one at most: " << data.size()
        << " bytes";
    expectRecordsAgain("7. Band - Tune", "01-7. Band - Tune .wav");
}

// Stop while the block that starts the file is inside the create.
TEST_F(DiskStall, StopReturnsWhileTheCreateIsHeld) {
    host->setTitle("7. Band - Tune - Winamp");
    host->record();
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Create));
    const Block first = block(1);
    hand({first});
    ASSERT_TRUE(waitHeld(FileCall::Create));

    EXPECT_TRUE(returnsWhileHeld(*calls, [&] { host->stop(); }, kEntryBoundMs))
        << "Stop waited for the held create";
    host->pump();
    expectStoppedWindow();
    EXPECT_EQ(host->text(kFileNameField), "") << "no file was made yet";

    calls->release();
    ASSERT_TRUE(calls->waitReturned(kWaitMs));
    hand(blocks(20, 2));
    ASSERT_TRUE(playedAll());
    host->pump();
    expectStoppedWindow();

    // The block inside the create may have landed; nothing after it did, and no file is left
    // that is not a whole WAV file.
    const std::vector<std::string> names = folder.names();
    ASSERT_LE(names.size(), 1u) << ::testing::PrintToString(names);
    if (names.size() == 1) {
        EXPECT_EQ(names[0], "7. Band - Tune .wav");
        std::vector<unsigned char> data;
        ASSERT_TRUE(wholeWav(names[0], &data));
        EXPECT_TRUE(isPrefixOf(data, {first}, 0, 1)) << data.size() << " bytes";
    }
    expectRecordsAgain("8. Band - Again", "8. Band - Again .wav");
}

// Stop while the file's close is held: the file already holds everything, and stays so.
TEST_F(DiskStall, StopReturnsWhileTheCloseIsHeld) {
    host->setTitle("7. Band - Tune - Winamp");
    host->record();
    const std::vector<Block> recorded = blocks(0, 3);
    hand(recorded);
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Close));

    EXPECT_TRUE(returnsWhileHeld(*calls, [&] { host->stop(); }, kEntryBoundMs))
        << "Stop waited for the held close";
    ASSERT_TRUE(waitHeld(FileCall::Close));
    host->pump();
    expectStoppedWindow();

    // A block handed over now, with the file not yet closed, does not land in it.
    hand(blocks(10, 2));
    EXPECT_TRUE(audio->waitReturned(5, kEntryBoundMs))
        << "the audio thread waited for the held close";
    EXPECT_TRUE(calls->holding());

    calls->release();
    ASSERT_TRUE(calls->waitReturned(kWaitMs));
    ASSERT_TRUE(playedAll());
    host->pump();
    expectStoppedWindow();
    ASSERT_EQ(folder.names(), std::vector<std::string>{"7. Band - Tune .wav"});
    EXPECT_EQ(readFile(folder.file("7. Band - Tune .wav")),
              wavBytes(2, 44100, 16, dataOf(recorded)));
    expectRecordsAgain("7. Band - Tune", "01-7. Band - Tune .wav");
}

// Record while the folder's listing is held: Record arms at once, and the blocks handed over
// while the listing is still held are the first of the file.
TEST_F(DiskStall, RecordArmsWhileTheListingIsHeld) {
    host->setTitle("7. Band - Tune - Winamp");
    folder.touch("7. Band - Tune .wav");  // the listing finds the title's name taken
    hand({block(90)});                      // idle: not recorded
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::List));

    // The blocks come from the audio thread as soon as the listing is held, whether or not
    // Record has returned by then: they are handed over after Record was pressed.
    const std::vector<Block> recorded = blocks(0, 3);
    std::thread player([&] {
        if (calls->waitHeld(kWaitMs)) hand(recorded);
    });
    const bool returned = returnsWhileHeld(*calls, [&] { host->record(); }, kEntryBoundMs);
    player.join();
    EXPECT_TRUE(returned) << "Record waited for the held listing";
    ASSERT_NE(calls->heldThread(), 0u);
    host->pump();
    expectRecordingButtons();

    // The block step may wait for the listing or find a name by trying; either way every block
    // comes back once the listing is let go.
    audio->waitReturned(recorded.size() + 1, 500);
    calls->release();
    ASSERT_TRUE(playedAll());
    host->stop();
    host->pump();
    expectStoppedWindow();

    ASSERT_EQ(folder.names(),
              (std::vector<std::string>{"01-7. Band - Tune .wav", "7. Band - Tune .wav"}));
    EXPECT_EQ(readFile(folder.file("7. Band - Tune .wav")), std::vector<unsigned char>{})
        << "the file that was there is left as it was";
    EXPECT_EQ(readFile(folder.file("01-7. Band - Tune .wav")),
              wavBytes(2, 44100, 16, dataOf(recorded)))
        << "every block handed over after Record, from the first";
}

// Automatic mode: the host's next-track command while the audio thread is inside a write.
TEST_F(DiskStall, SplitDuringAHeldWriteKeepsEveryBlockOnceInOrder) {
    host->setTitle("");
    host->setAutomaticMode(true);
    host->record();
    const std::vector<Block> first = blocks(0, 3), second = blocks(10, 2);
    hand({first[0], first[1]});
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Write));
    hand({first[2]});
    ASSERT_TRUE(waitHeld(FileCall::Write));

    EXPECT_TRUE(returnsWhileHeld(*calls, [&] {
        SendMessageA(host->hostWindow(), WM_COMMAND, kNextTrack, 0);
    }, kEntryBoundMs)) << "the next-track command waited for the held write";
    ASSERT_EQ(host->received().size(), 1u) << "the host's procedure got the command";
    EXPECT_EQ(host->received()[0].wParam, kNextTrack);
    host->pump();
    expectRecordingButtons();

    calls->release();
    ASSERT_TRUE(calls->waitReturned(kWaitMs));
    hand(second);
    ASSERT_TRUE(playedAll());
    host->stop();
    host->pump();
    expectStoppedWindow();

    ASSERT_EQ(folder.names(), (std::vector<std::string>{"00-Track.wav", "01-Track.wav"}));
    std::vector<unsigned char> a, b;
    ASSERT_TRUE(wholeWav("00-Track.wav", &a));
    ASSERT_TRUE(wholeWav("01-Track.wav", &b));
    std::vector<Block> all = first;
    all.insert(all.end(), second.begin(), second.end());
    std::vector<unsigned char> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(both, dataOf(all)) << "every block once, in order";
    EXPECT_TRUE(isPrefixOf(a, first, 2, 3)) << "the track ends at the command";
}

// quit with a call held, then FreeLibrary, as a host that unloads its plug-ins does. The DLL
// stays loaded while its thread is inside the call; once the call returns, that thread leaves
// by itself, the file is whole, and the process goes on.
class DiskStallQuit : public StallTest {
protected:
    void quitAndUnloadWhileHeld() {
        const std::string path = pluginPath();
        EXPECT_TRUE(returnsWhileHeld(*calls, [&] { host->quit(); }, kEntryBoundMs))
            << "quit waited for the held call";
        const bool stillHeld = calls->holding();
        host->unload();
        if (!stillHeld) return;
        if (GetModuleHandleA(path.c_str()) == nullptr) {
            // The held call would return into code that is gone: end here, failed, before it
            // can crash.
            std::fprintf(stderr, "\nFATAL: FreeLibrary unloaded the DLL while its thread was "
                                 "inside a held file call\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        HANDLE thread = nullptr;
        if (calls->heldThread() != 0)
            thread = OpenThread(SYNCHRONIZE, FALSE, calls->heldThread());
        calls->release();
        EXPECT_TRUE(calls->waitReturned(kWaitMs));
        if (thread != nullptr && !isAudioThread_) {
            EXPECT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0)
                << "the DLL's thread ends by itself";
        }
        if (thread != nullptr) CloseHandle(thread);
    }
    bool isAudioThread_ = false;
};

TEST_F(DiskStallQuit, DuringAHeldWriteThenFreeLibrary) {
    host->setTitle("7. Band - Tune - Winamp");
    host->record();
    const std::vector<Block> recorded = blocks(0, 3);
    hand({recorded[0], recorded[1]});
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Write));
    hand({recorded[2]});
    ASSERT_TRUE(waitHeld(FileCall::Write));
    isAudioThread_ = true;

    quitAndUnloadWhileHeld();
    ASSERT_TRUE(playedAll()) << "the held block came back from modifySamples";
    audio.reset();
    std::vector<unsigned char> data;
    ASSERT_TRUE(wholeWav("7. Band - Tune .wav", &data));
    EXPECT_TRUE(isPrefixOf(data, recorded, 2, 3)) << data.size() << " bytes";
    Sleep(500);  // whatever of the DLL is still running, runs now
}

TEST_F(DiskStallQuit, DuringAHeldCloseThenFreeLibrary) {
    host->setTitle("7. Band - Tune - Winamp");
    host->record();
    const std::vector<Block> recorded = blocks(0, 3);
    hand(recorded);
    ASSERT_TRUE(playedAll());
    ASSERT_NO_FATAL_FAILURE(holdNext(FileCall::Close));
    EXPECT_TRUE(returnsWhileHeld(*calls, [&] { host->stop(); }, kEntryBoundMs))
        << "Stop waited for the held close";
    ASSERT_TRUE(waitHeld(FileCall::Close));
    audio.reset();

    quitAndUnloadWhileHeld();
    EXPECT_EQ(readFile(folder.file("7. Band - Tune .wav")),
              wavBytes(2, 44100, 16, dataOf(recorded)));
    Sleep(500);
}

}  // namespace
}  // namespace quelltap::testing
