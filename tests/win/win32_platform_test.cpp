// The Win32 platform of the recording core: the code page's lead bytes and exact conversions, the host title read in UTF-16 without a message, files created
// new and written at offsets, and refresh requests that are posted.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/utf.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "win32/win32_platform.h"

namespace quelltap {
namespace {

using testing::fromUtf8;
using testing::readFile;
using testing::ScratchFolder;
using testing::u16;
using testing::u8;

// The file's bytes as text, read while the platform may still hold it open.
std::string readWide(const std::u16string& path) {
    const std::vector<unsigned char> bytes = readFile(u8(path));
    return std::string(bytes.begin(), bytes.end());
}

class Win32PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(fromUtf8(folder.file("song.wav"))).put('x');
        CreateDirectoryA(folder.file("sub").c_str(), nullptr);
    }
    void TearDown() override {
        if (window != nullptr) DestroyWindow(window);
    }
    HWND makeWindow(const char* title) {
        window = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        return window;
    }
    std::u16string readTitle(std::size_t size) {
        std::u16string buffer(size + 8, u'#');
        platform.readHostTitle(&buffer[0], size);
        EXPECT_EQ(buffer.substr(size), std::u16string(8, u'#')) << "wrote past the buffer";
        return buffer.c_str();
    }

    ScratchFolder folder;
    const std::string dir = folder.path();
    Win32Platform platform;
    HWND window = nullptr;
};

TEST_F(Win32PlatformTest, LeadBytesAreThoseOfTheAnsiCodePage) {
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    bool lead[256] = {};
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[b] = true;
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(platform.isLeadByte(static_cast<unsigned char>(b)), lead[b]) << b;
        if (b < 0x80) {
            EXPECT_FALSE(platform.isLeadByte(static_cast<unsigned char>(b)));
        }
    }
}

TEST_F(Win32PlatformTest, ReadsTheHostTitleInUtf16CutToTheBuffer) {
    EXPECT_EQ(readTitle(260), u"") << "no host window yet";
    platform.setHostWindow(makeWindow("12. Artist - Song - Winamp"));
    EXPECT_EQ(readTitle(260), u"12. Artist - Song - Winamp");
    EXPECT_EQ(readTitle(6), u"12. A");
    EXPECT_EQ(readTitle(1), u"");

    const std::string longTitle(400, 't');
    SetWindowTextA(window, longTitle.c_str());
    EXPECT_EQ(readTitle(260), std::u16string(259, u't'));

    // Whatever the code page, the title comes as the window shows it.
    SetWindowTextW(window, L"3. \u041a\u0438\u043d\u043e \u6771\u4eac \U0001F3B5 - Winamp");
    EXPECT_EQ(readTitle(260), u"3. \u041a\u0438\u043d\u043e \u6771\u4eac \U0001F3B5 - Winamp");

    // A cut that would fall inside a surrogate pair keeps neither half.
    SetWindowTextW(window, (std::wstring(258, L'x') + L"\U0001F3B5").c_str());
    EXPECT_EQ(readTitle(260), std::u16string(258, u'x'));
    EXPECT_EQ(readTitle(261), std::u16string(258, u'x') + u"\U0001F3B5");
}

// The code page form is used only when it is exact: no best-fit stand-ins, no default
// characters. Whatever the code page, an exact form converts back to the same text.
TEST_F(Win32PlatformTest, CodePageFormsAreExactOrRefused) {
    const UINT codePage = GetACP();
    struct Case {
        const char16_t* text;
        bool exactEverywhere;   // ASCII
        bool neverExact;        // outside every ANSI code page we run under (1252, 932)
    } cases[] = {
        {u"12. Artist - Song - Winamp", true, false},
        {u"", true, false},
        {u"\u0101bc", false, true},           // best fit would give "abc"
        {u"\U0001F3B5 song", false, true},    // an emoji
        {u"\u041a\u0438\u043d\u043e", false, codePage == 1252 || codePage == 932},
        {u"Caf\u00e9", codePage == 1252, false},
        {u"\u6771\u4eac", codePage == 932, codePage == 1252},
    };
    for (const auto& c : cases) {
        char out[260];
        const bool exact = platform.toCodePage(c.text, out, sizeof out);
        if (c.exactEverywhere && codePage != CP_UTF8) {
            EXPECT_TRUE(exact);
        }
        if (c.neverExact && codePage != CP_UTF8) {
            EXPECT_FALSE(exact);
        }
        if (!exact) continue;
        char16_t back[260];
        platform.fromCodePage(out, back, 260);
        EXPECT_EQ(std::u16string(back), std::u16string(c.text)) << "round trip";
    }
    // Cut at a character boundary to the buffer.
    char small[4];
    ASSERT_TRUE(platform.toCodePage(u"abcdef", small, sizeof small));
    EXPECT_STREQ(small, "abc");
}

