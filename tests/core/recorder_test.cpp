#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "tests/support/files.h"
#include "ui/window_texts.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"

namespace quelltap::testing {
namespace {

struct Format {
    int channels, bits, rate;
};
constexpr Format kCd{2, 16, 44100};
constexpr Format kDvd{2, 24, 48000};

class RecorderTest : public ::testing::Test, protected RecorderRig {
protected:
    // Hands one block to the recorder and checks that it came back untouched with its count.
    std::vector<unsigned char> feed(int frames, Format f = kCd) {
        return RecorderRig::feed(frames, f.channels, f.bits, f.rate);
    }
};

TEST_F(RecorderTest, IdleBlocksPassThroughUntouched) {
    feed(576);
    feed(0);
    feed(-5);
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(platform.refreshRequests, 0);
    EXPECT_TRUE(platform.created.empty());
}

TEST_F(RecorderTest, RecordThenStopWithoutAudioMakesNoFile) {
    recorder.arm();
    EXPECT_EQ(recorder.state(), RecorderState::Armed);
    recorder.stop();
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    feed(576);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(RecorderTest, TypicalRecordingWritesEveryBlockInOrder) {
    recorder.arm();
    std::vector<unsigned char> expected;
    auto first = feed(576);
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(recorder.state(), RecorderState::Recording);

    WindowUpdates u = take();
    EXPECT_EQ(u.changed, WindowUpdates::FileName | WindowUpdates::Status)
        << "the first block shows name and format, and leaves the caption alone";
    EXPECT_EQ(u8(u.fileName), "3. Artist - Song .wav");
    EXPECT_EQ(ui::statusText(u), "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...");

    // The first block alone: a 44-byte header and that block.
    WavFile w = readWav(file("3. Artist - Song .wav"));
    ASSERT_TRUE(w.consistent());
    EXPECT_EQ(w.riffLength, 36u + 2304);
    EXPECT_EQ(w.data, expected);

    for (int frames : {576, 1, 4096, 0, 70000, 576}) {
        auto b = feed(frames);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    recorder.stop();
    w = readWav(file("3. Artist - Song .wav"));
    ASSERT_TRUE(w.consistent());
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.sampleRate, 44100u);
    EXPECT_EQ(w.bitsPerSample, 16);
    EXPECT_EQ(w.data, expected);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"3. Artist - Song .wav"});
}

TEST_F(RecorderTest, CaptionMarkerRunsZeroTo37ThenWrapsTo3) {
    recorder.arm();
    feed(16);
    EXPECT_EQ(take().changed & WindowUpdates::Caption, 0u) << "the first block leaves the caption";
    std::vector<int> positions;
    for (int i = 0; i < 80; ++i) {
        feed(16);
        const WindowUpdates u = take();
        ASSERT_TRUE(u.changed & WindowUpdates::Caption);
        positions.push_back(u.marker);
    }
    for (int i = 0; i < 38; ++i) EXPECT_EQ(positions[i], i);
    for (int i = 38; i < 80; ++i) EXPECT_EQ(positions[i], 3 + (i - 38) % 35) << "block " << i;
    EXPECT_EQ(positions[38], 3) << "the 39th marker is back at position 3";
}

TEST_F(RecorderTest, WindowUpdatesAreCoalescedAndAskedForOnce) {
    recorder.arm();
    for (int i = 0; i < 50; ++i) feed(64);
    EXPECT_EQ(platform.refreshRequests, 1) << "one request while one is outstanding";
    WindowUpdates u = take();
    EXPECT_EQ(u.changed, WindowUpdates::FileName | WindowUpdates::Status | WindowUpdates::Caption);
    // 49 markers after the first block: positions 0 to 37, then 3 to 13.
    EXPECT_EQ(u.marker, 13) << "the latest marker wins";
    EXPECT_FALSE(recorder.takeWindowUpdates(u)) << "nothing new";
    feed(64);
    EXPECT_EQ(platform.refreshRequests, 2);
}

TEST_F(RecorderTest, StopDropsUpdatesOfTheStoppedRecording) {
    recorder.arm();
    feed(64);
    feed(64);
    recorder.stop();
    WindowUpdates u;
    EXPECT_FALSE(recorder.takeWindowUpdates(u));
    feed(64);
    EXPECT_FALSE(recorder.takeWindowUpdates(u));
}

TEST_F(RecorderTest, EachRecordStartsTheNextFreeName) {
    for (int i = 0; i < 3; ++i) {
        recorder.arm();
        feed(100);
        recorder.stop();
    }
    recorder.arm();
    feed(100);
    recorder.arm();  // Record again while recording closes the file and arms anew
    EXPECT_EQ(recorder.state(), RecorderState::Armed);
    feed(100);
    recorder.stop();
    const std::vector<std::string> expected = {
        "01-3. Artist - Song .wav", "02-3. Artist - Song .wav", "03-3. Artist - Song .wav",
        "04-3. Artist - Song .wav", "3. Artist - Song .wav"};
    EXPECT_EQ(folder.names(), expected);
    for (const auto& name : expected) {
        const WavFile w = readWav(file(name));
        EXPECT_TRUE(w.consistent()) << name;
        EXPECT_EQ(w.dataLength, 400u) << name;
    }
}

TEST_F(RecorderTest, AutomaticModeNamesNumberedTracks) {
    recorder.setAutomaticMode(true);
    recorder.arm();
    feed(10);
    recorder.stop();
    recorder.arm();
    feed(10);
    recorder.stop();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"00-Track.wav", "01-Track.wav"}));
}

