// The plug-in as the host meets it: the export and its records, init, modifySamples, configure,
// quit, and the resources the DLL carries.
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

using PluginEntry = PluginTest;

// Only load() runs here, so these are the records as the DLL hands them out before any init.
TEST_F(PluginEntry, RecordsReadAsTheHostExpects) {
    host->load();
    dsp::DspHeader* header = host->header();
    EXPECT_EQ(header->version, 0x20);
    EXPECT_STREQ(header->description, "Quelltap");

    dsp::DspModule* module = host->module();
    // load() has already asked for module 0 once, so this second call must give the same pointer
    // and not a fresh copy.
    EXPECT_EQ(header->getModule(0), module) << "module 0 is one static record";
    EXPECT_STREQ(module->description, "Quelltap");
    EXPECT_NE(module->configure, nullptr);
    EXPECT_NE(module->init, nullptr);
    EXPECT_NE(module->modifySamples, nullptr);
    EXPECT_NE(module->quit, nullptr);
    EXPECT_EQ(module->userData, nullptr);
}

TEST_F(PluginEntry, OnlyModuleZeroExists) {
    host->load();
    // The negative values catch a check of the upper bound alone, and the two extremes catch
    // arithmetic done on the index before it is checked.
    for (int index : {1, -1, 2, INT_MAX, INT_MIN})
        EXPECT_EQ(host->header()->getModule(index), nullptr) << "index " << index;
}

TEST_F(PluginEntry, InitOpensTheControlWindowOwnedByTheHost) {
    host->start();
    EXPECT_EQ(host->initResult(), 0);
    HWND control = host->controlWindow();
    // start() passes the host window as parentWindow when it gets no other, so that window must
    // turn up as the owner.
    EXPECT_EQ(GetWindow(control, GW_OWNER), host->hostWindow());
    EXPECT_TRUE(IsWindowVisible(control));
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask keeps a
    // window that has only a border from passing.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU) << "the window has no system menu and no close box";
    EXPECT_EQ(host->caption(), "Quelltap");
}

// Message boxes share the class "#32770", so the Record button is what tells the control window
// apart. It returns TRUE even after a match, because the enumeration must go on for a second
// window to be counted.
BOOL CALLBACK countControlWindow(HWND w, LPARAM p) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, kRecordButton) != nullptr)
        ++*reinterpret_cast<int*>(p);
    return TRUE;
}

// EnumThreadWindows sees the windows of one thread only, so this must be called on the thread that
// called init.
int controlWindowsOnThisThread() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countControlWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// A host that calls init again while the module runs changes nothing: no second window, and
// the recording goes on into the same file. After quit, init starts the module anew.
TEST_F(PluginEntry, SecondInitWhileRunningChangesNothing) {
    host->start();
    host->setTitle("6. Artist - Twice - Winamp");
    host->record();
    const std::vector<Block> played = blocks(60, 4);
    // Two blocks go before the second init and two after it. The file is compared with all four,
    // so a restart, a gap or a second file would show.
    ASSERT_TRUE(host->play(std::vector<Block>(played.begin(), played.begin() + 2)));
    const HWND control = host->controlWindow();
    const std::string caption = host->caption();

    // The module is called directly because start() would also look the control window up again,
    // while the checks below have to read the window of the first init.
    EXPECT_EQ(host->module()->init(host->module()), 0);
    host->pump();
    EXPECT_EQ(controlWindowsOnThisThread(), 1) << "no second control window";
    EXPECT_TRUE(IsWindowVisible(control));
    EXPECT_EQ(host->text(kStatusField), "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...");
    EXPECT_EQ(host->caption(), caption);
    EXPECT_TRUE(host->enabled(kStopButton));

    ASSERT_TRUE(host->play(std::vector<Block>(played.begin() + 2, played.end())));
    host->stop();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"6. Artist - Twice .wav"});
    EXPECT_EQ(readFile(folder.file("6. Artist - Twice .wav")),
              wavBytes(2, 44100, 16, dataOf(played)));

    // quit() leaves the DLL loaded, so the start() below runs init in the same instance, and
    // anything the first run left in static data would show in the status text.
    host->quit();
    EXPECT_EQ(controlWindowsOnThisThread(), 0);
    host->start();
    EXPECT_EQ(controlWindowsOnThisThread(), 1) << "init after quit opens the window again";
    EXPECT_EQ(host->text(kStatusField), kWelcome);
}

