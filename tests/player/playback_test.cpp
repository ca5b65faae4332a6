// The audio thread: what it hands the sink, and that every control takes effect between two
// blocks, with track changes left to the caller (the user-interface thread in the player).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback.h"

namespace player {
namespace {

using namespace std::chrono_literals;

// Tracks in one test get different seeds, so that samples taken from the wrong track do not match.
ToneSpec tone(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels,
              std::uint64_t frames, std::uint32_t seed) {
    ToneSpec t;
    t.format = {rate, bits, channels};
    t.frames = frames;
    t.seed = seed;
    return t;
}

// Renders the expected bytes directly from the tone, bypassing Playback, for any stretch of
// frames.
std::string render(const ToneSpec& t, std::uint64_t first, std::uint32_t count) {
    std::string out(count * t.format.frameBytes(), '\0');
    renderTone(t, first, count, reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

// A playlist of tones and a recording sink; the test thread plays the user-interface thread.
struct Harness {
    std::vector<ToneSpec> tones;
    // Guards blocks, data and ended, which the callbacks fill while the test thread reads them.
    // The two sink switches below are atomic instead, so a test can change them while the sink is
    // running.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BlockInfo> blocks;
    std::vector<std::string> data;
    std::vector<int> ended;
    std::atomic<bool> blockSink{false};
    std::atomic<int> sinkDelayMs{0};
    std::unique_ptr<Playback> playback;

    Harness(std::vector<ToneSpec> list, std::uint32_t blockFrames, bool fast) : tones(std::move(list)) {
        std::vector<std::unique_ptr<AudioSource>> sources;
        // Reads the member, because the constructor's list has already been moved from. The tones
        // stay here for the later comparison with what the sink received.
        for (const ToneSpec& t : tones) {
            TrackSpec spec;
            spec.tone = t;
            sources.push_back(openSource(spec));
        }
        Playback::Options options;
        options.blockFrames = blockFrames;
        options.fast = fast;
        playback = std::make_unique<Playback>(
            std::move(sources), options,
            [this](unsigned char* samples, const BlockInfo& info) {
                // Both waits come before the lock, so a slow or stuck sink does not keep the test
                // thread from reading the records.
                if (sinkDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(sinkDelayMs));
                while (blockSink) std::this_thread::sleep_for(1ms);
                std::lock_guard<std::mutex> lock(mutex);
                blocks.push_back(info);
                // The samples are copied, because they are compared only after the callback has
                // returned.
                data.emplace_back(reinterpret_cast<char*>(samples), info.frames * info.format.frameBytes());
                changed.notify_all();
            },
            [this](int track) {
                std::lock_guard<std::mutex> lock(mutex);
                ended.push_back(track);
                changed.notify_all();
            });
    }
    // Playback goes first, while the mutex and the vectors its callbacks use still exist.
    ~Harness() { playback.reset(); }

    // The predicate runs with the mutex held, so it must read blocks and ended directly; calling
    // count() in it would lock the same mutex twice. On a timeout the result is whatever the
    // predicate says then.
    template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }
    // Polls, because parking is seen only in the status and does not notify the condition
    // variable.
    bool waitParked(std::chrono::milliseconds timeout = 5000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!playback->status().parked) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }
};

TEST(Playback, HandsOverEveryFrameInOrderAndWaitsForEachTrackChange) {
    Harness h({tone(44100, 16, 2, 1000, 1), tone(22050, 8, 1, 300, 2)}, 256, true);
    h.playback->play();
    ASSERT_TRUE(h.waitFor([&] { return h.ended.size() == 1; }));
    // The next track does not start until the window has chosen it.
    std::this_thread::sleep_for(50ms);
    // The first track's 1000 frames make three blocks of 256 and one of 232; a fifth block would
    // mean that the second track began unasked.
    EXPECT_EQ(h.count(), 4u);
    ASSERT_TRUE(h.waitParked());
    h.playback->advanceTo(1);
    ASSERT_TRUE(h.waitFor([&] { return h.ended.size() == 2; }));
    ASSERT_TRUE(h.waitParked());
    // An index one past the last track is how the caller says that the playlist is over.
    h.playback->advanceTo(2);
    EXPECT_TRUE(h.playback->status().finished);

    // Held to the end of the test, so count() must not be called from here on.
    std::lock_guard<std::mutex> lock(h.mutex);
    EXPECT_EQ(h.ended, (std::vector<int>{0, 1}));
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {0, 256}, {0, 256}, {0, 256}, {0, 232}, {1, 256}, {1, 44}};
    ASSERT_EQ(h.blocks.size(), expected.size());
    std::uint64_t frame = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const BlockInfo& b = h.blocks[i];
        // Block 4 is the first of the second track: frame positions start again at 0, while the
        // block index runs on across tracks.
        if (i == 4) frame = 0;
        EXPECT_EQ(b.index, i);
        EXPECT_EQ(b.track, expected[i].first);
        EXPECT_EQ(b.frames, expected[i].second);
        EXPECT_EQ(b.firstFrame, frame);
        EXPECT_EQ(b.format, h.tones[b.track].format);
        EXPECT_EQ(h.data[i], render(h.tones[b.track], frame, b.frames)) << "block " << i;
        frame += b.frames;
    }
}

TEST(Playback, PauseParksBetweenBlocksUntilPlay) {
    Harness h({tone(44100, 16, 2, 1000000, 1)}, 576, true);
    // At 2 ms or more a block, the track's 1737 blocks take over three seconds, so the pause falls
    // well inside it.
    h.sinkDelayMs = 2;
    h.playback->play();
    ASSERT_TRUE(h.waitFor([&] { return h.blocks.size() >= 3; }));
    h.playback->pause();
    ASSERT_TRUE(h.waitParked());
    const std::size_t atPause = h.count();
    const PlaybackStatus s = h.playback->status();
    // Equal counters mean that no block is still with the sink, so the count taken above is final
    // until play.
    EXPECT_EQ(s.blocksStarted, s.blocksDone);
    EXPECT_EQ(s.blocksDone, atPause);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(h.count(), atPause);
    h.playback->play();
    EXPECT_TRUE(h.waitFor([&] { return h.blocks.size() > atPause + 2; }));
}

