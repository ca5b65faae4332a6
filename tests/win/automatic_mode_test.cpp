// Automatic mode: the hook on the host window that turns the host's next-track command and its
// track-end message into Stop and Record while a recording runs.
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr WPARAM kNextTrack = 40048;
constexpr UINT kTrackEnd = WM_USER + 2;

// Another plug-in subclassing the host window after the hook, as a second procedure in front of
// it that hands every message on to the one it replaced, and puts that one back when it goes.
LONG_PTR theirSaved = 0;
int theirMessages = 0;

LRESULT CALLBACK theirProcedure(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND || message == kTrackEnd) ++theirMessages;
    return CallWindowProcW(reinterpret_cast<WNDPROC>(theirSaved), w, message, wParam, lParam);
}

const LONG_PTR theirs = reinterpret_cast<LONG_PTR>(&theirProcedure);

class AutomaticMode : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ownProc = GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC);
    }
    LONG_PTR currentProc() const { return GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC); }
    // Sends to the host window as the player's own window would get it, on its thread.
    LRESULT sendToHost(UINT message, WPARAM wParam, LPARAM lParam = 0) {
        return SendMessageA(host->hostWindow(), message, wParam, lParam);
    }
    // Their procedure put in front of the hook, and taken out again.
    void subclass() {
        theirMessages = 0;
        theirSaved = SetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC, theirs);
        ASSERT_NE(theirSaved, 0);
    }
    void unsubclass() { SetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC, theirSaved); }
    // After the library is gone: the messages still reach the host's own procedure, once each.
    void messagesStillGoThrough() {
        host->clearReceived();
        sendToHost(WM_COMMAND, kNextTrack);
        sendToHost(kTrackEnd, 1, 2);
        SetWindowTextW(host->hostWindow(), L"after");
        ASSERT_EQ(host->received().size(), 2u);
        EXPECT_EQ(host->received()[1].message, kTrackEnd);
    }
    LONG_PTR ownProc = 0;
};

TEST_F(AutomaticMode, NextTrackSplitsTheRecordingBeforeTheHostHandlesIt) {
    host->start();
    host->setTitle("1. Artist - Song - Winamp");
    host->setAutomaticMode(true);
    EXPECT_NE(currentProc(), ownProc) << "the hook is in front of the host's procedure";

    host->record();
    const std::vector<Block> first = blocks(0, 3), second = blocks(10, 2), third = blocks(20, 4);
    ASSERT_TRUE(host->play(first));

    // What the host's own procedure sees when the command reaches it.
    std::string statusSeen;
    bool recordEnabledSeen = true;
    host->onReceived = [&](const PluginHost::Received&) {
        statusSeen = host->text(kStatusField);
        recordEnabledSeen = host->enabled(kRecordButton);
    };
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(statusSeen, kStopped) << "Stop ran before the host's procedure";
    EXPECT_FALSE(recordEnabledSeen) << "and Record after it";
    host->onReceived = nullptr;

    ASSERT_TRUE(host->play(second));
    sendToHost(kTrackEnd, 0x1234, 0x5678);
    ASSERT_TRUE(host->play(third));
    host->stop();

    // Numbered names in automatic mode, a usable title notwithstanding.
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"00-Track.wav", "01-Track.wav", "02-Track.wav"}));
    EXPECT_EQ(readFile(folder.file("00-Track.wav")), wavBytes(2, 44100, 16, dataOf(first)));
    EXPECT_EQ(readFile(folder.file("01-Track.wav")), wavBytes(2, 44100, 16, dataOf(second)));
    EXPECT_EQ(readFile(folder.file("02-Track.wav")), wavBytes(2, 44100, 16, dataOf(third)));

    const std::vector<PluginHost::Received>& got = host->received();
    ASSERT_EQ(got.size(), 2u) << "each message reaches the host's procedure once";
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(got[0].wParam, kNextTrack);
    EXPECT_EQ(got[1].message, kTrackEnd);
    EXPECT_EQ(got[1].wParam, 0x1234u);
    EXPECT_EQ(got[1].lParam, 0x5678);
}

