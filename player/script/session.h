// One run of the stand-in player: the main window, the plug-in, the playlist and its audio
// thread, driven on the user-interface thread by a script of user actions.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/playback.h"
#include "host/host_window.h"
#include "host/plugin_host.h"
#include "script/script.h"
#include "trace.h"

namespace player {

// How the player shows the playlist's progress on standard output.
enum class Progress {
    None,
    Events, // progress lines for a program that draws a bar of them (for a terminal): see
            // Session::drawBar
    Lines,  // one line per track when it is left (for a log or a pipe)
};

struct SessionOptions {
    std::string pluginPath;
    std::uint32_t blockFrames = 576;
    bool fast = false;
    Progress progress = Progress::None;
    bool verbose = false;
    std::string tracePath;
    std::string tapPath;
    int stopTimeoutMs = 10000;       // stop-playback's watchdog
    int configureCloseMs = 300;      // how long the about box stays up
};

class Session : private HostWindowHandler {
public:
    Session(Script script, SessionOptions options);
    ~Session() override;

    // Runs the script. 0: every check passed; 1: a check failed; 2: the session could not run.
    int run();

private:
    struct Fatal : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    void start();
    void execute(const Command& c);
    void shutdown();

    // HostWindowHandler, on the user-interface thread.
    void onNextTrack(WPARAM wParam) override;
    void onTrackEnd() override;
    void advance(const char* reason);

    HWND controlWindow();
    HWND control(int id);
    void press(const Command& c, int id, const char* label);
    // The script's commands (execute's table).
    void onPlay(const Command& c);
    void onPause(const Command& c);
    void onNext(const Command& c);
    void onEndTrack(const Command& c);
    void onWaitTrackEnd(const Command& c);
    void onWaitEnd(const Command& c);
    void onTitle(const Command& c);
    void onRecord(const Command& c);
    void onStop(const Command& c);
    void onAuto(const Command& c);
    void onFolder(const Command& c);
    void onWait(const Command& c);
    void onWaitBlocks(const Command& c);
    void onExpectText(const Command& c);
    void onExpectCaption(const Command& c);
    void onExpectCaptionPrefix(const Command& c);
    void onExpectEnabled(const Command& c);
    void onExpectChecked(const Command& c);
    void onExpectTitle(const Command& c);
    void onExpectTrack(const Command& c);
    void onReportWindow(const Command& c);
    void onWaitFile(const Command& c);
    void needPlayback(const Command& c);
    void expectEqual(const Command& c, const std::string& what, const std::string& got,
                     const std::string& want);
    void configure(const Command& c);
    void stopPlayback(const Command& c);

    void pumpFor(int ms);
    template <class Pred> void pumpUntil(Pred done, int timeoutMs, const std::string& what);
    template <class Pred> void pumpWhilePlaying(Pred done, const std::string& what);
    void showProgress(bool force);
    void drawBar(const PlaybackStatus& s);
    void endBarLine();
    void reportTrackLeft(const PlaybackStatus& s);
    void reportTrackPlaying(const PlaybackStatus& s);
    void failCheck(const Command& c, const std::string& what);
    void logEvent(const std::string& kind, const std::string& extra = {});
    std::string trackTitle(int track) const;

    Script script_;
    SessionOptions options_;
    Trace trace_;
    HWND mainWindow_ = nullptr;
    HWND controlWindow_ = nullptr;
    std::unique_ptr<PluginHost> host_;
    std::unique_ptr<CheckedDelivery> delivery_;
    std::unique_ptr<Playback> playback_;
    int failures_ = 0;
    int barTrack_ = -1;        // the track whose bar is on the current line, if any
    bool finishedShown_ = false;
    int reportedTrack_ = -1;  // the last track Progress::Lines has written a line for
    std::chrono::steady_clock::time_point lastProgress_;
    std::chrono::steady_clock::time_point lastLine_;  // Progress::Lines: the last line written
};

}  // namespace player