TEST_F(RecorderTest, FormatChangeStartsANewFileWithThatBlock) {
    recorder.arm();
    auto a1 = feed(576, kCd);
    auto a2 = feed(576, kCd);
    take();
    auto b1 = feed(1000, kDvd);
    const WindowUpdates u = take();
    EXPECT_EQ(u8(u.fileName), "01-3. Artist - Song .wav");
    EXPECT_EQ(ui::statusText(u), "nCh : 2 | Freq : 48000 | nBits : 24 | Recording...");
    auto b2 = feed(1000, kDvd);
    auto c1 = feed(300, Format{2, 16, 48000});  // only the rate changes back
    recorder.stop();

    const WavFile a = readWav(file("3. Artist - Song .wav"));
    ASSERT_TRUE(a.consistent());
    a1.insert(a1.end(), a2.begin(), a2.end());
    EXPECT_EQ(a.data, a1);
    const WavFile b = readWav(file("01-3. Artist - Song .wav"));
    ASSERT_TRUE(b.consistent());
    EXPECT_EQ(b.bitsPerSample, 24);
    EXPECT_EQ(b.sampleRate, 48000u);
    b1.insert(b1.end(), b2.begin(), b2.end());
    EXPECT_EQ(b.data, b1);
    const WavFile c = readWav(file("02-3. Artist - Song .wav"));
    ASSERT_TRUE(c.consistent());
    EXPECT_EQ(c.sampleRate, 48000u);
    EXPECT_EQ(c.bitsPerSample, 16);
    EXPECT_EQ(c.data, c1);
}

TEST_F(RecorderTest, UnrecordableFormatsWaitArmed) {
    const Format cases[] = {
        {0, 16, 44100}, {2, 16, 0}, {1, 4, 8000}, {2, 0, 44100}, {-2, 16, 44100},
        {2, 16, -44100}, {70000, 16, 44100}, {2, 70000, 44100}, {65535, 16, 44100},
        // Depths that are not whole bytes: a frame would be cut to whole bytes, and part of
        // every block lost.
        {2, 12, 44100}, {2, 7, 44100}, {1, 12, 8000}, {8, 1, 44100}, {4, 20, 48000},
        {3, 4, 8000},
    };
    for (const auto& f : cases) {
        recorder.arm();
        feed(576, f);
        EXPECT_EQ(recorder.state(), RecorderState::Armed) << f.channels << "/" << f.bits << "/" << f.rate;
        const WindowUpdates u = take();
        EXPECT_EQ(ui::statusText(u), ui::kUnsupportedFormatText);
        EXPECT_TRUE(folder.names().empty());
        recorder.stop();
    }
    // The next recordable block starts the file.
    recorder.arm();
    feed(576, Format{0, 16, 44100});
    auto good = feed(576, kCd);
    EXPECT_EQ(recorder.state(), RecorderState::Recording);
    recorder.stop();
    EXPECT_EQ(readWav(file("3. Artist - Song .wav")).data, good);
}