TEST_F(Win32PlatformTest, FilesAreCreatedNewAndWrittenAtOffsets) {
    const std::u16string path = u16(dir) + u"\\\u041a\u0438\u043d\u043e.wav";
    std::unique_ptr<File> file;
    ASSERT_EQ(platform.createNewFile(path.c_str(), file), CreateResult::Created);
    EXPECT_EQ(file->writeAt(0, "0123456789", 10), 10u);
    EXPECT_EQ(file->writeAt(4, "ab", 2), 2u);
    EXPECT_EQ(file->writeAt(10, "XYZ", 3), 3u);
    {
        // Shared for reading while open: another reader sees every write at once.
        std::unique_ptr<File> again;
        EXPECT_EQ(platform.createNewFile(path.c_str(), again), CreateResult::NameTaken);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(readWide(path), "0123ab6789XYZ") << "a second create empties nothing";
    }
    EXPECT_TRUE(file->truncate(6));
    EXPECT_EQ(readWide(path), "0123ab");
    file.reset();

    std::vector<std::u16string> names;
    EXPECT_TRUE(platform.listFolder((u16(dir) + u"\\").c_str(),
                                    [&](const char16_t* n) { names.push_back(n); }));
    std::sort(names.begin(), names.end());
    const std::vector<std::u16string> expected = {u"song.wav", u"sub", u"\u041a\u0438\u043d\u043e.wav"};
    EXPECT_EQ(names, expected);

    EXPECT_TRUE(platform.removeFile(path.c_str()));
    EXPECT_FALSE(platform.listFolder((u16(dir) + u"\\missing\\").c_str(),
                                     [](const char16_t*) {}));
    const std::u16string nowhere = u16(dir) + u"\\missing\\x.wav";
    EXPECT_EQ(platform.createNewFile(nowhere.c_str(), file), CreateResult::Failed);
}

// Why a file cannot be made: its name (another name may do) or its folder (none will). The
// errors differ between systems (Wine answers "file not found" for a name its file system will
// not hold, and "invalid handle" for a console device); the answer to the recorder does not.
TEST_F(Win32PlatformTest, CreateTellsARefusedNameFromAFolderThatCannotTakeFiles) {
    const std::u16string folder = u16(dir) + u"\\";
    const struct {
        const char* what;
        std::u16string path;
        CreateResult result;
    } cases[] = {
        {"name of 256 units", folder + std::u16string(252, u'n') + u".wav",
         CreateResult::NameRefused},
        {"Cyrillic name of 134 units, over 255 bytes of UTF-8",
         folder + std::u16string(130, u'\u0416') + u".wav", CreateResult::NameRefused},
        {"wildcard in the name", folder + u"a?b.wav", CreateResult::NameRefused},
        {"control character in the name", folder + u"a\x01" u"b.wav", CreateResult::NameRefused},
        {"console device", folder + u"CONIN$.wav", CreateResult::NameRefused},
        {"missing folder", folder + u"missing\\x.wav", CreateResult::Failed},
        {"a file where the folder should be", folder + u"song.wav\\x.wav", CreateResult::Failed},
        {"name of 255 units is taken", folder + std::u16string(251, u'n') + u".wav",
         CreateResult::Created},
    };
    for (const auto& c : cases) {
        std::unique_ptr<File> file;
        EXPECT_EQ(platform.createNewFile(c.path.c_str(), file), c.result) << c.what;
        EXPECT_EQ(file != nullptr, c.result == CreateResult::Created) << c.what;
        file.reset();
        if (c.result == CreateResult::Created) {
            EXPECT_TRUE(platform.removeFile(c.path.c_str()));
        }
    }
}

// The window's thread is blocked and pumps nothing: a read that sent a message would wait for
// it forever.
TEST_F(Win32PlatformTest, ReadsTheTitleWhileTheWindowsThreadIsBlocked) {
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND other = nullptr;
    std::thread owner([&] {
        other = CreateWindowExA(0, "STATIC", "3. Band - Tune - Winamp", WS_OVERLAPPED, 0, 0, 50,
                                50, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        SetEvent(created);
        WaitForSingleObject(release, 30000);  // blocked, not pumping
        DestroyWindow(other);
    });
    ASSERT_EQ(WaitForSingleObject(created, 10000), WAIT_OBJECT_0);
    platform.setHostWindow(other);

    std::string title;
    HANDLE read = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread reader([&] {
        char16_t buffer[260];
        platform.readHostTitle(buffer, 260);
        title = u8(buffer);
        platform.setControlWindow(other);
        platform.requestWindowRefresh();  // posted: returns although nobody takes it
        SetEvent(read);
    });
    const DWORD waited = WaitForSingleObject(read, 10000);
    SetEvent(release);
    owner.join();
    if (waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "FATAL: the title read waited for the window's thread\n");
        TerminateProcess(GetCurrentProcess(), 3);
    }
    reader.join();
    EXPECT_EQ(title, "3. Band - Tune - Winamp");
    CloseHandle(created);
    CloseHandle(release);
    CloseHandle(read);
}

TEST_F(Win32PlatformTest, RefreshRequestIsPostedToTheControlWindow) {
    platform.requestWindowRefresh();  // no control window: nothing happens
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kRefreshMessage, kRefreshMessage, PM_REMOVE));

    HWND control = makeWindow("control");
    platform.setControlWindow(control);
    EXPECT_TRUE(platform.requestWindowRefresh());
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, kRefreshMessage, kRefreshMessage, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, control);
    EXPECT_GE(kRefreshMessage, static_cast<UINT>(WM_APP));

    platform.setControlWindow(nullptr);
    platform.requestWindowRefresh();
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kRefreshMessage, kRefreshMessage, PM_REMOVE));

    // A post that fails says so, so that the recorder asks again.
    HWND gone = CreateWindowExA(0, "STATIC", "gone", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    DestroyWindow(gone);
    platform.setControlWindow(gone);
    EXPECT_FALSE(platform.requestWindowRefresh());
    platform.setControlWindow(nullptr);
}

}  // namespace
}  // namespace quelltap
