// The control window as the user works it: the fields and buttons through a recording, the
// caption marker, the names taken from the host window's title, the posted updates, the
// window's place on the screen and its right-click about box.
#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

using ControlWindow = PluginTest;

// Text the status field shows once a block of the tests' usual format, stereo 44100 Hz 16-bit, has
// been recorded. The comparisons are exact, spaces and dots included.
constexpr char kWaveInfo16[] = "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...";
// Tail of the caption while blocks arrive. Its first three characters are the separator between
// the name and the row of dashes, which is why the marker's second round starts at index 3.
constexpr char kProgress[] = " - -----------------------------------";

// Builds the caption expected with the marker at a given index of kProgress. The star replaces a
// character instead of being inserted, so the caption keeps its length: position 0 overwrites the
// leading space and gives "Quelltap*- ---" and so on. The position must be an index inside
// kProgress; the tests use 0 to 37.
std::string captionWithMarkerAt(int position) {
    std::string marked = kProgress;
    marked[position] = '*';
    return "Quelltap" + marked;
}

// A typical recording: title, Record, blocks, Stop; the file comes out byte for byte.
TEST_F(ControlWindow, TypicalRecordingWritesTheFileByteForByte) {
    host->start();
    host->setTitle("1. Artist - Song - Winamp");
    host->record();
    const std::vector<Block> played = blocks(100, 8);
    ASSERT_TRUE(host->play(played));
    host->stop();
    // The host's suffix is cut from its dash on, so the space before that dash stays in the name:
    // "Song - Winamp" becomes "Song .wav". The listing is asserted first, because reading the file
    // makes sense only if it has this name.
    ASSERT_EQ(folder.names(), std::vector<std::string>{"1. Artist - Song .wav"});
    EXPECT_EQ(readFile(folder.file("1. Artist - Song .wav")),
              wavBytes(2, 44100, 16, dataOf(played)));
}

TEST_F(ControlWindow, FieldsAndButtonsFollowTheRecording) {
    host->start();
    // At start.
    EXPECT_TRUE(host->enabled(kRecordButton));
    EXPECT_FALSE(host->enabled(kStopButton));
    EXPECT_EQ(host->text(kStatusField), kWelcome);
    EXPECT_EQ(host->text(kFolderField), folder.path());
    EXPECT_EQ(host->text(kFileNameField), "");
    EXPECT_FALSE(host->checked(kAutomaticCheckbox));
    // The automatic checkbox starts both unchecked and greyed, so these are two separate
    // conditions.
    EXPECT_FALSE(host->enabled(kAutomaticCheckbox));
    EXPECT_EQ(host->caption(), "Quelltap");

    host->setTitle("2. Artist - First - Winamp");
    host->record();
    // Runs the window's thread through its queued messages, so that an update posted by Record
    // would show up in the checks below.
    host->pump();
    EXPECT_FALSE(host->enabled(kRecordButton));
    EXPECT_TRUE(host->enabled(kStopButton));
    EXPECT_EQ(host->text(kStatusField), kWelcome) << "Record leaves the status alone";
    EXPECT_EQ(host->text(kFileNameField), "");

    // The first block is what creates the file, so the name and the format appear now and not at
    // Record. The fields are read without a pump, which relies on play having let the window's
    // thread show the updates.
    ASSERT_TRUE(host->play(block(1)));
    EXPECT_EQ(host->text(kFileNameField), "2. Artist - First .wav");
    EXPECT_EQ(host->text(kStatusField), kWaveInfo16);
    EXPECT_EQ(host->caption(), "Quelltap") << "the first block leaves the caption alone";

    // The marker starts with the second block of a recording, hence position 0 here and not 1.
    ASSERT_TRUE(host->play(block(2)));
    EXPECT_EQ(host->caption(), captionWithMarkerAt(0));

    host->stop();
    host->pump();
    EXPECT_TRUE(host->enabled(kRecordButton));
    EXPECT_FALSE(host->enabled(kStopButton));
    EXPECT_EQ(host->text(kStatusField), kStopped);
    EXPECT_EQ(host->caption(), "Quelltap");
    EXPECT_EQ(host->text(kFileNameField), "2. Artist - First .wav") << "the last file's name stays";

    // The next Record changes neither field until a block arrives.
    host->setTitle("3. Artist - Second - Winamp");
    host->record();
    host->pump();
    EXPECT_EQ(host->text(kFileNameField), "2. Artist - First .wav");
    EXPECT_EQ(host->text(kStatusField), kStopped);
    ASSERT_TRUE(host->play(block(3)));
    EXPECT_EQ(host->text(kFileNameField), "3. Artist - Second .wav");
    EXPECT_EQ(host->text(kStatusField), kWaveInfo16);
    host->stop();
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"2. Artist - First .wav", "3. Artist - Second .wav"}));
}