TEST_F(RecorderTest, UnrecordableBlockMidRecordingClosesTheFileAndRearms) {
    recorder.arm();
    auto a = feed(576);
    take();
    feed(576, Format{0, 16, 44100});
    EXPECT_EQ(recorder.state(), RecorderState::Armed);
    const WindowUpdates u = take();
    EXPECT_EQ(ui::statusText(u), ui::kUnsupportedFormatText);
    EXPECT_EQ(ui::captionText(u.marker), "Quelltap");
    auto b = feed(576);
    recorder.stop();
    EXPECT_EQ(readWav(file("3. Artist - Song .wav")).data, a);
    EXPECT_EQ(readWav(file("01-3. Artist - Song .wav")).data, b);
}

TEST_F(RecorderTest, FilesThatCannotBeMadeAreReported) {
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {
        {"folder does not exist", folder.path() + "/missing/deeper"},
        {"no name fits within the path limit", "C:\\" + std::string(250, 'f')},
    };
    for (const auto& c : cases) {
        recorder.setFolder(u16(c.folder).c_str());
        recorder.arm();
        feed(576);
        EXPECT_EQ(recorder.state(), RecorderState::Idle) << c.what << ": the recording ends";
        WindowUpdates u = take();
        EXPECT_EQ(ui::statusText(u), ui::kCannotCreateText) << c.what;
        EXPECT_EQ(ui::captionText(u.marker), "Quelltap") << c.what << ": no marker while nothing is written";
        EXPECT_TRUE(u.changed & WindowUpdates::Stopped) << c.what << ": the buttons show Record";
        EXPECT_TRUE(u.changed & WindowUpdates::FileName) << c.what;
        EXPECT_EQ(u8(u.fileName), "") << c.what << ": no name of a file that does not exist";
        feed(576);
        feed(576);
        EXPECT_FALSE(recorder.takeWindowUpdates(u)) << c.what << ": nothing more is shown";
        recorder.stop();
        EXPECT_EQ(recorder.state(), RecorderState::Idle);
    }
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(RecorderTest, BlocksWithoutBytesLeaveTheFileConsistent) {
    recorder.arm();
    auto a = feed(576);
    feed(0);
    feed(-576);
    const AudioBlock nullBlock{nullptr, 576, 16, 2, 44100};
    EXPECT_EQ(recorder.blockStep(nullBlock), 576);
    auto b = feed(576);
    recorder.stop();
    const WavFile w = readWav(file("3. Artist - Song .wav"));
    ASSERT_TRUE(w.consistent());
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(w.data, a);
}

// A recording that reaches the 4 GiB limit (files in memory) goes on in a new file, losing
// nothing: the block that would pass the limit begins the next file.
TEST(RecorderLimit, RecordingContinuesInANewFileAtThe4GiBLimit) {
    RecorderRig rig(RecorderRig::Files::Memory);
    Recorder& recorder = rig.recorder;
    FakePlatform& platform = rig.platform;
    recorder.arm();
    const auto mebibyte = fillTo4095MiB(recorder, 2, 16, 44100, 9);
    ASSERT_FALSE(HasFailure());
    const AudioBlock big{mebibyte.data(), (1 << 20) / 4, 16, 2, 44100};
    const MemoryFile& first = platform.memory["R:\\3. Artist - Song .wav"];
    ASSERT_EQ(first.size, 44 + (4095ull << 20));
    EXPECT_EQ(platform.memory.size(), 1u);

    recorder.blockStep(big);  // would pass the limit: the next file's first block
    const auto small = pattern(2304, 10);
    recorder.blockStep(AudioBlock{small.data(), 576, 16, 2, 44100});
    recorder.stop();
    const std::vector<unsigned char> head(first.head.begin(), first.head.begin() + 44);
    EXPECT_EQ(le32(head, 40), 4095u << 20) << "the full file took nothing more";
    EXPECT_EQ(first.size, 44 + (4095ull << 20));

    const MemoryFile& next = platform.memory["R:\\01-3. Artist - Song .wav"];
    ASSERT_EQ(next.size, 44u + (1 << 20) + 2304);
    std::vector<unsigned char> expected = mebibyte;
    expected.insert(expected.end(), small.begin(), small.end());
    expected.resize(MemoryFile::kKept - 44);
    EXPECT_EQ(le32(next.head, 40), (1u << 20) + 2304);
    EXPECT_EQ(std::vector<unsigned char>(next.head.begin() + 44, next.head.end()), expected);
}

// Record and Stop from one thread while another streams blocks: every file that results is a
// whole WAV, and the recorder never reads or writes a file it has let go of.
TEST_F(RecorderTest, RecordAndStopRaceWithTheBlockStep) {
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<unsigned char> bytes(4096 * 4, 0x5A);
        for (int i = 0; i < 5000; ++i) {
            const AudioBlock block{bytes.data(), 1 + (i * 37) % 4096, 16, 2, 44100};
            recorder.blockStep(block);
        }
        done = true;
    });
    int presses = 0;
    while (!done) {
        if (presses++ % 2 == 0)
            recorder.arm();
        else
            recorder.stop();
        WindowUpdates u;
        recorder.takeWindowUpdates(u);
        std::this_thread::yield();
    }
    audio.join();
    recorder.stop();
    for (const auto& name : folder.names()) {
        const WavFile w = readWav(file(name));
        EXPECT_TRUE(w.consistent()) << name;
        EXPECT_EQ(w.dataLength % 4, 0u) << name;
    }
}