// The samples come back unchanged with their count, whatever the recorder's state and
// whatever the block's format.
TEST_F(PluginEntry, ModifySamplesHandsEveryBlockBackUnchanged) {
    host->start();
    // In bytes these blocks are 576, 18 (1 frame x 6 channels x 3 bytes), 0, 32768 (4096 x 2 x 4)
    // and an ordinary one. The empty block may reach modifySamples with a null pointer, and its
    // count of 0 must come back as 0.
    const std::vector<Block> odd = {makeBlock(576, 1, 8, 8000, 1), makeBlock(1, 6, 24, 96000, 2),
                                    makeBlock(0, 2, 16, 44100, 3), makeBlock(4096, 2, 32, 48000, 4),
                                    block(5)};
    ASSERT_TRUE(host->play(odd)) << "idle";
    EXPECT_TRUE(folder.names().empty()) << "an idle recorder touches no file";
    host->record();
    // The first block after Record is the one that creates the file, so it is played by itself.
    // The odd blocks then arrive in mid-recording with formats that change from one to the next.
    ASSERT_TRUE(host->play(block(6))) << "armed";
    ASSERT_TRUE(host->play(odd)) << "recording";
    host->stop();
    ASSERT_TRUE(host->play(odd)) << "stopped";
}

TEST_F(PluginEntry, ConfigureShowsTheAboutBoxOwnedByTheHost) {
    host->start();
    // configure does not return until its message box is closed. watchMessageBox therefore calls
    // it on this thread while a second thread finds the box, reads it and presses OK.
    const MessageBoxSeen seen = watchMessageBox(
        "Configuration/About", [&] { host->module()->configure(host->module()); });
    // Without a box the other fields were not filled in, so the test ends here.
    ASSERT_TRUE(seen.found) << "no message box with the caption \"Configuration/About\"";
    EXPECT_EQ(seen.owner, host->hostWindow());
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});

    // "Quelltap" and the maker's notice; the description; "Contact Info : "; then contact
    // lines indented by seven spaces; every line ends in a line feed.
    ASSERT_FALSE(seen.text.empty());
    // getline gives the same lines with or without a final line feed, so the ending has to be
    // checked on the whole text. back() needs the non-empty text asserted above.
    EXPECT_EQ(seen.text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(seen.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three fixed lines and at least one contact line. The indexes 0 to 2 below rely on this.
    ASSERT_GE(lines.size(), 4u) << seen.text;
    // rfind with position 0 can match only at the start, which makes it a "starts with" test.
    EXPECT_EQ(lines[0].rfind("Quelltap", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::strlen("Quelltap")) << "the maker's notice follows the name";
    EXPECT_EQ(lines[1], "DSP plug-in to record audio for offline Listening");
    EXPECT_EQ(lines[2], "Contact Info : ");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("       ", 0), 0u) << lines[i];
        EXPECT_GT(lines[i].size(), 7u);
        EXPECT_NE(lines[i][7], ' ') << "indented by exactly seven spaces: " << lines[i];
    }
}

// A host may show the about box and hand over blocks before init and after quit, and quit a
// module it never started; a start after a quit records again, into a file of its own.
TEST_F(PluginEntry, CallbacksOutsideAStartedModule) {
    ASSERT_NO_FATAL_FAILURE(host->load());
    dsp::DspModule* module = host->module();
    module->parentWindow = host->hostWindow();
    const MessageBoxSeen seen =
        watchMessageBox("Configuration/About", [&] { module->configure(module); });
    EXPECT_TRUE(seen.found) << "the about box before init";
    EXPECT_EQ(seen.owner, host->hostWindow());
    ASSERT_TRUE(host->play(block(0))) << "before init";
    module->quit(module);

    host->setTitle("1. One - First - Winamp");
    host->start();
    host->record();
    ASSERT_TRUE(host->play(block(1)));
    host->quit();
    ASSERT_TRUE(host->play(block(2))) << "after quit";

    host->setTitle("2. Two - Second - Winamp");
    host->start();
    EXPECT_EQ(host->text(kStatusField), kWelcome);
    host->record();
    ASSERT_TRUE(host->play(block(3)));
    host->quit();
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"1. One - First .wav", "2. Two - Second .wav"}));
    EXPECT_EQ(readFile(folder.file("1. One - First .wav")),
              wavBytes(2, 44100, 16, dataOf({block(1)})));
    EXPECT_EQ(readFile(folder.file("2. Two - Second .wav")),
              wavBytes(2, 44100, 16, dataOf({block(3)})));
}

