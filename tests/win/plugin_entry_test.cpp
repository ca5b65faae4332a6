// The plug-in as the host meets it: the export and its records, init, modifySamples, configure,
// quit, and the resources the DLL carries.
#include <climits>
#include <cstring>
#include <sstream>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

using PluginEntry = PluginTest;

TEST_F(PluginEntry, RecordsReadAsTheHostExpects) {
    host->load();
    dsp::DspHeader* header = host->header();
    EXPECT_EQ(header->version, 0x20);
    EXPECT_STREQ(header->description, "Quelltap");

    dsp::DspModule* module = host->module();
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
    for (int index : {1, -1, 2, INT_MAX, INT_MIN})
        EXPECT_EQ(host->header()->getModule(index), nullptr) << "index " << index;
}

TEST_F(PluginEntry, InitOpensTheControlWindowOwnedByTheHost) {
    host->start();
    EXPECT_EQ(host->initResult(), 0);
    HWND control = host->controlWindow();
    EXPECT_EQ(GetWindow(control, GW_OWNER), host->hostWindow());
    EXPECT_TRUE(IsWindowVisible(control));
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU) << "the window has no system menu and no close box";
    EXPECT_EQ(host->caption(), "Quelltap");
}

BOOL CALLBACK countControlWindow(HWND w, LPARAM p) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, kRecordButton) != nullptr)
        ++*reinterpret_cast<int*>(p);
    return TRUE;
}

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
    ASSERT_TRUE(host->play(std::vector<Block>(played.begin(), played.begin() + 2)));
    const HWND control = host->controlWindow();
    const std::string caption = host->caption();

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
    const std::vector<Block> odd = {makeBlock(576, 1, 8, 8000, 1), makeBlock(1, 6, 24, 96000, 2),
                                    makeBlock(0, 2, 16, 44100, 3), makeBlock(4096, 2, 32, 48000, 4),
                                    block(5)};
    ASSERT_TRUE(host->play(odd)) << "idle";
    EXPECT_TRUE(folder.names().empty()) << "an idle recorder touches no file";
    host->record();
    ASSERT_TRUE(host->play(block(6))) << "armed";
    ASSERT_TRUE(host->play(odd)) << "recording";
    host->stop();
    ASSERT_TRUE(host->play(odd)) << "stopped";
}

TEST_F(PluginEntry, ConfigureShowsTheAboutBoxOwnedByTheHost) {
    host->start();
    const MessageBoxSeen seen = watchMessageBox(
        "Configuration/About", [&] { host->module()->configure(host->module()); });
    ASSERT_TRUE(seen.found) << "no message box with the caption \"Configuration/About\"";
    EXPECT_EQ(seen.owner, host->hostWindow());
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});

    // "Quelltap" and the maker's notice; the description; "Contact Info : "; then contact
    // lines indented by seven spaces; every line ends in a line feed.
    ASSERT_FALSE(seen.text.empty());
    EXPECT_EQ(seen.text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(seen.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u) << seen.text;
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
    host->quit();
    EXPECT_FALSE(IsWindow(control)) << "quit destroys the control window";

    const std::string path = folder.file("3. Someone - Something .wav");
    // Nobody holds the file any more: it opens without sharing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the file is still open (" << GetLastError() << ")";
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(readFile(path), wavBytes(2, 44100, 16, dataOf(played)));
}