// A split at a change of track: the file ends and the next block begins the next one, in one
// step, so that no block is dropped or lands in the closed file, and the window shows nothing
// of the ended file afterwards.
TEST_F(RecorderTest, SplitAtTrackChangeEndsTheFileAndArmsTheNext) {
    recorder.arm();
    EXPECT_FALSE(recorder.splitAtTrackChange()) << "armed, no file yet: nothing to split";
    auto a = feed(576);
    feed(0);
    ASSERT_TRUE(recorder.splitAtTrackChange());
    EXPECT_EQ(recorder.state(), RecorderState::Armed);
    WindowUpdates u;
    EXPECT_FALSE(recorder.takeWindowUpdates(u)) << "the ended file's updates are dropped";
    auto b = feed(576);
    EXPECT_EQ(u8(take().fileName), "01-3. Artist - Song .wav");
    auto more = feed(576);
    b.insert(b.end(), more.begin(), more.end());
    recorder.stop();
    EXPECT_FALSE(recorder.splitAtTrackChange()) << "idle: nothing to split";
    EXPECT_EQ(readWav(file("3. Artist - Song .wav")).data, a);
    const WavFile next = readWav(file("01-3. Artist - Song .wav"));
    EXPECT_TRUE(next.consistent());
    EXPECT_EQ(next.data, b);
    EXPECT_EQ(folder.names().size(), 2u);
}