TEST_F(PluginEntry, QuitWhileRecordingLeavesACompleteClosedFile) {
    host->start();
    host->setTitle("3. Someone - Something - Winamp");
    host->record();
    const std::vector<Block> played = blocks(10, 5);
    ASSERT_TRUE(host->play(played));
    HWND control = host->controlWindow();
    // Stop is not pressed first: quit alone has to finish the file, with the sizes in its header
    // matching the data.
    host->quit();
    EXPECT_FALSE(IsWindow(control)) << "quit destroys the control window";

    const std::string path = folder.file("3. Someone - Something .wav");
    // Nobody holds the file any more: it opens without sharing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the file is still open (" << GetLastError() << ")";
    // This handle shares with nobody, so it must be closed before readFile can open the same file.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(readFile(path), wavBytes(2, 44100, 16, dataOf(played)));
}

TEST_F(PluginEntry, QuitWithoutRecordingLeavesNothingBehind) {
    host->start();
    // The value is read after init, so the comparison spans quit alone. The W function matches the
    // Unicode window class; the A function may return a special handle in place of the procedure's
    // address.
    const LONG_PTR hostProc = GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC);
    host->quit();
    EXPECT_EQ(GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC), hostProc);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(PluginEntry, VersionResourceNamesTheProduct) {
    DWORD ignored = 0;
    // The version functions read the file by its path, so this test does not load the DLL through
    // the host.
    const DWORD size = GetFileVersionInfoSizeA(pluginPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(pluginPath().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block "\\" holds the fixed numbers. The pointer leads into info and is valid only
    // as long as that buffer is.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(QUELLTAP_EXPECTED_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    // Each DWORD packs two 16-bit numbers: version 1.2.3 gives 0x00010002 here and 3 in the upper
    // half of dwFileVersionLS. The lower half, a fourth number, is not compared.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS >> 16, patch);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // Looks a string up under the first language and code page that the resource lists. Failures
    // come back as text in brackets, so a failed comparison prints which step went wrong.
    auto value = [&](const char* name) {
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        UINT n = 0;
        if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translation), &n) ||
            n < sizeof *translation)
            return std::string("(no translation)");
        char query[128];
        // The table is named by both numbers in hexadecimal, four digits each: language 0x0409
        // with code page 1252 gives "040904e4".
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s",
                      translation->language, translation->codePage, name);
        char* text = nullptr;
        UINT textLength = 0;
        if (!VerQueryValueA(info.data(), query, reinterpret_cast<void**>(&text), &textLength))
            return std::string("(missing)");
        return std::string(text);
    };
    EXPECT_EQ(value("ProductName"), "Quelltap");
    EXPECT_EQ(value("FileVersion"), QUELLTAP_EXPECTED_VERSION);
    EXPECT_EQ(value("ProductVersion"), QUELLTAP_EXPECTED_VERSION);
    EXPECT_NE(value("FileDescription").find("Quelltap"), std::string::npos);
}

// A control of the open window as a user meets it, in the order the window holds them (which
// is the order Tab moves in).
struct ControlSeen {
    HWND window;
    int id;
    std::string className;
    std::string text;
    DWORD style;
    RECT rect;  // in the control window's client coordinates
};

std::vector<ControlSeen> controlsOf(HWND dialog) {
    std::vector<ControlSeen> seen;
    for (HWND w = GetWindow(dialog, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        ControlSeen c{w, GetDlgCtrlID(w), "", "", static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)),
                      {}};
        char buffer[512] = "";
        GetClassNameA(w, buffer, sizeof buffer);
        c.className = buffer;
        GetWindowTextA(w, buffer, sizeof buffer);
        c.text = buffer;
        GetWindowRect(w, &c.rect);
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&c.rect), 2);
        seen.push_back(c);
    }
    return seen;
}

constexpr int kNoId = -1;  // a label: GetDlgCtrlID gives 0xFFFF or -1

enum class Kind { PushButton, CheckBox, Field, ReadOnlyField, Label };