// Walks the marker through one full round and into the next. Block 1 shows none, blocks 2 to 39
// show positions 0 to 37, and block 40 goes back to 3, so the separator is crossed once per
// recording.
TEST_F(ControlWindow, CaptionMarkerRunsOverThePositionsAndWrapsToThree) {
    host->start();
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    EXPECT_EQ(host->caption(), "Quelltap");
    std::vector<int> expected;
    for (int p = 0; p <= 37; ++p) expected.push_back(p);
    // Four steps into the second round are enough to tell a wrap to 3 from a wrap to 0 or a marker
    // that stays at the end.
    for (int p = 3; p <= 6; ++p) expected.push_back(p);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(host->play(block(static_cast<unsigned>(i + 1))));
        // Block 0 went in before the loop, so index i belongs to the recording's block i + 2,
        // counted from one: i = 38 is block 40 and expects position 3.
        ASSERT_EQ(host->caption(), captionWithMarkerAt(expected[i])) << "block " << i + 2;
    }
    host->stop();
    EXPECT_EQ(host->caption(), "Quelltap");

    // A new recording starts again at position 0.
    host->record();
    // Two blocks are needed: the first leaves the caption plain and the second puts the marker at
    // 0. Had the position been kept from the recording before, it would be past 6.
    ASSERT_TRUE(host->play(blocks(200, 2)));
    EXPECT_EQ(host->caption(), captionWithMarkerAt(0));
}

TEST_F(ControlWindow, StopBeforeAnyBlockLeavesNoFile) {
    host->start();
    host->record();
    host->stop();
    // The blocks still pass through the module after Stop. Since a file is created by a block and
    // not by Record, an armed recording that got none must leave the folder empty, and these late
    // blocks must not start one.
    ASSERT_TRUE(host->play(blocks(0, 3)));
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(host->text(kStatusField), kStopped);
    EXPECT_EQ(host->caption(), "Quelltap");
}

// Updates are posted by the audio thread and shown when the window's thread gets to them; an
// update of a recording stopped in between is not shown.
TEST_F(ControlWindow, UpdatesOfAStoppedRecordingAreDropped) {
    host->start();
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    ASSERT_EQ(host->text(kStatusField), kWaveInfo16);

    // Blocks whose updates are still queued when Stop is pressed.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    dsp::DspModule* module = host->module();
    std::vector<Block> more = blocks(1, 3);
    // Calls modifySamples directly instead of using play, so that this thread handles no messages
    // meanwhile and the updates stay queued. The lambda refers to more, module and done by
    // reference, so all three have to outlive the thread.
    std::thread audio([&] {
        for (Block& b : more)
            module->modifySamples(module, b.samples.data(), b.frames, b.bitsPerSample, b.channels,
                                  b.sampleRate);
        SetEvent(done);
    });
    // This wait has a limit of 30 seconds, which join does not have. The join must still come
    // before the event's handle is closed and before the blocks go out of scope.
    waitOrDie(done, 30000, "the audio thread");
    audio.join();
    CloseHandle(done);
    EXPECT_EQ(host->caption(), "Quelltap") << "nothing is shown before the window's thread runs";

    host->stop();
    // The queued updates are handled only now, after Stop. Blocks 1 to 3 are the recording's
    // second to fourth, so if their updates were still applied, the caption would end with the
    // marker at position 2 instead of plain.
    host->pump();
    EXPECT_EQ(host->caption(), "Quelltap");
    EXPECT_EQ(host->text(kStatusField), kStopped);
}

// A close request of any kind leaves the window as it is: shown, with the recording going on
// and Stop still there to end it. Only quit takes the window away.
struct CloseRequest {
    const char* label;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool posted;  // as the keyboard's messages come, through the queue
};

// GoogleTest finds this function through the parameter's namespace and prints the label in failure
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const CloseRequest& c, std::ostream* os) { *os << c.label; }

class ControlWindowClose : public PluginTest, public ::testing::WithParamInterface<CloseRequest> {};