// Splits while another thread streams blocks: every block of the stream is in exactly one file,
// in order, whole.
TEST_F(RecorderTest, SplitsRaceWithTheBlockStep) {
    recorder.arm();
    constexpr int kBlocks = 2000;
    std::atomic<bool> done{false};
    std::vector<unsigned char> fed;
    std::thread audio([&] {
        for (int i = 0; i < kBlocks; ++i) {
            auto bytes = pattern(64 * 4, static_cast<unsigned>(i));
            recorder.blockStep(AudioBlock{bytes.data(), 64, 16, 2, 44100});
            fed.insert(fed.end(), bytes.begin(), bytes.end());
        }
        done = true;
    });
    while (!done) {
        recorder.splitAtTrackChange();
        WindowUpdates u;
        recorder.takeWindowUpdates(u);
        std::this_thread::yield();
    }
    audio.join();
    recorder.stop();
    // The files in the order they were made: the title's, then 01-, 02-, ...
    std::vector<std::string> names = folder.names();
    ASSERT_FALSE(names.empty());
    auto number = [](const std::string& name) {
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        return digits > 0 && digits < name.size() && name[digits] == '-' ? std::atoi(name.c_str())
                                                                          : 0;
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& x, const std::string& y) { return number(x) < number(y); });
    std::vector<unsigned char> all;
    for (const auto& name : names) {
        const WavFile w = readWav(file(name));
        EXPECT_TRUE(w.consistent()) << name;
        EXPECT_FALSE(w.data.empty()) << name << ": a split makes no empty file";
        all.insert(all.end(), w.data.begin(), w.data.end());
    }
    EXPECT_EQ(all, fed);
}

// Blocks back to back, with no pause between them, as a host delivers them when it plays as fast
// as it can: Record and Stop must still get their turn at once, not after the audio ends.
TEST_F(RecorderTest, RecordAndStopAreServedWhileBlocksArriveBackToBack) {
    std::atomic<bool> finish{false};
    std::atomic<long> blocksSeen{0};
    std::thread audio([&] {
        unsigned char bytes[64] = {};
        const AudioBlock block{bytes, 16, 16, 2, 44100};
        while (!finish) {
            recorder.blockStep(block);
            ++blocksSeen;
        }
    });
    for (int i = 0; i < 300; ++i) {
        recorder.arm();
        const long before = blocksSeen;
        while (blocksSeen < before + 2) std::this_thread::yield();
        recorder.stop();
    }
    finish = true;
    audio.join();
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_EQ(folder.names().size(), 300u);
}

// A refresh request that is lost (the window's queue is full) is asked again by the next block
// that has something to show, so the window does not freeze for the rest of the session.
TEST_F(RecorderTest, ALostRefreshRequestIsAskedAgain) {
    platform.lostRefreshRequests = 1;
    recorder.arm();
    feed(64);
    EXPECT_EQ(platform.refreshRequests, 1);
    feed(64);
    EXPECT_EQ(platform.refreshRequests, 2) << "the next block asks again";
    feed(64);
    EXPECT_EQ(platform.refreshRequests, 2) << "one request outstanding, as before";
    WindowUpdates u = take();
    EXPECT_EQ(u8(u.fileName), "3. Artist - Song .wav");
    EXPECT_TRUE(u.changed & WindowUpdates::Caption);

    // A write failure whose request is lost still brings the buttons back, with the next block
    // that shows something: here the caption of a new recording.
    platform.faults.kind = FaultPlan::Kind::Error;
    platform.faults.at = platform.faults.operations;  // the next append
    platform.lostRefreshRequests = 1;
    feed(64);
    EXPECT_EQ(recorder.state(), RecorderState::Idle);
    EXPECT_EQ(platform.refreshRequests, 3);
    recorder.arm();
    feed(64);
    EXPECT_EQ(platform.refreshRequests, 4);
}

// Sees, from another thread, whether the recorder's lock is free while a file is closed: the
// other thread reads the recorder's state, which it can only while nobody holds the lock.
class CloseWatch {
public:
    explicit CloseWatch(Recorder& recorder) : recorder_(recorder) {}
    ~CloseWatch() {
        for (auto& t : readers_) t.join();
    }
    void closed() {
        ++closes;
        auto done = std::make_shared<std::atomic<bool>>(false);
        readers_.emplace_back([this, done] {
            recorder_.state();
            *done = true;
        });
        for (int i = 0; i < 5000 && !*done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!*done) ++underTheLock;
    }
    int closes = 0, underTheLock = 0;

private:
    Recorder& recorder_;
    std::vector<std::thread> readers_;
};