// Which messages split, in which state. A split shows at once as the stopped status.
struct SplitCase {
    const char* label;
    enum { Idle, Armed, Recording } state;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool splits;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class AutomaticModeSplit : public AutomaticMode, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(AutomaticModeSplit, SplitsOnlyOnTrackChangesWhileRecording) {
    const SplitCase& c = GetParam();
    host->start();
    host->setTitle("");
    host->setAutomaticMode(true);
    if (c.state != SplitCase::Idle) host->record();
    if (c.state == SplitCase::Recording) {
        ASSERT_TRUE(host->play(block(0)));
    }
    const std::string statusBefore = host->text(kStatusField);
    const bool recordEnabledBefore = host->enabled(kRecordButton);

    sendToHost(c.message, c.wParam, c.lParam);
    EXPECT_EQ(host->text(kStatusField) == kStopped && statusBefore != kStopped, c.splits)
        << "status " << host->text(kStatusField);
    EXPECT_EQ(host->enabled(kRecordButton), recordEnabledBefore) << "the buttons show the state";

    ASSERT_TRUE(host->play(block(1)));
    host->stop();
    std::vector<std::string> files;
    if (c.state != SplitCase::Idle) files.push_back("00-Track.wav");
    if (c.splits) files.push_back("01-Track.wav");
    EXPECT_EQ(folder.names(), files);
    if (c.state == SplitCase::Recording && !c.splits) {
        EXPECT_EQ(readFile(folder.file("00-Track.wav")).size(), 44u + 2 * 576 * 4);
    }

    ASSERT_EQ(host->received().size(), 1u) << "the host's procedure gets the message once";
    EXPECT_EQ(host->received()[0].message, c.message);
    EXPECT_EQ(host->received()[0].wParam, c.wParam);
    EXPECT_EQ(host->received()[0].lParam, c.lParam);
}

INSTANTIATE_TEST_SUITE_P(
    AutomaticMode, AutomaticModeSplit,
    ::testing::Values(
        SplitCase{"NextTrackWhileRecording", SplitCase::Recording, WM_COMMAND, kNextTrack, 0, true},
        SplitCase{"NextTrackWithControlWhileRecording", SplitCase::Recording, WM_COMMAND,
                  kNextTrack, 0x4242, true},
        SplitCase{"TrackEndWhileRecording", SplitCase::Recording, kTrackEnd, 7, 9, true},
        SplitCase{"AcceleratorNextTrackWhileRecording", SplitCase::Recording, WM_COMMAND,
                  MAKEWPARAM(kNextTrack, 1), 0, false},
        SplitCase{"OtherCommandWhileRecording", SplitCase::Recording, WM_COMMAND, 40047, 0, false},
        SplitCase{"OtherUserMessageWhileRecording", SplitCase::Recording, WM_USER + 1, kNextTrack,
                  0, false},
        SplitCase{"NextTrackWhileArmed", SplitCase::Armed, WM_COMMAND, kNextTrack, 0, false},
        SplitCase{"TrackEndWhileArmed", SplitCase::Armed, kTrackEnd, 0, 0, false},
        SplitCase{"NextTrackWhileIdle", SplitCase::Idle, WM_COMMAND, kNextTrack, 0, false},
        SplitCase{"TrackEndWhileIdle", SplitCase::Idle, kTrackEnd, 0, 0, false}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

TEST_F(AutomaticMode, OffAndOnAgain) {
    host->start();
    host->setTitle("");
    host->setAutomaticMode(true);
    const LONG_PTR hooked = currentProc();
    ASSERT_NE(hooked, ownProc);
    host->setAutomaticMode(false);
    EXPECT_EQ(currentProc(), ownProc) << "off puts the host's own procedure back";

    host->record();
    ASSERT_TRUE(host->play(block(0)));
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_NE(host->text(kStatusField), kStopped) << "no split with the mode off";

    host->setAutomaticMode(true);
    EXPECT_EQ(currentProc(), hooked);
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(host->text(kStatusField), kStopped) << "split with the mode on again";
    ASSERT_TRUE(host->play(block(1)));
    host->stop();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"00-Track.wav", "01-Track.wav"}));
    EXPECT_EQ(host->received().size(), 2u);