TEST(Playback, HoldAtEndStopsAtTheTracksEndAndStaysThereAcrossATrackChange) {
    Harness h({tone(8000, 16, 1, 1000, 1), tone(8000, 16, 1, 1000, 2)}, 300, true);
    h.playback->setHoldAtEnd(true);
    h.playback->play();
    // With the hold set, the thread parks at the end without calling the end callback; the
    // position of 1000 shows that the whole track was delivered first.
    ASSERT_TRUE(h.waitParked());
    PlaybackStatus s = h.playback->status();
    EXPECT_TRUE(s.atTrackEnd);
    EXPECT_EQ(s.position, 1000u);
    // Clearing the hold and changing the track must not start anything by themselves: the held end
    // acts like a pause that only play lifts.
    h.playback->setHoldAtEnd(false);
    h.playback->advanceTo(1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(h.count(), 4u) << "the next track began without play";
    EXPECT_TRUE(h.ended.empty()) << "a held end must not be reported as the track's end";
    h.playback->play();
    ASSERT_TRUE(h.waitFor([&] { return h.ended.size() == 1; }));
    EXPECT_EQ(h.ended[0], 1);
    // Each track of 1000 frames gives 300 + 300 + 300 + 100, four blocks, so both together make 8.
    EXPECT_EQ(h.count(), 8u);
}

TEST(Playback, EndTrackEndsTheTrackAtTheNextBoundary) {
    Harness h({tone(44100, 16, 2, 44100 * 60, 1), tone(44100, 16, 2, 1000, 2)}, 576, true);
    h.sinkDelayMs = 1;
    h.playback->play();
    ASSERT_TRUE(h.waitFor([&] { return h.blocks.size() >= 2; }));
    h.playback->endTrack();
    ASSERT_TRUE(h.waitFor([&] { return h.ended.size() == 1; }));
    ASSERT_TRUE(h.waitParked());
    // The full minute would take 4594 blocks, so fewer than 100 shows that the track was cut
    // short. Its end is still reported through the callback, unlike a held one.
    EXPECT_LT(h.count(), 100u);
    h.playback->advanceTo(1);
    ASSERT_TRUE(h.waitFor([&] { return h.ended.size() == 2; }));
    EXPECT_EQ(h.blocks.back().track, 1);
    // The next track is played to its last frame, so the request to end applied to the first track
    // alone.
    EXPECT_EQ(h.blocks.back().firstFrame + h.blocks.back().frames, 1000u);
}

TEST(Playback, StopDeliversTheNextBlockAtOnceThenEnds) {
    // One-second blocks in real time: after the first, the thread sleeps until the second is due.
    Harness h({tone(8000, 16, 1, 8000 * 10, 1)}, 8000, false);
    h.playback->play();
    ASSERT_TRUE(h.waitFor([&] { return h.blocks.size() == 1; }));
    // The sink has the block before it returns; a stop asked while it has it is answered by
    // that block. This one comes once the thread is past it, waiting for the next.
    while (h.playback->status().blocksDone == 0) std::this_thread::sleep_for(1ms);
    h.playback->requestStop(true);
    // A block lasts one second here, so a stop that sat out the pacing would exceed 700 ms. The
    // count of 2 then shows that the second block was delivered early rather than dropped.
    EXPECT_TRUE(h.playback->waitStopped(700ms)) << "the stop waited for the pacing";
    EXPECT_EQ(h.count(), 2u);
    EXPECT_FALSE(h.playback->status().running);
}

TEST(Playback, WaitStoppedGivesUpWhileTheSinkIsStuckAndSucceedsOnceItReturns) {
    Harness h({tone(8000, 16, 1, 8000 * 10, 1)}, 100, true);
    h.blockSink = true;  // the sink does not return, like a plug-in waiting for a busy window
    h.playback->play();
    while (h.playback->status().blocksStarted == 0) std::this_thread::sleep_for(1ms);
    h.playback->requestStop(true);
    // Giving up is not final: the thread still counts as running, and the same stop can be waited
    // for again once the sink returns.
    EXPECT_FALSE(h.playback->waitStopped(200ms));
    EXPECT_TRUE(h.playback->status().running);
    h.blockSink = false;
    EXPECT_TRUE(h.playback->waitStopped(5000ms));
    // The block that was stuck in the sink answers the stop, so no second one follows.
    EXPECT_EQ(h.count(), 1u);
}

TEST(Playback, ASinkFailureEndsPlaybackWithItsReason) {
    std::vector<std::unique_ptr<AudioSource>> sources;
    TrackSpec spec;
    spec.tone = tone(8000, 8, 1, 5000, 1);
    sources.push_back(openSource(spec));
    // A plain int will do, because it is read only after waitStopped has reported the thread's
    // end.
    int calls = 0;
    Playback p(std::move(sources), Playback::Options{100, true},
               [&](unsigned char*, const BlockInfo& info) {
                   ++calls;
                   // The index starts at 0, so this is the fourth call of a possible 50. The
                   // exception must end playback there, with its text kept as the status error.
                   if (info.index == 3) throw std::runtime_error("block 3: changed the samples");
               },
               [](int) {});
    p.play();
    ASSERT_TRUE(p.waitStopped(5000ms));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(p.status().error, "block 3: changed the samples");
}

}  // namespace
}  // namespace player