TEST_P(ControlWindowClose, LeavesTheWindowAndTheRecordingAsTheyAre) {
    const CloseRequest& c = GetParam();
    host->start();
    host->setTitle("4. Artist - Closed - Winamp");
    host->record();
    const std::vector<Block> played = blocks(40, 4);
    // Two of the four blocks go in before the close request and two after it, so the byte
    // comparison at the end fails if the request ended, restarted or interrupted the recording.
    ASSERT_TRUE(host->play(std::vector<Block>(played.begin(), played.begin() + 2)));
    // The handle is kept because it is needed after quit, to ask whether the window still exists.
    const HWND control = host->controlWindow();
    // A sent message has been handled when SendMessage returns. A posted one waits in the queue
    // until the pump below, passing through the message loop as a real key press does; the default
    // window procedure then turns Alt+F4 into a close command.
    if (c.posted)
        PostMessageA(control, c.message, c.wParam, c.lParam);
    else
        SendMessageA(control, c.message, c.wParam, c.lParam);
    host->pump();
    EXPECT_TRUE(IsWindow(control));
    EXPECT_TRUE(IsWindowVisible(control)) << "the window stays on screen";
    EXPECT_TRUE(host->enabled(kStopButton));
    EXPECT_FALSE(host->enabled(kRecordButton));

    ASSERT_TRUE(host->play(std::vector<Block>(played.begin() + 2, played.end())));
    EXPECT_EQ(host->text(kStatusField), kWaveInfo16) << "the recording went on";
    host->stop();
    EXPECT_EQ(host->text(kStatusField), kStopped);
    EXPECT_TRUE(host->enabled(kRecordButton));
    EXPECT_EQ(readFile(folder.file("4. Artist - Closed .wav")),
              wavBytes(2, 44100, 16, dataOf(played)));
    // One more block after Stop must not open a second file, which shows that the button really
    // ended the recording and did not just change the status text.
    ASSERT_TRUE(host->play(block(50)));
    EXPECT_EQ(folder.names().size(), 1u) << "Stop ended the recording";

    host->quit();
    EXPECT_FALSE(IsWindow(control)) << "quit takes the window away";
}

INSTANTIATE_TEST_SUITE_P(
    ControlWindow, ControlWindowClose,
    ::testing::Values(
        CloseRequest{"CloseMessage", WM_CLOSE, 0, 0, false},
        CloseRequest{"SystemCommandClose", WM_SYSCOMMAND, SC_CLOSE, 0, false},
        CloseRequest{"AltF4", WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(0x203E0001), true}),
    [](const ::testing::TestParamInfo<CloseRequest>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameterized test's name,
        // and each name must be unique in its suite, so labels must keep to that.
        return std::string(info.param.label);
    });

// Commands without a handler change nothing.
TEST_F(ControlWindow, OtherCommandsDoNothing) {
    host->start();
    host->record();
    ASSERT_TRUE(host->play(block(0)));
    // IDOK and IDCANCEL are what Windows dialog handling sends for Enter and Esc, so those keys
    // must neither hide the window nor stop the recording.
    for (int id : {IDOK, IDCANCEL, kStatusField, 1006, kFileNameField}) {
        host->command(id);
        host->pump();
        // Adds the current id to any failure reported in the rest of this pass of the loop.
        SCOPED_TRACE(id);
        EXPECT_TRUE(IsWindowVisible(host->controlWindow()));
        EXPECT_FALSE(host->enabled(kRecordButton));
        EXPECT_TRUE(host->enabled(kStopButton));
        EXPECT_EQ(host->text(kStatusField), kWaveInfo16);
    }
    // The folder field's notifications other than a change save nothing.
    registry::setFolder("D:\\Elsewhere");
    // The registry now holds a folder that differs from the field's text. If a focus notification
    // saved the field, it would overwrite this value and the comparison below would show it.
    host->command(kFolderField, EN_SETFOCUS);
    host->command(kFolderField, EN_KILLFOCUS);
    const registry::Value value = registry::read();
    // The value is compared as raw bytes with its terminating null: "D:\Elsewhere" has 12
    // characters, so a length of 13 takes in the null as well.
    EXPECT_EQ(std::string(value.data.begin(), value.data.end()), std::string("D:\\Elsewhere", 13));
    // Recording goes on after the registry value changed, and the file already open takes the
    // block: the test's folder still holds one file.
    ASSERT_TRUE(host->play(block(1)));
    host->stop();
    EXPECT_EQ(folder.names().size(), 1u) << "the recording went on into the same file";
}

// Names come from the host window's title as the window manager holds it.
struct TitleCase {
    const char* label;
    std::wstring title;
    std::vector<std::string> present;  // files already in the folder
    std::wstring expected;             // the new file's name
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.label; }