    // The command repeated with the box still checked does not put the hook in front of itself.
    host->setAutomaticMode(true);
    host->setAutomaticMode(true);
    host->clearReceived();
    sendToHost(WM_COMMAND, 12345);
    EXPECT_EQ(host->received().size(), 1u);
    host->setAutomaticMode(false);
    EXPECT_EQ(currentProc(), ownProc);
}

TEST_F(AutomaticMode, CheckboxShowsTheModeAtTheNextStart) {
    host->start();
    host->setAutomaticMode(true);
    EXPECT_TRUE(host->checked(kAutomaticCheckbox));
    EXPECT_FALSE(host->enabled(kAutomaticCheckbox)) << "the checkbox stays disabled";
    host->quit();
    host->start();
    EXPECT_FALSE(host->checked(kAutomaticCheckbox)) << "off at every start";
    EXPECT_EQ(currentProc(), ownProc);
    host->setTitle("9. Someone - Named - Winamp");
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    host->stop();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"9. Someone - Named .wav"});
}

// quit puts the host's own procedure back, whether the mode is on or was turned off.
TEST_F(AutomaticMode, QuitPutsTheHostProcedureBack) {
    for (bool offBeforeQuit : {false, true}) {
        SCOPED_TRACE(offBeforeQuit ? "turned off before quit" : "on at quit");
        host->start();
        host->setAutomaticMode(true);
        ASSERT_NE(currentProc(), ownProc);
        host->record();
        ASSERT_TRUE(host->play(block(0)));
        if (offBeforeQuit) host->setAutomaticMode(false);
        host->quit();
        EXPECT_EQ(currentProc(), ownProc);
        host->clearReceived();
        sendToHost(WM_COMMAND, kNextTrack);
        EXPECT_EQ(host->received().size(), 1u);
    }
    // The library can go: nothing of it stays on the host window.
    host->unload();
    host->clearReceived();
    sendToHost(WM_COMMAND, kNextTrack);
    sendToHost(kTrackEnd, 0, 0);
    EXPECT_EQ(host->received().size(), 2u);
}

// How the module lets go of the hook.
enum class LetGo { ModeOff, Quit };

void PrintTo(LetGo how, std::ostream* os) { *os << (how == LetGo::ModeOff ? "ModeOff" : "Quit"); }

class AutomaticModeSubclassed : public AutomaticMode, public ::testing::WithParamInterface<LetGo> {
protected:
    void letGo() {
        if (GetParam() == LetGo::ModeOff) host->setAutomaticMode(false);
        host->quit();
    }
};

// Their procedure stays in front when the hook is let go (mode off, or quit); the hook behind
// it passes everything on, and the library stays loaded, so that when they go and put the
// hook's address back, the messages still get through after the host has freed the library.
TEST_P(AutomaticModeSubclassed, HookBehindAnotherProcedureStaysAsAPassThrough) {
    host->start();
    host->setTitle("");
    host->setAutomaticMode(true);
    const LONG_PTR ours = currentProc();
    ASSERT_NE(ours, ownProc);
    ASSERT_NO_FATAL_FAILURE(subclass());
    EXPECT_EQ(theirSaved, ours);
    host->record();
    ASSERT_TRUE(host->play(block(0)));

    if (GetParam() == LetGo::ModeOff) {
        host->setAutomaticMode(false);
        EXPECT_EQ(currentProc(), theirs) << "their procedure is not cut out of the chain";
        host->clearReceived();
        sendToHost(WM_COMMAND, kNextTrack);
        EXPECT_NE(host->text(kStatusField), kStopped) << "no split with the mode off";
        EXPECT_EQ(theirMessages, 1);
        EXPECT_EQ(host->received().size(), 1u);

        // On again: the hook still in the chain serves again, once, and is not put in front
        // of their procedure a second time.
        host->setAutomaticMode(true);
        EXPECT_EQ(currentProc(), theirs);
        host->clearReceived();
        sendToHost(WM_COMMAND, kNextTrack);
        EXPECT_EQ(host->text(kStatusField), kStopped) << "the split works through their procedure";
        EXPECT_EQ(host->received().size(), 1u) << "each message reaches the host once";
        ASSERT_TRUE(host->play(block(1)));
        host->stop();
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"00-Track.wav", "01-Track.wav"}));
    }
    letGo();
    EXPECT_EQ(currentProc(), theirs) << "their procedure is not cut out of the chain";
    host->clearReceived();
    theirMessages = 0;
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(theirMessages, 1);
    EXPECT_EQ(host->received().size(), 1u);

    unsubclass();
    EXPECT_EQ(currentProc(), ours) << "they put the hook's address back";
    host->unload();
    messagesStillGoThrough();
}