struct ExpectedControl {
    int id;
    Kind kind;
    std::string text;
    bool enabled, tabStop;
};

bool hasKind(const ControlSeen& c, Kind kind) {
    const bool button = _stricmp(c.className.c_str(), "Button") == 0;
    const bool edit = _stricmp(c.className.c_str(), "Edit") == 0;
    switch (kind) {
        case Kind::PushButton:
            return button && ((c.style & BS_TYPEMASK) == BS_PUSHBUTTON ||
                              (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        case Kind::CheckBox:
            return button && (c.style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        case Kind::Field:
            return edit && !(c.style & ES_READONLY) && !(c.style & ES_MULTILINE);
        case Kind::ReadOnlyField:
            return edit && (c.style & ES_READONLY) && !(c.style & ES_MULTILINE);
        case Kind::Label:
            return _stricmp(c.className.c_str(), "Static") == 0;
    }
    return false;
}

// The opened window holds exactly these controls, in this order, with these texts and states;
// each lies wholly inside the window, and no two overlap.
TEST_F(PluginEntry, ControlWindowShowsItsControls) {
    host->start();
    const HWND dialog = host->controlWindow();
    const ExpectedControl expected[] = {
        {kRecordButton, Kind::PushButton, "Record", true, true},
        {kFolderField, Kind::Field, folder.path(), true, true},
        {kStopButton, Kind::PushButton, "Stop", false, true},
        {kFileNameField, Kind::ReadOnlyField, "", true, false},
        {kStatusField, Kind::ReadOnlyField, kWelcome, true, false},
        {kNoId, Kind::Label, "Wave Info :", true, false},
        {kNoId, Kind::Label, "DestFolder : ", true, false},
        {kAutomaticCheckbox, Kind::CheckBox, "Enable Automatic Mode", false, true},
    };
    const std::vector<ControlSeen> seen = controlsOf(dialog);
    ASSERT_EQ(seen.size(), std::size(expected));

    RECT client;
    ASSERT_TRUE(GetClientRect(dialog, &client));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const ControlSeen& got = seen[i];
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (\"" + want.text + "\", id " +
                     std::to_string(want.id) + ")");
        if (want.id == kNoId) {
            EXPECT_TRUE(got.id == 0xFFFF || got.id == -1) << got.id;
        } else {
            EXPECT_EQ(got.id, want.id);
        }
        EXPECT_TRUE(hasKind(got, want.kind)) << got.className << " " << std::hex << got.style;
        EXPECT_EQ(got.text, want.text);
        EXPECT_TRUE(IsWindowVisible(got.window));
        EXPECT_EQ(IsWindowEnabled(got.window) != FALSE, want.enabled);
        EXPECT_EQ((got.style & WS_TABSTOP) != 0, want.tabStop);

        EXPECT_GT(got.rect.right, got.rect.left);
        EXPECT_GT(got.rect.bottom, got.rect.top);
        EXPECT_TRUE(got.rect.left >= client.left && got.rect.top >= client.top &&
                    got.rect.right <= client.right && got.rect.bottom <= client.bottom)
            << "outside the window: " << got.rect.left << "," << got.rect.top << " "
            << got.rect.right << "," << got.rect.bottom;
        for (std::size_t j = 0; j < i; ++j) {
            RECT overlap;
            EXPECT_FALSE(IntersectRect(&overlap, &got.rect, &seen[j].rect))
                << "overlaps control " << j << " (\"" << expected[j].text << "\")";
        }
    }
    EXPECT_FALSE(host->checked(kAutomaticCheckbox));
}

// Tab moves between the controls that can take it: at first Record and the folder field, while
// recording the folder field and Stop.
TEST_F(PluginEntry, TabMovesBetweenTheControlsThatTakeIt) {
    host->start();
    const HWND dialog = host->controlWindow();
    auto next = [&](int id) {
        return GetDlgCtrlID(GetNextDlgTabItem(dialog, GetDlgItem(dialog, id), FALSE));
    };
    EXPECT_EQ(next(kRecordButton), kFolderField);
    EXPECT_EQ(next(kFolderField), kRecordButton);

    host->record();
    host->pump();
    EXPECT_EQ(next(kFolderField), kStopButton);
    EXPECT_EQ(next(kStopButton), kFolderField);
    host->stop();
}

}  // namespace
}  // namespace quelltap::testing