class ControlWindowNaming : public PluginTest,
                            public ::testing::WithParamInterface<TitleCase> {};

// Converts the expected name to the ANSI code page, in which the window's text and the folder's
// names are compared. The length of -1 makes the conversion include the terminating null.
// usedDefault is set when a character has no counterpart and the default one takes its place, and
// exact reports that to the caller.
std::string toAnsi(const std::wstring& text, bool* exact) {
    char buffer[1024] = "";
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr,
                        &usedDefault);
    *exact = !usedDefault;
    return buffer;
}

TEST_P(ControlWindowNaming, NamesTheFileFromTheHostTitle) {
    const TitleCase& c = GetParam();
    bool exact = true;
    const std::string expected = toAnsi(c.expected, &exact);
    if (!exact) GTEST_SKIP() << "the ANSI code page cannot hold the title";
    // The names must be taken before recording begins, since the choice of a free name depends on
    // them. With both "12. Artist - Song .wav" and its "01-" form present, the next free one is
    // "02-12. Artist - Song .wav".
    for (const std::string& name : c.present) folder.touch(name);
    host->start();
    host->setTitleW(c.title);
    host->record();
    ASSERT_TRUE(host->play(blocks(0, 2)));
    EXPECT_EQ(host->text(kFileNameField), expected);
    host->stop();
    // The whole listing is compared, so the files that were there must survive beside the new one.
    // Sorting puts the expected list in the order of the folder's listing.
    std::vector<std::string> names = c.present;
    names.push_back(expected);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folder.names(), names);
    // A 44-byte header, then 2 blocks of 576 frames at 4 bytes a frame (two 16-bit channels): 44 +
    // 4608 = 4652 bytes. This also shows that the data went to the new file.
    EXPECT_EQ(readFile(folder.file(expected)).size(), 44u + 2 * 576 * 4);
}

// Titles that leave nothing usable fall back to a numbered Track name, which starts at 00 where a
// real title starts without a number. That covers an empty title, a single character, and dots and
// spaces alone. A title without the host's suffix is used whole, so "Live stream" gets no space
// before ".wav".
INSTANTIATE_TEST_SUITE_P(
    ControlWindow, ControlWindowNaming,
    ::testing::Values(
        TitleCase{"TrackArtistSong", L"12. Artist - Song - Winamp", {}, L"12. Artist - Song .wav"},
        TitleCase{"TakenTwice",
                  L"12. Artist - Song - Winamp",
                  {"12. Artist - Song .wav", "01-12. Artist - Song .wav"},
                  L"02-12. Artist - Song .wav"},
        TitleCase{"EmptyTitle", L"", {}, L"00-Track.wav"},
        TitleCase{"OneCharacter", L"x", {"00-Track.wav"}, L"01-Track.wav"},
        TitleCase{"OnlyTheHostName", L"- Winamp", {}, L"00-Track.wav"},
        TitleCase{"OnlyDotsAndSpaces", L" . . - Winamp", {"00-Track.wav"}, L"01-Track.wav"},
        TitleCase{"NoHostName", L"Live stream", {}, L"Live stream.wav"},
        TitleCase{"AccentedTitle", L"5. Caf\u00e9 - Ol\u00e9 - Winamp", {},
                  L"5. Caf\u00e9 - Ol\u00e9 .wav"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.label); });

// The window sits at the host's top-right corner, moved just enough to lie on the work area.
enum class HostPlace { Middle, AtRightEdge, PastRightEdge, AtBottomEdge, AtBottomRightCorner };

// Also supplies the test names, through PrintToString in the instantiation below, so the strings
// must stay valid as parts of a test name.
void PrintTo(HostPlace p, std::ostream* os) {
    // Indexed by the enumerator's value, so the order must match HostPlace; a new place needs its
    // string at the same position.
    const char* names[] = {"Middle", "AtRightEdge", "PastRightEdge", "AtBottomEdge",
                           "AtBottomRightCorner"};
    *os << names[static_cast<int>(p)];
}

