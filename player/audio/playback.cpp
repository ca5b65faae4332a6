/*
 * Plays the playlist on one worker thread. The controls change state under mutex_ and signal
 * changed_; run() examines that state between blocks. The lock is released around the source's
 * read, the sink and trackEnded_, so status() and the controls need not wait for a block to
 * finish. At a track's end the thread reports it and parks until advanceTo() picks a track or a
 * stop ends it. While parked_ is true the thread leaves the sources alone, which is what lets
 * another thread rewind them.
 */
#include "audio/playback.h"

#include <stdexcept>

namespace player {
namespace {

// The sink may read a little past the block (a plug-in that keeps the frame size of an earlier
// format); this much zeroed room follows every block.
constexpr std::size_t kSlackBytes = 64 * 1024;

}  // namespace

Playback::Playback(std::vector<std::unique_ptr<AudioSource>> tracks, Options options, Sink sink,
                   TrackEnded trackEnded)
    : tracks_(std::move(tracks)),
      options_(options),
      sink_(std::move(sink)),
      trackEnded_(std::move(trackEnded)) {
    // A block of 0 frames would make a read return 0, which run() takes for a source that ran dry,
    // so tracks would be skipped unheard.
    if (options_.blockFrames == 0) throw std::invalid_argument("block size of 0 frames");
}

// Wakes a parked or pacing thread, but a sink call in progress has to return before the join
// completes. Must not run on the audio thread, which cannot join itself.
Playback::~Playback() {
    requestStop(false);
    if (thread_.joinable()) thread_.join();
}

// Call with mutex_ held. The range check comes before the last line because track_ equals
// trackCount() once the playlist is over, and tracks_ has no such element.
bool Playback::mustPark() const {
    if (userPaused_ || switchHold_ || waitingForAdvance_) return true;
    if (track_ >= trackCount()) return true;
    return holdAtEnd_ && position_ >= tracks_[track_]->totalFrames();
}

void Playback::play() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (threadRunning_) {
        userPaused_ = false;
        changed_.notify_all();
        return;
    }
    // A thread that ended by itself, after an error for instance, is still joinable, and assigning
    // a new std::thread over a joinable one terminates the program.
    if (thread_.joinable()) {
        lock.unlock();
        thread_.join();
        lock.lock();
    }
    stopRequested_ = oneMoreBlock_ = userPaused_ = waitingForAdvance_ = endRequested_ = false;
    error_.clear();
    position_ = 0;
    if (track_ < trackCount()) tracks_[track_]->rewind();
    threadRunning_ = true;
    thread_ = std::thread([this] { run(); });
}

void Playback::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    userPaused_ = true;
    changed_.notify_all();
}

void Playback::setHoldAtEnd(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAtEnd_ = hold;
    // A hold that caught the thread at a track's end turns into a pause there, so that a later
    // track change does not set it going again.
    if (!hold && parked_ && track_ < trackCount() && position_ >= tracks_[track_]->totalFrames())
        userPaused_ = true;
    changed_.notify_all();
}

void Playback::endTrack() {
    std::lock_guard<std::mutex> lock(mutex_);
    endRequested_ = true;
    changed_.notify_all();
}

void Playback::holdForSwitch(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    switchHold_ = hold;
    changed_.notify_all();
}

void Playback::advanceTo(int track) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The audio thread reads its source without the lock, so a rewind during a block would collide
    // with that read.
    if (threadRunning_ && !parked_) throw std::logic_error("track change while a block plays");
    // With 3 tracks, -1 becomes 0 and 7 becomes 3, the position that means the playlist is over.
    track_ = track < 0 ? 0 : (track > trackCount() ? trackCount() : track);
    position_ = 0;
    endRequested_ = false;
    if (track_ < trackCount()) tracks_[track_]->rewind();
    waitingForAdvance_ = false;
    changed_.notify_all();
}

void Playback::requestStop(bool oneMoreBlock) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    oneMoreBlock_ = oneMoreBlock;
    changed_.notify_all();
}