// Files are closed after the recorder's lock is released, wherever they are closed: Stop, Record,
// a split, a change of format, the 4 GiB limit, a failed write, the end of the module. A close is
// seen from another thread, which can read the recorder's state only while the lock is free.
#ifndef _WIN32
// Another program renames a file of its own onto the recording's file while it is recorded
// (natively: under Wine the plug-in's tests do it to the real DLL). However the file ends, what
// it holds is saved under the next free name, the other program's file stays as it is, and the
// window says that the recording was lost.
TEST_F(RecorderTest, ARecordingWhoseFileWasReplacedIsSavedAndReported) {
    const std::string kOther = "another program's file";
    const std::string name = "3. Artist - Song .wav";
    enum class End { Stop, Split, FormatChange, Shutdown, NotReplaced };
    const struct {
        const char* what;
        End end;
        std::vector<std::string> files;  // in the folder afterwards
        const char* copy;                // the saved copy, null when none is made
    } cases[] = {
        {"Stop", End::Stop, {"01-" + name, name}, "01-3. Artist - Song .wav"},
        {"split at a change of track", End::Split, {"01-" + name, name},
         "01-3. Artist - Song .wav"},
        // The next file takes the first free name before the copy is made.
        {"a change of format", End::FormatChange, {"01-" + name, "02-" + name, name},
         "02-3. Artist - Song .wav"},
        {"the end of the module", End::Shutdown, {"01-" + name, name},
         "01-3. Artist - Song .wav"},
        {"Stop, the file never replaced", End::NotReplaced, {name}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& left : folder.names()) std::remove(file(left).c_str());
        recorder.arm();
        std::vector<unsigned char> expected = feed(576);
        if (c.end != End::NotReplaced) FakePlatform::putOtherFileAt(file(name), kOther);
        const auto more = feed(1000);
        expected.insert(expected.end(), more.begin(), more.end());
        take();
        switch (c.end) {
            case End::Stop:
            case End::NotReplaced:
                recorder.stop();
                break;
            case End::Split:
                ASSERT_TRUE(recorder.splitAtTrackChange());
                break;
            case End::FormatChange:
                feed(500, kDvd);
                break;
            case End::Shutdown:
                recorder.shutdown();
                recorder.start();  // the module's next start, which the next case records in
                break;
        }
        recorder.waitForFileWork(std::chrono::seconds(10));
        const WindowUpdates u = take();
        recorder.stop();  // closes the next file, if any
        // Before the files are looked at and removed: a file still open when its name goes
        // would be saved under another name as a replaced one.
        ASSERT_TRUE(recorder.waitForFileWork(std::chrono::seconds(10)));
        EXPECT_EQ(folder.names(), c.files);
        if (c.copy == nullptr) {
            EXPECT_EQ(readWav(file(name)).data, expected);
            EXPECT_FALSE((u.changed & WindowUpdates::Status) &&
                     u.problem == Problem::RecordingLost);
            continue;
        }
        const auto other = readFile(file(name));
        EXPECT_EQ(std::string(other.begin(), other.end()), kOther);
        const WavFile copy = readWav(file(c.copy));
        EXPECT_TRUE(copy.consistent());
        EXPECT_EQ(copy.data, expected);
        ASSERT_TRUE(u.changed & WindowUpdates::Status);
        EXPECT_EQ(ui::statusText(u), ui::kRecordingLostText);
        if (c.end == End::Stop) {
            ASSERT_TRUE(u.changed & WindowUpdates::FileName);
            EXPECT_EQ(u8(u.fileName), c.copy);
        }
    }
}