// Their procedure goes first: the hook is then in front again, and letting it go puts the
// host's own procedure back in full.
TEST_P(AutomaticModeSubclassed, HookInFrontAgainIsTakenOutFully) {
    host->start();
    host->setTitle("");
    host->setAutomaticMode(true);
    const LONG_PTR ours = currentProc();
    ASSERT_NO_FATAL_FAILURE(subclass());
    unsubclass();
    ASSERT_EQ(currentProc(), ours);
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(host->text(kStatusField), kStopped) << "the hook splits as before";
    letGo();
    EXPECT_EQ(currentProc(), ownProc);
    EXPECT_TRUE(IsWindowUnicode(host->hostWindow()));
    host->unload();
    messagesStillGoThrough();
    EXPECT_EQ(theirMessages, 0);
}

// A start after a quit that left the hook behind their procedure: the hook in the chain serves
// the new start, once, and is never put in front of their procedure a second time (it would
// then hand the messages on to a chain that leads back to itself).
TEST_F(AutomaticMode, StartAfterQuitTakesOverTheHookLeftInTheChain) {
    host->start();
    host->setTitle("");
    host->setAutomaticMode(true);
    const LONG_PTR ours = currentProc();
    ASSERT_NO_FATAL_FAILURE(subclass());
    host->quit();
    ASSERT_EQ(currentProc(), theirs);

    host->start();
    EXPECT_FALSE(host->checked(kAutomaticCheckbox)) << "off at every start";
    host->clearReceived();
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(host->received().size(), 1u) << "the hook passes everything on with the mode off";
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    host->setAutomaticMode(true);
    EXPECT_EQ(currentProc(), theirs) << "their procedure stays in front";
    host->clearReceived();
    theirMessages = 0;
    sendToHost(WM_COMMAND, kNextTrack);
    EXPECT_EQ(host->text(kStatusField), kStopped) << "the split reaches the new start's recording";
    EXPECT_EQ(host->received().size(), 1u) << "each message reaches the host once";
    EXPECT_EQ(theirMessages, 1);
    ASSERT_TRUE(host->play(block(1)));
    host->stop();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"00-Track.wav", "01-Track.wav"}));

    host->quit();
    EXPECT_EQ(currentProc(), theirs);
    unsubclass();
    EXPECT_EQ(currentProc(), ours);
    host->unload();
    messagesStillGoThrough();
}

INSTANTIATE_TEST_SUITE_P(AutomaticMode, AutomaticModeSubclassed,
                         ::testing::Values(LetGo::ModeOff, LetGo::Quit),
                         [](const ::testing::TestParamInfo<LetGo>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// A host window whose procedure cannot be replaced (one of another process): the mode goes on
// and off without a hook and without harm.
TEST_F(AutomaticMode, HostWindowThatCannotBeHooked) {
    HWND desktop = GetDesktopWindow();
    DWORD desktopProcess = 0;
    GetWindowThreadProcessId(desktop, &desktopProcess);
    if (desktopProcess == GetCurrentProcessId()) GTEST_SKIP() << "the desktop is ours here";
    host->start(desktop);
    host->setTitle("");
    host->setAutomaticMode(true);
    EXPECT_TRUE(host->checked(kAutomaticCheckbox));
    host->record();
    ASSERT_TRUE(host->play(blocks(0, 2)));
    host->setAutomaticMode(false);
    host->setAutomaticMode(true);
    host->stop();
    host->quit();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"00-Track.wav"});
    EXPECT_TRUE(IsWindow(desktop));
}

}  // namespace
}  // namespace quelltap::testing
