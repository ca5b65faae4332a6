/*
 * Runs a parsed script against one plug-in: opens the playlist's audio, creates a main window,
 * loads the plug-in, then carries out the commands in turn on the thread that owns the window.
 * Playback is observed through PlaybackStatus snapshots, which the waits poll while pumping
 * messages, so window messages are handled even in the middle of a command. A track change goes
 * through advance, which parks playback, moves it on and releases it. A failed check is counted
 * and the session continues, while a Fatal ends it; run turns both into the exit code.
 */
#include "script/session.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "host_abi/dsp_abi.h"
#include "resources/resource_ids.h"

namespace player {
namespace {

// Matched as the beginning of a caption, so the plug-in may put more text after it.
constexpr char kControlCaption[] = "Quelltap";
// Compared with the whole caption by FindWindowA: any text added to it would make configure miss
// the box.
constexpr char kAboutCaption[] = "Configuration/About";
constexpr int kMainX = 40, kMainY = 40;
// Limit for waits on something that should take the audio thread about a block, such as parking or
// ending. Waits that last as long as the audio use kStallTimeoutMs instead.
constexpr int kSettleTimeoutMs = 5000;
// wait-file without a time of its own.
constexpr int kWaitFileTimeoutMs = 30000;
// Waiting for playback to get somewhere takes as long as the audio does, in real time; it has
// failed only when no block has been played for this long.
constexpr int kStallTimeoutMs = 60000;
// Progress::Lines: a line for the track playing, this often, in a log of a long track.
constexpr int kLineIntervalMs = 10000;
// Long enough for the window updates the plug-in holds back to keep its caption from changing
// faster than a screen shows (it shows them on a timer of its own).
constexpr int kSettleMs = 40;

// The parameter is unsigned, so a negative value would come out huge (-1 as 18446744073709551615).
// Track indexes are passed plus one, and init's result goes through std::to_string instead.
std::string num(unsigned long long v) { return std::to_string(v); }

// Starts with a comma because it is appended to a JSON object already begun. With the suffix
// "Before", 8 blocks started and 7 done, it gives ,"startedBefore":8,"doneBefore":7.
std::string counters(const char* suffix, const PlaybackStatus& s) {
    return std::string(",\"started") + suffix + "\":" + num(s.blocksStarted) + ",\"done" + suffix +
           "\":" + num(s.blocksDone);
}

// Whether the audio thread was between two blocks (or absent) when an action began, so that
// the action's effect on the recording falls exactly on a block boundary.
std::string parkedBefore(const PlaybackStatus& s) {
    return std::string(",\"parkedBefore\":") + (s.parked || !s.running ? "true" : "false");
}

}  // namespace

// Only stores its arguments. Whatever can fail to open or load does so in start, where run catches
// it.
Session::Session(Script script, SessionOptions options)
    : script_(std::move(script)), options_(std::move(options)) {}

// Playback goes first because its block callback uses delivery_ and, through it, the plug-in.
// After a complete shutdown host_ and mainWindow_ are already null, so this matters for sessions
// that ended early.
Session::~Session() {
    playback_.reset();
    host_.reset();
    if (mainWindow_ && IsWindow(mainWindow_)) DestroyWindow(mainWindow_);
}

// `track` counts from 0 and must be a valid playlist index, as nothing checks it here. Index 0
// with the title "Intro" gives "1. Intro - Winamp".
std::string Session::trackTitle(int track) const {
    return std::to_string(track + 1) + ". " + script_.playlist[track].title + " - Winamp";
}

// Writes one JSON object per event, with the playback state read at the moment of the call, so
// where a caller places the call decides which state is logged. `extra` is inserted unescaped: it
// must be empty or start with a comma, and its strings must already have gone through jsonString.
// Before Playback exists a default status stands in.
void Session::logEvent(const std::string& kind, const std::string& extra) {
    const PlaybackStatus s = playback_ ? playback_->status() : PlaybackStatus{};
    std::string line = "{\"event\":" + jsonString(kind) + ",\"track\":" + num(s.track + 1) +
                       counters("", s) + ",\"parked\":" + (s.parked || !s.running ? "true" : "false") +
                       extra + "}";
    trace_.line(line);
}

// Records a failed expectation without ending the session, so later commands still run and run
// returns 1. Throw Fatal instead where going on makes no sense.
void Session::failCheck(const Command& c, const std::string& what) {
    ++failures_;
    // An open progress bar has to be ended first, or the failure text would land in the middle of
    // it.
    endBarLine();
    std::fprintf(stderr, "FAIL line %d (%s): %s\n", c.line, c.name.c_str(), what.c_str());
    std::fflush(stderr);
    logEvent("failure", ",\"line\":" + num(c.line) + ",\"what\":" + jsonString(what));
}

// Brings everything up in dependency order: sources, trace, main window, plug-in, playback, and
// last the plug-in's init. Any step may throw Fatal; run then calls shutdown only if host_ was
// already set.
void Session::start() {
    std::vector<std::unique_ptr<AudioSource>> sources;
    // Opening the sources first means an unreadable track ends the session before a window exists
    // or the plug-in is loaded. sources[i] belongs to playlist[i], which the loop below relies on.
    for (const TrackSpec& t : script_.playlist) {
        try {
            sources.push_back(openSource(t));
        } catch (const std::exception& e) {
            throw Fatal(std::string("track \"") + t.title + "\": " + e.what());
        }
    }
    trace_.open(options_.tracePath, options_.tapPath);
    mainWindow_ = createHostWindow(
        this, script_.playlist.empty() ? std::string("Winamp") : trackTitle(0), kMainX, kMainY);
    // Has to come before the sources are moved into Playback, since the vector is no longer usable
    // here afterwards.
    for (std::size_t i = 0; i < script_.playlist.size(); ++i) {
        const PcmFormat& f = sources[i]->format();
        trace_.event("track", {{"track", num(i + 1)},
                               {"title", jsonString(script_.playlist[i].title)},
                               {"rate", num(f.sampleRate)},
                               {"bits", num(f.bitsPerSample)},
                               {"channels", num(f.channels)},
                               {"frames", num(sources[i]->totalFrames())},
                               {"path", jsonString(script_.playlist[i].path)}});
    }
    // The text is read back from the window, so the trace holds what the window really shows and
    // not what was asked for.
    trace_.event("title", {{"text", jsonString(windowText(mainWindow_))}});

    try {
        host_ = std::make_unique<PluginHost>(options_.pluginPath);
    } catch (const HostError& e) {
        throw Fatal(e.what());
    }
    if (options_.verbose) std::printf("plug-in: %s\n", host_->description());
    delivery_ = std::make_unique<CheckedDelivery>(*host_);
    Playback::Options po;
    po.blockFrames = options_.blockFrames;
    po.fast = options_.fast;
    HWND window = mainWindow_;
    // Created before init so that the init event already carries a real playback status. Nothing
    // plays until a play command calls play().
    playback_ = std::make_unique<Playback>(
        std::move(sources), po,
        [this](unsigned char* samples, const BlockInfo& info) {
            // A frame holds one sample for every channel: at 4 bytes a frame, 576 frames make 2304
            // bytes.
            const std::size_t bytes = info.frames * info.format.frameBytes();
            // Traced before delivery, because the plug-in gets the same writable buffer and may
            // change the samples in place.
            trace_.block(info, samples, bytes);
            delivery_->deliver(samples, bytes, 4096, static_cast<int>(info.frames),
                               info.format.bitsPerSample, info.format.channels,
                               static_cast<int>(info.format.sampleRate), info.index);
        },
        [window](int) { PostMessageA(window, dsp::kTrackEndMessage, 0, 0); });

    // By now the main window and its title exist, so the plug-in can look at both during init.
    const int result = host_->init(mainWindow_);
    logEvent("init", ",\"result\":" + std::to_string(result));
    if (result != 0) throw Fatal("init returned " + std::to_string(result));
    // Gives the messages that init left in the queue a chance to be handled before the first
    // command.
    pumpFor(50);
}

// Returns 0 when all checks passed, 1 when some failed and 2 when the session could not be carried
// through. A quit command only leaves the loop, so it gets the same orderly shutdown as the end of
// the script.
int Session::run() {
    try {
        start();
        for (const Command& c : script_.commands) {
            if (c.op == Op::Quit) break;
            execute(c);
            // A playback error does not arrive as an exception; it shows only in the status.
            // Looking after each command stops the script near the cause and not at some later
            // timeout.
            const PlaybackStatus s = playback_->status();
            if (!s.error.empty()) throw Fatal("playback stopped: " + s.error);
        }
        shutdown();
    } catch (const Fatal& e) {
        std::fprintf(stderr, "FAIL: %s\n", e.what());
        std::fflush(stderr);
        logEvent("fatal", ",\"what\":" + jsonString(e.what()));
        try {
            // Without host_ there is no plug-in to quit, and the destructor disposes of the rest.
            // The shutdown can itself time out, hence the inner handler; the result stays 2 either
            // way.
            if (host_) shutdown();
        } catch (const Fatal& again) {
            std::fprintf(stderr, "FAIL: %s\n", again.what());
        }
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAIL: %s\n", e.what());
        return 2;
    }
    // Still possible after shutdown, which stops the playback but keeps the object. Forced, so
    // that the last position is shown even if a bar was drawn less than 250 ms ago.
    if (options_.progress == Progress::Events) {
        showProgress(true);
        endBarLine();
    }
    if (options_.progress == Progress::Lines && playback_) reportTrackLeft(playback_->status());
    if (failures_) std::fprintf(stderr, "%d check(s) failed\n", failures_);
    return failures_ ? 1 : 0;
}

// Ends playback first, then the plug-in, then the window, and checks on the way that the plug-in
// cleaned up after itself. Problems found here are counted as failures and do not throw, so the
// remaining steps still run; only the wait for the audio thread can throw.
void Session::shutdown() {
    if (playback_) {
        playback_->requestStop(false);
        // Messages are pumped during this wait, unlike in stopPlayback, so a plug-in whose audio
        // side waits for the user-interface thread can finish its block.
        pumpUntil([&] { return !playback_->status().running; }, kSettleTimeoutMs,
                  "the audio thread to end");
        const std::string error = playback_->status().error;
        if (!error.empty()) {
            ++failures_;
            std::fprintf(stderr, "FAIL: playback: %s\n", error.c_str());
        }
    }
    if (!host_) return;
    // The handle has to be fetched before quit: afterwards it is used to ask whether that very
    // window survived.
    HWND control = controlWindow_ && IsWindow(controlWindow_)
                       ? controlWindow_
                       : findOwnedWindow(mainWindow_, kControlCaption);
    host_->quit();
    logEvent("quit");
    // Lets messages still queued by the plug-in's cleanup run before its result is judged.
    pumpPending(nullptr);
    if (control && IsWindow(control)) {
        ++failures_;
        std::fprintf(stderr, "FAIL: the control window is still there after quit\n");
    }
    // Looked at while the plug-in is still loaded. A window procedure left pointing into it would
    // be called after the unload, at the latest by DestroyWindow below.
    const WNDPROC now = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mainWindow_, GWLP_WNDPROC));
    if (now != hostWindowProcedure()) {
        ++failures_;
        std::fprintf(stderr, "FAIL: after quit the main window's procedure is not its own\n");
    }
    host_->unload();
    host_.reset();
    DestroyWindow(mainWindow_);
    mainWindow_ = nullptr;
}

