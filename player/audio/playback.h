// The player's audio thread: plays the playlist block by block, handing each block to a sink
// (the DSP plug-in), paced to real time or as fast as it goes.
//
// Everything that moves between tracks is decided on the user-interface thread, as in the
// player: when a track has played to its end the audio thread reports it (trackEnded, which
// posts the end-of-track message to the main window) and waits until the window has chosen the
// next track (advanceTo). A track change ordered by the user first parks the audio thread
// between two blocks. So the first block of a track is always delivered after the window shows
// that track's title, and every control on this class takes effect at a block boundary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/pcm_format.h"
#include "audio/source.h"

namespace player {

struct BlockInfo {
    std::uint64_t index = 0;       // 0-based, over the whole session
    int track = 0;                 // 0-based playlist position
    std::uint64_t firstFrame = 0;  // within the track
    std::uint32_t frames = 0;
    PcmFormat format;
};

struct PlaybackStatus {
    int track = 0;                   // current playlist position (== size when finished)
    std::uint64_t position = 0;      // frames of the current track played
    std::uint64_t trackFrames = 0;   // frames of the current track
    PcmFormat format;                // of the current track
    std::uint64_t blocksStarted = 0; // blocks handed to the sink
    std::uint64_t blocksDone = 0;    // blocks the sink has returned from
    bool running = false;            // the audio thread exists
    bool parked = false;             // the audio thread waits between two blocks
    bool atTrackEnd = false;         // ...at the end of the current track
    bool finished = false;           // the whole playlist has been played
    std::string error;               // why the audio thread gave up, if it did
};

class Playback {
public:
    struct Options {
        std::uint32_t blockFrames = 576;
        bool fast = false;  // no pacing
    };
    // Runs on the audio thread, once per block, with a buffer the sink may look at. The buffer
    // holds at least info.frames * info.format.frameBytes() bytes.
    using Sink = std::function<void(unsigned char* samples, const BlockInfo& info)>;
    // Runs on the audio thread when the current track has played to its end; must not wait for
    // the user-interface thread.
    using TrackEnded = std::function<void(int track)>;

    Playback(std::vector<std::unique_ptr<AudioSource>> tracks, Options options, Sink sink,
             TrackEnded trackEnded);
    ~Playback();  // stops the audio thread and waits for it
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    int trackCount() const { return static_cast<int>(tracks_.size()); }

    // Starts the audio thread at the current track's start, or lets a parked one go on.
    void play();
    // The user's pause: the audio thread parks after the block it is on.
    void pause();
    // While set, the audio thread parks when the current track has played to its end instead
    // of reporting the end (the player's "stop after the current track").
    void setHoldAtEnd(bool hold);
    // The current track ends at the next block boundary, as if its data had run out.
    void endTrack();
    // An internal hold while the user-interface thread changes track.
    void holdForSwitch(bool hold);
    // Makes `track` the current track, from its start (a position past the last track ends the
    // playlist). Only while the audio thread is parked or absent. A parked thread that waited for
    // this goes on unless the user paused it.
    void advanceTo(int track);
    // Asks the audio thread to end. With oneMoreBlock a running thread delivers the next block
    // at once (as a player's output flushes what it has) before it ends.
    void requestStop(bool oneMoreBlock);
    // Waits, without pumping any messages, until the audio thread has ended. False on timeout.
    bool waitStopped(std::chrono::milliseconds timeout);

    PlaybackStatus status() const;

private:
    void run();
    bool mustPark() const;

    std::vector<std::unique_ptr<AudioSource>> tracks_;
    Options options_;
    Sink sink_;
    TrackEnded trackEnded_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool threadRunning_ = false;
    bool stopRequested_ = false;
    bool oneMoreBlock_ = false;
    bool userPaused_ = false;
    bool switchHold_ = false;
    bool holdAtEnd_ = false;
    bool endRequested_ = false;
    bool waitingForAdvance_ = false;
    bool parked_ = false;
    int track_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t blocksStarted_ = 0;
    std::uint64_t blocksDone_ = 0;
    std::string error_;
};

}  // namespace player