// The other program renames its file onto the new file's name between the opens of its
// creation: the name counts as taken, the recording goes to the next name from its first block,
// and the other file stays as it is.
TEST_F(RecorderTest, AFileSwappedInWhileTheRecordingsFileIsMadeIsLeftAlone) {
    const std::string name = "3. Artist - Song .wav";
    const std::string kOther = "another program's file";
    bool swapped = false;
    platform.swapBetweenOpens(
        [&](const std::string& path) {
            if (swapped || path != file(name)) return false;
            swapped = true;
            return true;
        },
        kOther);
    recorder.arm();
    std::vector<unsigned char> expected = feed(576);
    const auto more = feed(576);
    expected.insert(expected.end(), more.begin(), more.end());
    recorder.stop();
    EXPECT_TRUE(swapped);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"01-" + name, name}));
    const auto other = readFile(file(name));
    EXPECT_EQ(std::string(other.begin(), other.end()), kOther);
    EXPECT_EQ(readWav(file("01-" + name)).data, expected);
    const WindowUpdates u = take();
    EXPECT_FALSE((u.changed & WindowUpdates::Status) && u.problem == Problem::RecordingLost);
}
#endif

TEST(RecorderClose, FilesAreClosedOutsideTheLock) {
    struct Case {
        const char* what;
        std::function<void(Recorder&, FakePlatform&)> close;
    };
    const auto cdBlock = [](Recorder& r) {
        feedBlock(r, 576, 2, 16, 44100, 7);
    };
    const Case cases[] = {
        {"Stop", [](Recorder& r, FakePlatform&) { r.stop(); }},
        {"Record again", [](Recorder& r, FakePlatform&) { r.arm(); }},
        {"split", [](Recorder& r, FakePlatform&) { EXPECT_TRUE(r.splitAtTrackChange()); }},
        {"format change", [](Recorder& r, FakePlatform&) { feedBlock(r, 576, 2, 24, 48000, 8); }},
        {"unrecordable block", [](Recorder& r, FakePlatform&) { feedBlock(r, 576, 2, 12, 44100, 8); }},
        {"failed write",
         [&](Recorder& r, FakePlatform& p) {
             p.faults.kind = FaultPlan::Kind::Error;
             p.faults.at = p.faults.operations;
             cdBlock(r);
             EXPECT_EQ(r.state(), RecorderState::Idle);
         }},
        {"end of the module", [](Recorder& r, FakePlatform&) { r.shutdown(); }},
    };
    for (const Case& c : cases) {
        RecorderRig rig(RecorderRig::Files::Scratch, "Close - Winamp");
        Recorder& recorder = rig.recorder;
        FakePlatform& platform = rig.platform;
        CloseWatch watch(recorder);
        platform.onClose = [&] { watch.closed(); };
        recorder.arm();
        cdBlock(recorder);
        c.close(recorder, platform);
        ASSERT_TRUE(recorder.waitForFileWork(std::chrono::seconds(10))) << c.what;
        EXPECT_EQ(watch.closes, 1) << c.what;
        EXPECT_EQ(watch.underTheLock, 0) << c.what << ": the file was closed under the lock";
        platform.onClose = nullptr;
        recorder.shutdown();
    }

    // The 4 GiB limit, with files in memory.
    RecorderRig rig(RecorderRig::Files::Memory, "Close - Winamp");
    CloseWatch watch(rig.recorder);
    rig.platform.onClose = [&] { watch.closed(); };
    rig.recorder.arm();
    const auto mebibyte = fillTo4095MiB(rig.recorder, 2, 16, 44100, 9);
    ASSERT_FALSE(HasFailure());
    const AudioBlock big{mebibyte.data(), (1 << 20) / 4, 16, 2, 44100};
    EXPECT_EQ(watch.closes, 0);
    rig.recorder.blockStep(big);  // the next file's first block
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(watch.closes, 1);
    EXPECT_EQ(watch.underTheLock, 0) << "the full file was closed under the lock";
    rig.platform.onClose = nullptr;
    rig.recorder.stop();
}

}  // namespace
}  // namespace quelltap::testing