class ControlWindowPlacement : public PluginTest, public ::testing::WithParamInterface<HostPlace> {
protected:
    void SetUp() override {
        // The base set-up comes first, as it provides the host that is replaced at the end of this
        // method.
        PluginTest::SetUp();
        // The primary monitor's area without the taskbar, which can start at a point other than 0,
        // 0; the rectangles below are therefore built from its edges.
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        const LONG w = 160, h = 90;
        // The Middle case: 10 pixels in from the top-left corner, so the control window has room
        // to the right of the host and below its top. The other cases move one or both sides from
        // here.
        RECT r{work.left + 10, work.top + 10, work.left + 10 + w, work.top + 10 + h};
        switch (GetParam()) {
            case HostPlace::Middle: break;
            // The host ends exactly at the edge, which leaves no room beside it, so the control
            // window has to move left by its full width.
            case HostPlace::AtRightEdge: r = {work.right - w, r.top, work.right, r.bottom}; break;
            case HostPlace::PastRightEdge:
                // Half of the host, 80 of its 160 pixels, lies beyond the edge, so its top-right
                // corner is itself off the work area.
                r = {work.right - w / 2, r.top, work.right + w / 2, r.bottom};
                break;
            case HostPlace::AtBottomEdge:
                // The host's top is 30 pixels above the bottom edge and the other 60 of its 90
                // pixels hang below it. Its left side stays put, so this tests the vertical move
                // alone.
                r = {r.left, work.bottom - 30, r.right, work.bottom - 30 + h};
                break;
            case HostPlace::AtBottomRightCorner:
                r = {work.right - w, work.bottom - 30, work.right, work.bottom - 30 + h};
                break;
        }
        hostRect = r;
        // The host window gets its place when it is constructed, and the test calls start on this
        // new host, so the plug-in sees this position from the beginning.
        host = std::make_unique<PluginHost>(r);
    }
    RECT work{};
    RECT hostRect{};
};

TEST_P(ControlWindowPlacement, WindowLiesOnTheWorkArea) {
    host->start();
    RECT actualHost, control;
    // The expectation is computed from where the host window really is, which need not be the
    // rectangle that was asked for.
    GetWindowRect(host->hostWindow(), &actualHost);
    GetWindowRect(host->controlWindow(), &control);
    const LONG width = control.right - control.left, height = control.bottom - control.top;
    // A window larger than the work area could not meet the four bounds below at any position, so
    // the test stops here in that case.
    ASSERT_LE(width, work.right - work.left);
    ASSERT_LE(height, work.bottom - work.top);

    EXPECT_GE(control.left, work.left);
    EXPECT_GE(control.top, work.top);
    EXPECT_LE(control.right, work.right);
    EXPECT_LE(control.bottom, work.bottom);

    // Moved only as far as needed: at the corner where it fits, flush with the edge it would
    // pass otherwise.
    const LONG wantLeft = std::min(actualHost.right, work.right - width);
    // With a work area ending at 1040 and a window 200 high, a host top of 1010 gives min(1010,
    // 840) = 840, flush with the bottom, while a host top of 10 stays 10. No lower limit is
    // needed, as the hosts used here start inside the left and top edges.
    const LONG wantTop = std::min(actualHost.top, work.bottom - height);
    EXPECT_EQ(control.left, wantLeft);
    EXPECT_EQ(control.top, wantTop);
    // Makes sure that the unmoved position is really tested: if the window did not fit beside this
    // host either, the minimum above would quietly expect a moved one.
    if (GetParam() == HostPlace::Middle) {
        EXPECT_EQ(control.left, actualHost.right);
        EXPECT_EQ(control.top, actualHost.top);
    }
}

INSTANTIATE_TEST_SUITE_P(ControlWindow, ControlWindowPlacement,
                         ::testing::Values(HostPlace::Middle, HostPlace::AtRightEdge,
                                           HostPlace::PastRightEdge, HostPlace::AtBottomEdge,
                                           HostPlace::AtBottomRightCorner),
                         [](const ::testing::TestParamInfo<HostPlace>& info) {
                             return ::testing::PrintToString(info.param);
                         });

TEST_F(ControlWindow, RightClickShowsTheAboutBoxOwnedByTheWindow) {
    host->start();
    // The box opened through the module's configure entry is captured first and serves as the
    // reference for the text, so the wording can change without touching this test.
    const MessageBoxSeen fromConfigure = watchMessageBox(
        "Configuration/About", [&] { host->module()->configure(host->module()); });
    const MessageBoxSeen seen = watchMessageBox("Configuration/About", [&] {
        // The point 5, 5 is in client coordinates, so the click lands on the control window itself
        // near its top-left corner.
        SendMessageA(host->controlWindow(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    });
    // Without a box the remaining members describe nothing, so the test ends here.
    ASSERT_TRUE(seen.found);
    // Ownership by the control window keeps the box above it and disables that window while the
    // box is open.
    EXPECT_EQ(seen.owner, host->controlWindow());
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(seen.text, fromConfigure.text) << "the same about text as configure shows";
}

}  // namespace
}  // namespace quelltap::testing