TEST_F(PluginEntry, QuitWithoutRecordingLeavesNothingBehind) {
    host->start();
    const LONG_PTR hostProc = GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC);
    host->quit();
    EXPECT_EQ(GetWindowLongPtrW(host->hostWindow(), GWLP_WNDPROC), hostProc);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(PluginEntry, VersionResourceNamesTheProduct) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(pluginPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(pluginPath().c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(QUELLTAP_EXPECTED_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS >> 16, patch);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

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

// Dialog template 102 as the DLL carries it.
struct TemplateItem {
    int id;  // -1: none
    std::string className;
    std::string text;
    short x, y, cx, cy;
    DWORD style;
};

struct DialogTemplate {
    DWORD style = 0;
    short cx = 0, cy = 0;
    std::string title;
    int pointSize = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

class TemplateReader {
public:
    explicit TemplateReader(const unsigned char* p) : p_(p) {}
    WORD word() {
        WORD v;
        std::memcpy(&v, p_, 2);
        p_ += 2;
        return v;
    }
    DWORD dword() {
        DWORD v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    short shortValue() { return static_cast<short>(word()); }
    std::string wide() {
        std::string s;
        for (WORD c = word(); c != 0; c = word()) s += static_cast<char>(c);
        return s;
    }
    // A name or an ordinal (ordinals of the predefined classes come back as their names).
    std::string nameOrOrdinal() {
        const WORD first = word();
        if (first == 0) return "";
        if (first == 0xFFFF) {
            const WORD ordinal = word();
            switch (ordinal) {
                case 0x80: return "Button";
                case 0x81: return "Edit";
                case 0x82: return "Static";
                default: return "#" + std::to_string(ordinal);
            }
        }
        std::string s(1, static_cast<char>(first));
        return s + wide();
    }
    void alignDword(const unsigned char* base) {
        while ((p_ - base) % 4 != 0) ++p_;
    }
    void skip(std::size_t n) { p_ += n; }

private:
    const unsigned char* p_;
};

DialogTemplate parseTemplate(const unsigned char* base) {
    DialogTemplate t;
    TemplateReader r(base);
    const bool extended = base[0] == 1 && base[2] == 0xFF && base[3] == 0xFF;
    if (extended) {
        r.skip(4 + 4 + 4);  // version and signature, help id, extended style
        t.style = r.dword();
    } else {
        t.style = r.dword();
        r.dword();  // extended style
    }
    const WORD count = r.word();
    r.shortValue();
    r.shortValue();
    t.cx = r.shortValue();
    t.cy = r.shortValue();
    r.nameOrOrdinal();  // menu
    r.nameOrOrdinal();  // class
    t.title = r.wide();
    if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
        t.pointSize = r.word();
        if (extended) r.skip(2 + 1 + 1);  // weight, italic, character set
        t.font = r.wide();
    }
    for (WORD i = 0; i < count; ++i) {
        r.alignDword(base);
        TemplateItem item;
        if (extended) {
            r.dword();  // help id
            r.dword();  // extended style
            item.style = r.dword();
        } else {
            item.style = r.dword();
            r.dword();
        }
        item.x = r.shortValue();
        item.y = r.shortValue();
        item.cx = r.shortValue();
        item.cy = r.shortValue();
        const DWORD id = extended ? r.dword() : r.word();
        item.id = (id == 0xFFFF || id == 0xFFFFFFFF) ? -1 : static_cast<int>(id);
        item.className = r.nameOrOrdinal();
        item.text = r.nameOrOrdinal();
        r.skip(r.word());  // creation data
        t.items.push_back(item);
    }
    return t;
}

struct ExpectedItem {
    int id;
    const char* className;
    const char* text;
    short x, y, cx, cy;
    DWORD typeMask, type;  // (style & typeMask) == type
    DWORD required;        // besides WS_CHILD | WS_VISIBLE
    DWORD forbidden;
};

TEST_F(PluginEntry, DialogTemplateFollowsTheControlTable) {
    host->load();
    HRSRC resource = FindResourceA(host->library(), MAKEINTRESOURCEA(102),
                                   reinterpret_cast<LPCSTR>(RT_DIALOG));
    ASSERT_NE(resource, nullptr) << "no dialog template 102";
    const auto* base = static_cast<const unsigned char*>(
        LockResource(LoadResource(host->library(), resource)));
    ASSERT_NE(base, nullptr);
    const DialogTemplate t = parseTemplate(base);

    EXPECT_EQ(t.cx, 186);
    EXPECT_EQ(t.cy, 118);
    EXPECT_EQ(t.title, "Quelltap");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    EXPECT_EQ(t.style & (WS_POPUP | WS_VISIBLE | WS_CAPTION), DWORD(WS_POPUP | WS_VISIBLE | WS_CAPTION));
    EXPECT_FALSE(t.style & WS_SYSMENU);
    EXPECT_FALSE(t.style & WS_CHILD);

    const DWORD push = BS_PUSHBUTTON, autoCheck = BS_AUTOCHECKBOX;
    const ExpectedItem expected[] = {
        {1003, "Button", "Record", 16, 96, 59, 15, BS_TYPEMASK, push, WS_TABSTOP, WS_DISABLED},
        {1002, "Edit", "", 15, 19, 156, 12, 0, 0, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
         ES_READONLY | ES_MULTILINE | WS_DISABLED},
        {1004, "Button", "Stop", 110, 96, 59, 15, BS_TYPEMASK, push, WS_TABSTOP | WS_DISABLED, 0},
        {1001, "Edit", "", 15, 37, 156, 12, 0, 0, WS_BORDER | ES_READONLY,
         WS_TABSTOP | ES_MULTILINE},
        {1005, "Edit", "", 15, 64, 156, 12, 0, 0, WS_BORDER | ES_READONLY,
         WS_TABSTOP | ES_MULTILINE},
        {-1, "Static", "Wave Info :", 11, 52, 37, 8, SS_TYPEMASK, SS_RIGHT, WS_GROUP, 0},
        {-1, "Static", "DestFolder : ", 11, 7, 41, 8, SS_TYPEMASK, SS_RIGHT, WS_GROUP, 0},
        {1007, "Button", "Enable Automatic Mode", 15, 82, 115, 8, BS_TYPEMASK, autoCheck,
         WS_TABSTOP | WS_DISABLED, 0},
    };
    ASSERT_EQ(t.items.size(), std::size(expected));
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        const TemplateItem& got = t.items[i];
        const ExpectedItem& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + want.text + "/" +
                     std::to_string(want.id) + ")");
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(_stricmp(got.className.c_str(), want.className), 0) << got.className;
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style & want.typeMask, want.type);
        const DWORD required = want.required | WS_CHILD | WS_VISIBLE;
        EXPECT_EQ(got.style & required, required) << std::hex << got.style;
        EXPECT_EQ(got.style & want.forbidden, 0u) << std::hex << got.style;
    }
}

}  // namespace
}  // namespace quelltap::testing