// ---- waiting on the user-interface thread -------------------------------------------------

void Session::pumpFor(int ms) {
    // The steady clock keeps the wait right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Comes before the time check, so even a wait of 0 ms handles the pending messages once.
        pumpPending(controlWindow_);
        showProgress(false);
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Wakes on a message, or after 20 ms at most so that progress keeps moving. Without
        // messages, 50 ms are waited as about 20, 20 and 10.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 20 ? left : 20),
                                  QS_ALLINPUT);
    }
}

// Waits for a condition while keeping the window alive. `done` runs on this thread, after the
// pending messages, and may therefore depend on what their handlers did. A timeout throws Fatal
// and so ends the script.
template <class Pred>
void Session::pumpUntil(Pred done, int timeoutMs, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pumpPending(controlWindow_);
        showProgress(false);
        // Tested before the deadline, so a condition that came true in the last round still counts
        // as met.
        if (done()) return;
        if (std::chrono::steady_clock::now() >= end)
            throw Fatal("timed out after " + std::to_string(timeoutMs) + " ms waiting for " + what);
        // The condition can change without any message being sent, so it is polled at least about
        // every 5 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Like pumpUntil, for as long as playback goes on: it fails once no block has been played for
// kStallTimeoutMs.
template <class Pred>
void Session::pumpWhilePlaying(Pred done, const std::string& what) {
    // The limit applies to standstill and not to the total time: each change of blocksDone starts
    // the 60 s again, so a track of an hour passes while a playback stuck for a minute fails.
    std::uint64_t blocks = playback_->status().blocksDone;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        pumpPending(controlWindow_);
        showProgress(false);
        if (done()) return;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t played = playback_->status().blocksDone;
        if (played != blocks) {
            blocks = played;
            last = now;
        } else if (now - last >= std::chrono::milliseconds(kStallTimeoutMs)) {
            throw Fatal("no block played for " + std::to_string(kStallTimeoutMs / 1000) +
                        " s while waiting for " + what);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Called in every round of the pump loops, so it must return quickly when there is nothing new to
// show. `force` affects only Progress::Events.
void Session::showProgress(bool force) {
    if (options_.progress == Progress::Lines && playback_) {
        reportTrackPlaying(playback_->status());
        return;
    }
    if (options_.progress != Progress::Events || !playback_) return;
    const auto now = std::chrono::steady_clock::now();
    const PlaybackStatus s = playback_->status();
    const int track = s.track;
    // At most about four updates a second for one track. A change of track is shown at once, and
    // so is the first bar, because barTrack_ is -1 while no bar is open.
    if (!force && track == barTrack_ && now - lastProgress_ < std::chrono::milliseconds(250))
        return;
    lastProgress_ = now;
    if (barTrack_ != track) endBarLine();
    // A track index equal to the track count means the playlist has been played through. No bar
    // can be drawn for it, and finishedShown_ keeps the message from appearing in every later
    // round.
    if (track >= playback_->trackCount()) {
        if (!finishedShown_) std::printf("  playlist finished\n");
        finishedShown_ = true;
        std::fflush(stdout);
        return;
    }
    drawBar(s);
}

// Progress::Events: the state of the track in `s`, as one line for the program that draws the
// bar (scripts/demo-check.py --draw-progress), which knows the terminal:
//   progress TRACK COUNT POSITION FRAMES RATE TITLE
// (the track counted from 1, the position and the track's length in frames, the rate in Hz, 0
// when not known yet; the title is the rest of the line, in UTF-8).
void Session::drawBar(const PlaybackStatus& s) {
    if (s.track < 0 || s.track >= playback_->trackCount()) return;
    // Marks a bar as open, which is what makes endBarLine print its end line.
    barTrack_ = s.track;
    std::printf("progress %d %d %llu %llu %u %s\n", s.track + 1, playback_->trackCount(),
                static_cast<unsigned long long>(s.position),
                static_cast<unsigned long long>(s.trackFrames),
                static_cast<unsigned>(s.format.sampleRate), script_.playlist[s.track].title.c_str());
    std::fflush(stdout);
}

// Ends the bar drawn last, if there is one: the drawing program ends its line.
void Session::endBarLine() {
    if (options_.progress != Progress::Events || barTrack_ < 0) return;
    std::printf("progress-end\n");
    std::fflush(stdout);
    barTrack_ = -1;
}

// Progress::Lines: the line of a track, once, when the player leaves it (or the session ends in
// it). A track left before any of it was played gets none.
void Session::reportTrackLeft(const PlaybackStatus& s) {
    if (options_.progress != Progress::Lines) return;
    // reportedTrack_ keeps run from printing the line again when the session ends in a track
    // already reported by advance.
    if (s.track < 0 || s.track >= playback_->trackCount() || s.track == reportedTrack_ ||
        s.position == 0)
        return;
    reportedTrack_ = s.track;
    // Restarts the interval for reportTrackPlaying, so the next track's first line does not follow
    // right behind this one.
    lastLine_ = std::chrono::steady_clock::now();
    const int count = playback_->trackCount();
    const char* title = script_.playlist[s.track].title.c_str();
    const double rate = s.format.sampleRate;
    // At 44100 Hz, position 441000 of 882000 gives "10.0 of 20.0 s  stopped", while position
    // 882000 gives "20.0 s  done". The rate is tested because it can still be 0.
    if (s.position >= s.trackFrames)
        std::printf("  %d/%d  %s  %.1f s  done\n", s.track + 1, count, title,
                    rate > 0 ? s.trackFrames / rate : 0.0);
    else
        std::printf("  %d/%d  %s  %.1f of %.1f s  stopped\n", s.track + 1, count, title,
                    rate > 0 ? s.position / rate : 0.0, rate > 0 ? s.trackFrames / rate : 0.0);
    std::fflush(stdout);
}

// Progress::Lines: while a track plays, a line every kLineIntervalMs, so that a log shows a long
// track's progress. The first comes that long after the track's line would have begun.
void Session::reportTrackPlaying(const PlaybackStatus& s) {
    const auto now = std::chrono::steady_clock::now();
    // A default time point means that no interval has begun yet; the first call only starts it.
    if (lastLine_ == std::chrono::steady_clock::time_point{}) lastLine_ = now;
    if (now - lastLine_ < std::chrono::milliseconds(kLineIntervalMs)) return;
    // Set before the checks below: when there is nothing to print at this moment, the turn is
    // skipped and the next one comes a full interval later.
    lastLine_ = now;
    if (s.track < 0 || s.track >= playback_->trackCount() || s.position == 0 ||
        s.position >= s.trackFrames || s.format.sampleRate == 0)
        return;
    const double rate = s.format.sampleRate;
    std::printf("  %d/%d  %s  %.1f of %.1f s\n", s.track + 1, playback_->trackCount(),
                script_.playlist[s.track].title.c_str(), s.position / rate, s.trackFrames / rate);
    std::fflush(stdout);
}

// ---- the player's own commands ------------------------------------------------------------

void Session::onNextTrack(WPARAM wParam) {
    // Logged before the switch, so the event still shows the track and block counts at which the
    // command arrived.
    logEvent("next-received", ",\"wparam\":" + num(wParam));
    advance("next");
}

void Session::onTrackEnd() {
    logEvent("end-received");
    advance("end");
}

// Moves the player to the following track, for a next command as well as for a track's end. It
// pumps messages while it waits, so other window messages can be handled before it returns.
void Session::advance(const char* reason) {
    if (!playback_) return;
    // From here until the release at the end playback stays held at a block boundary, so no block
    // falls between the old track and the new title.
    playback_->holdForSwitch(true);
    pumpUntil([&] {
        const PlaybackStatus s = playback_->status();
        return s.parked || !s.running;
    }, kSettleTimeoutMs, "the audio thread to reach a block boundary");
    // Read once the audio thread is parked, so the position is final. The reports for the old
    // track must use this copy, because advanceTo changes the status.
    const PlaybackStatus left = playback_->status();
    reportTrackLeft(left);
    // The bar of the track left ends where the track was left: at its end when it played out.
    if (options_.progress == Progress::Events && left.track >= 0 && left.track < playback_->trackCount()) {
        drawBar(left);
        endBarLine();
    }
    const int next = left.track + 1;
    playback_->advanceTo(next);
    if (options_.progress == Progress::Lines && next == playback_->trackCount()) {
        std::printf("  playlist finished\n");
        std::fflush(stdout);
    }
    // After the last track the title stays as it is. With three tracks, leaving index 2 gives next
    // = 3, which names no playlist entry and must not reach trackTitle.
    if (next < playback_->trackCount()) {
        setWindowText(mainWindow_, trackTitle(next));
        trace_.event("title", {{"text", jsonString(windowText(mainWindow_))}});
    }
    // Logged after the switch but before the release, so the event names the new track while its
    // first block has not been let through.
    logEvent("advance", std::string(",\"reason\":") + jsonString(reason));
    playback_->holdForSwitch(false);
}

// ---- the plug-in's window ------------------------------------------------------------------

HWND Session::controlWindow() {
    // The cached handle is checked on each use, so a control window that was closed and created
    // again is found anew.
    if (!controlWindow_ || !IsWindow(controlWindow_))
        controlWindow_ = findOwnedWindow(mainWindow_, kControlCaption);
    if (!controlWindow_)
        throw Fatal("no control window: no top-level window owned by the main window has a "
                    "caption starting with \"Quelltap\"");
    return controlWindow_;
}

HWND Session::control(int id) {
    HWND item = GetDlgItem(controlWindow(), id);
    if (!item) throw Fatal("the control window has no control " + std::to_string(id));
    return item;
}

// Clicks a button the way a user can: BM_CLICK alone would not tell whether the button was
// enabled, so that is checked first and counts as a failure.
void Session::press(const Command& c, int id, const char* label) {
    HWND button = control(id);
    if (!IsWindowEnabled(button)) {
        failCheck(c, std::string(label) + " is disabled: a user could not press it");
        return;
    }
    // SendMessageA returns only after the click has been handled, so the two snapshots bracket its
    // effect. If blocksStarted is 12 in both, no block began during the click.
    const PlaybackStatus before = playback_->status();
    SendMessageA(button, BM_CLICK, 0, 0);
    const PlaybackStatus after = playback_->status();
    logEvent(c.name, counters("Before", before) + counters("After", after) + parkedBefore(before));
}

// The plug-in's configure shows a modal box and does not return until it is closed, so a second
// thread has to find the box, read it and press OK while this one is inside the call.
void Session::configure(const Command& c) {
    struct Seen {
        std::atomic<bool> stop{false};
        HWND box = nullptr;
        HWND owner = nullptr;
        std::string text;
    } seen;
    const DWORD process = GetCurrentProcessId();
    const int closeMs = options_.configureCloseMs;
    std::thread closer([&seen, process, closeMs] {
        // Looks up to 500 times with 10 ms between, about 5 s, and gives up earlier once configure
        // has returned.
        for (int i = 0; i < 500 && !seen.stop; ++i) {
            HWND box = FindWindowA("#32770", kAboutCaption);
            DWORD owner = 0;
            // FindWindowA searches the whole desktop, so a box with the same caption in another
            // process has to be ruled out.
            if (box) GetWindowThreadProcessId(box, &owner);
            if (box && owner == process && IsWindowVisible(box)) {
                seen.owner = GetWindow(box, GW_OWNER);
                char text[2048] = "";
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
                seen.text = text;
                Sleep(closeMs);
                // Being set marks the box as found; configure takes a null here as "no box was
                // shown".
                seen.box = box;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(10);
        }
    });
    host_->configure();
    seen.stop = true;
    // The fields of `seen` other than `stop` are plain variables. They may be read only after the
    // join, which also keeps `seen` alive as long as the thread uses it.
    closer.join();
    logEvent("configure", ",\"text\":" + jsonString(seen.text));
    if (!seen.box) {
        failCheck(c, "configure showed no \"Configuration/About\" box");
        return;
    }
    if (seen.owner != mainWindow_) failCheck(c, "the about box is not owned by the main window");
    if (options_.verbose) std::printf("about box:\n%s\n", seen.text.c_str());
}

void Session::stopPlayback(const Command& c) {
    logEvent("stop-playback");
    if (!playback_->status().running) return;
    // As a player stops: the audio thread plays out the block it is at, and the user-interface
    // thread waits for it to end without handling any message meanwhile.
    playback_->requestStop(true);
    // Blocks this thread without pumping, which is the point of the command: a plug-in whose audio
    // side waits for the user-interface thread cannot finish and is found out by the timeout.
    if (playback_->waitStopped(std::chrono::milliseconds(options_.stopTimeoutMs))) return;
    failCheck(c, "the audio thread did not end within " + std::to_string(options_.stopTimeoutMs) +
                     " ms while the user-interface thread waited for it: it is blocked, most "
                     "likely inside modifySamples waiting for the user-interface thread");
    // Let it go on, so that the session can still end in order.
    pumpUntil([&] { return !playback_->status().running; }, kSettleTimeoutMs,
              "the blocked audio thread to end once messages flowed again");
}

// ---- the script's commands: one handler each --------------------------------------------

void Session::execute(const Command& c) {
    using Handler = void (Session::*)(const Command&);
    // A new Op needs a row here, or execute throws Fatal for it. Next and NextAccelerator share a
    // handler that tells them apart by c.op.
    static const struct { Op op; Handler handler; } kHandlers[] = {
        {Op::Play, &Session::onPlay},
        {Op::Pause, &Session::onPause},
        {Op::Next, &Session::onNext},
        {Op::NextAccelerator, &Session::onNext},
        {Op::EndTrack, &Session::onEndTrack},
        {Op::WaitTrackEnd, &Session::onWaitTrackEnd},
        {Op::WaitEnd, &Session::onWaitEnd},
        {Op::StopPlayback, &Session::stopPlayback},
        {Op::Title, &Session::onTitle},
        {Op::Record, &Session::onRecord},
        {Op::Stop, &Session::onStop},
        {Op::Auto, &Session::onAuto},
        {Op::Folder, &Session::onFolder},
        {Op::Configure, &Session::configure},
        {Op::Wait, &Session::onWait},
        {Op::WaitBlocks, &Session::onWaitBlocks},
        {Op::ExpectText, &Session::onExpectText},
        {Op::ExpectCaption, &Session::onExpectCaption},
        {Op::ExpectCaptionPrefix, &Session::onExpectCaptionPrefix},
        {Op::ExpectEnabled, &Session::onExpectEnabled},
        {Op::ExpectChecked, &Session::onExpectChecked},
        {Op::ExpectTitle, &Session::onExpectTitle},
        {Op::ExpectTrack, &Session::onExpectTrack},
        {Op::ReportWindow, &Session::onReportWindow},
        {Op::WaitFile, &Session::onWaitFile},
    };
    if (c.op == Op::Quit) return;  // the session ends there (run)
    for (const auto& h : kHandlers) {
        if (h.op == c.op) {
            (this->*h.handler)(c);
            return;
        }
    }
    throw Fatal("line " + num(c.line) + ": " + c.name + ": no handler for this command");
}

// Guards the waiting commands: their conditions also end when playback is not running, so without
// this a wait before play would succeed at once.
void Session::needPlayback(const Command& c) {
    if (!playback_->status().running)
        throw Fatal("line " + num(c.line) + ": " + c.name + ": nothing is playing");
}

void Session::expectEqual(const Command& c, const std::string& what, const std::string& got,
                          const std::string& want) {
    if (got != want) failCheck(c, what + " is \"" + got + "\", expected \"" + want + "\"");
}

void Session::onPlay(const Command&) {
    if (script_.playlist.empty()) throw Fatal("play: the playlist is empty");
    playback_->play();
    logEvent("play");
}

void Session::onPause(const Command& c) {
    needPlayback(c);
    playback_->pause();
    // Waits until the audio thread is really parked, so that the commands after a pause act
    // between two blocks.
    pumpUntil([&] { const PlaybackStatus s = playback_->status(); return s.parked || !s.running; },
              kSettleTimeoutMs, "playback to pause");
    logEvent("pause");
}

// next sends the player's next-track command; next-accelerator the same as the accelerator key
// sends it (1 in the high word).
void Session::onNext(const Command& c) {
    const WPARAM command = c.op == Op::Next ? dsp::kNextTrackCommand
                                            : MAKEWPARAM(dsp::kNextTrackCommand, 1);
    // Logged before sending, because the send returns only when the command has been handled,
    // including any track change made on the way.
    logEvent("next-sent", ",\"wparam\":" + num(command) + parkedBefore(playback_->status()));
    SendMessageA(mainWindow_, WM_COMMAND, command, 0);
}

void Session::onEndTrack(const Command& c) {
    needPlayback(c);
    const int before = playback_->status().track;
    playback_->endTrack();
    // The change of track is made by advance, from the track-end message handled inside this pump,
    // so the wait must not block. After the last track the index still changes, to the track
    // count.
    pumpUntil([&] { const PlaybackStatus s = playback_->status();
                    return s.track != before || !s.running; },
              kSettleTimeoutMs, "the player to move on after the track's end");
}

void Session::onWaitTrackEnd(const Command& c) {
    needPlayback(c);
    const PlaybackStatus s = playback_->status();
    // Makes playback park at the track's end, so the script can act there before the player moves
    // on. The hold is taken off below once the wait is over.
    playback_->setHoldAtEnd(true);
    pumpWhilePlaying([&] { const PlaybackStatus t = playback_->status();
                           return (t.parked && t.atTrackEnd) || !t.running || t.track != s.track; },
                     "the track to play to its end");
    playback_->setHoldAtEnd(false);
    logEvent("track-end-held");
}

void Session::onWaitEnd(const Command& c) {
    needPlayback(c);
    pumpWhilePlaying([&] { const PlaybackStatus s = playback_->status(); return s.finished || !s.running; },
                     "the playlist to finish");
    logEvent("playlist-end");
}

void Session::onTitle(const Command& c) {
    setWindowText(mainWindow_, c.text[0]);
    trace_.event("title", {{"text", jsonString(windowText(mainWindow_))}});
}

void Session::onRecord(const Command& c) { press(c, IDC_RECORD, "Record"); }

void Session::onStop(const Command& c) { press(c, IDC_STOP, "Stop"); }

void Session::onAuto(const Command& c) {
    HWND box = control(IDC_AUTOMATIC_MODE);
    // BM_SETCHECK changes the box without notifying its parent, so the click notification is sent
    // by hand. The state is set first, because a handler may read it from the box.
    SendMessageA(box, BM_SETCHECK, c.number[0] ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(controlWindow(), WM_COMMAND, MAKEWPARAM(IDC_AUTOMATIC_MODE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(box));
    logEvent(c.number[0] ? "auto-on" : "auto-off");
}

void Session::onFolder(const Command& c) {
    setWindowText(control(IDC_FOLDER), c.text[0]);
    logEvent("folder", ",\"text\":" + jsonString(c.text[0]));
}

void Session::onWait(const Command& c) { pumpFor(static_cast<int>(c.number[0])); }

void Session::onWaitBlocks(const Command& c) {
    needPlayback(c);
    // With 120 blocks done and 30 asked for, the target is 150. The end of playback also ends the
    // wait, so the count is checked again below; a playlist that finishes exactly at 150 passes.
    const std::uint64_t target = playback_->status().blocksDone + c.number[0];
    pumpWhilePlaying([&] { const PlaybackStatus s = playback_->status();
                           return s.blocksDone >= target || !s.running || s.finished; },
                     num(c.number[0]) + " more blocks");
    if (!playback_->status().error.empty())
        throw Fatal("playback stopped: " + playback_->status().error);
    if (playback_->status().blocksDone < target)
        throw Fatal("line " + num(c.line) + ": playback ended before " + num(c.number[0]) +
                    " more blocks");
}

void Session::onExpectText(const Command& c) {
    // Updates that the plug-in holds back need messages to come through, so this pumps instead of
    // sleeping. The other checks on the control window do the same.
    pumpFor(kSettleMs);
    const int id = static_cast<int>(c.number[0]);
    expectEqual(c, "field " + num(id), windowText(GetDlgItem(controlWindow(), id)), c.text[0]);
}

void Session::onExpectCaption(const Command& c) {
    pumpFor(kSettleMs);
    expectEqual(c, "the control window's caption", windowText(controlWindow()), c.text[0]);
}

void Session::onExpectCaptionPrefix(const Command& c) {
    pumpFor(kSettleMs);
    const std::string caption = windowText(controlWindow());
    // A caption shorter than the prefix compares as different and fails the check without an
    // exception; an empty prefix matches every caption.
    if (caption.compare(0, c.text[0].size(), c.text[0]) != 0)
        failCheck(c, "the caption \"" + caption + "\" does not start with \"" + c.text[0] + "\"");
}

void Session::onExpectEnabled(const Command& c) {
    pumpFor(kSettleMs);
    const bool on = IsWindowEnabled(control(static_cast<int>(c.number[0]))) != 0;
    // number[0] is the control's id and number[1] the wanted state, where any value but 0 means
    // enabled.
    if (on != (c.number[1] != 0))
        failCheck(c, "control " + num(c.number[0]) + " is " + (on ? "enabled" : "disabled"));
}

void Session::onExpectChecked(const Command& c) {
    pumpFor(kSettleMs);
    const bool on = IsDlgButtonChecked(controlWindow(), static_cast<int>(c.number[0])) == BST_CHECKED;
    if (on != (c.number[1] != 0))
        failCheck(c, "control " + num(c.number[0]) + " is " + (on ? "checked" : "not checked"));
}

void Session::onExpectTitle(const Command& c) {
    expectEqual(c, "the main window's title", windowText(mainWindow_), c.text[0]);
}

void Session::onExpectTrack(const Command& c) {
    // Scripts count tracks from 1, the status from 0: index 2 is track 3. Once a playlist of three
    // tracks has finished, the player is at track 4.
    const int track = playback_->status().track + 1;
    if (track != c.number[0])
        failCheck(c, "the player is at track " + num(track) + ", expected " + num(c.number[0]));
}

// The control window's and the main window's rectangles, a line each (left top width height),
// for the demo's picture.
void Session::onReportWindow(const Command& c) {
    RECT control, main;
    GetWindowRect(controlWindow(), &control);
    GetWindowRect(mainWindow_, &main);
    std::ofstream out(c.text[0]);
    // A RECT's right and bottom edges lie just outside the window, so the plain difference is the
    // size: left 100 and right 420 give a width of 320.
    out << control.left << ' ' << control.top << ' ' << control.right - control.left << ' '
        << control.bottom - control.top << '\n'
        << main.left << ' ' << main.top << ' ' << main.right - main.left << ' '
        << main.bottom - main.top << '\n';
    if (!out) throw Fatal("cannot write " + c.text[0]);
}

void Session::onWaitFile(const Command& c) {
    // The time is optional in the script, so number[0] may be read only if it is there.
    const int ms = c.number.empty() ? kWaitFileTimeoutMs : static_cast<int>(c.number[0]);
    // Tests only that the path exists, which a directory satisfies too, and not that its writer
    // has finished. Messages keep flowing meanwhile, and running out of time ends the session.
    pumpUntil([&] { return GetFileAttributesA(c.text[0].c_str()) != INVALID_FILE_ATTRIBUTES; },
              ms, "the file " + c.text[0]);
}

}  // namespace player