bool Playback::waitStopped(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // On timeout the thread is left running and the stop request stands, so the wait can be
    // repeated.
    if (!changed_.wait_for(lock, timeout, [this] { return !threadRunning_; })) return false;
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    return true;
}

PlaybackStatus Playback::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    PlaybackStatus s;
    s.track = track_;
    s.position = position_;
    s.trackFrames = track_ < trackCount() ? tracks_[track_]->totalFrames() : 0;
    if (track_ < trackCount()) s.format = tracks_[track_]->format();
    s.blocksStarted = blocksStarted_;
    s.blocksDone = blocksDone_;
    s.running = threadRunning_;
    s.parked = parked_;
    s.atTrackEnd = track_ < trackCount() && position_ >= s.trackFrames;
    s.finished = track_ >= trackCount();
    s.error = error_;
    return s;
}

void Playback::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned char> buffer;
    Clock::time_point due;
    bool restartClock = true;

    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (track_ < trackCount() && endRequested_) {
            endRequested_ = false;
            position_ = tracks_[track_]->totalFrames();
        }
        const bool parkNow = mustPark();
        // The extra block is dropped when the thread would park or the track has no frames left.
        // parkNow is tested before tracks_ is indexed, since it is true when track_ is past the
        // last track.
        if (stopRequested_ && (!oneMoreBlock_ || parkNow ||
                               position_ >= tracks_[track_]->totalFrames()))
            break;
        if (parkNow) {
            parked_ = true;
            changed_.notify_all();
            // An end request wakes even a paused thread: the loop moves position_ to the track's
            // end, then parks again because the pause still holds.
            changed_.wait(lock, [this] { return stopRequested_ || endRequested_ || !mustPark(); });
            parked_ = false;
            restartClock = true;
            continue;
        }
        AudioSource& source = *tracks_[track_];
        if (position_ >= source.totalFrames()) {
            // Set before the lock is released, so that an answer through advanceTo() clears it
            // rather than being overwritten by it.
            waitingForAdvance_ = true;
            const int ended = track_;
            lock.unlock();
            trackEnded_(ended);
            lock.lock();
            continue;
        }

        const PcmFormat format = source.format();
        const std::size_t bytes = static_cast<std::size_t>(options_.blockFrames) * format.frameBytes();
        // For 576 frames of 16-bit stereo this is 2304 bytes plus 65536 of slack. Refilling with
        // zeros each time keeps old samples out of a short block's tail.
        buffer.assign(bytes + kSlackBytes, 0);
        BlockInfo info;
        info.track = track_;
        info.firstFrame = position_;
        info.format = format;
        lock.unlock();
        try {
            info.frames = source.read(buffer.data(), options_.blockFrames);
        } catch (const std::exception& e) {
            // The code after the loop changes shared state, so each break must leave with the lock
            // held.
            lock.lock();
            error_ = e.what();
            break;
        }
        lock.lock();
        if (info.frames == 0) {  // the source ran dry before its announced length
            // Treated as a normal end: the next pass finds position_ at the total and reports the
            // track, with no empty block sent or counted.
            position_ = source.totalFrames();
            continue;
        }
        info.index = blocksStarted_++;
        lock.unlock();
        std::string failure;
        try {
            sink_(buffer.data(), info);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        ++blocksDone_;
        position_ += info.frames;
        if (!failure.empty()) {
            error_ = failure;
            break;
        }
        // Ends the thread after the block that was under way or the one extra block, without
        // pacing it.
        if (stopRequested_) break;

        if (!options_.fast) {
            const Clock::time_point now = Clock::now();
            // due advances from the previous deadline, not from now, so small delays are made up:
            // 576 frames at 44100 Hz add about 13.06 ms. After a park or a lag above 250 ms the
            // clock starts afresh instead of sending a burst of blocks.
            if (restartClock || now - due > std::chrono::milliseconds(250)) due = now;
            restartClock = false;
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(info.frames) / format.sampleRate));
            changed_.wait_until(lock, due,
                                [this] { return stopRequested_ || endRequested_ || mustPark(); });
        }
    }
    parked_ = false;
    threadRunning_ = false;
    changed_.notify_all();
}

}  // namespace player
