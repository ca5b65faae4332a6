// The Win32 platform of the recording core: existence by directory search, the code page's lead
// bytes, the host title read without a message, and refresh requests that are posted.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ui/win32_platform.h"

namespace quelltap {
namespace {

class Win32PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%squelltap-platform-%lu", temp, GetCurrentProcessId());
        dir = name;
        CreateDirectoryA(dir.c_str(), nullptr);
        std::ofstream(dir + "\\song.wav").put('x');
        CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
    }
    void TearDown() override {
        DeleteFileA((dir + "\\song.wav").c_str());
        RemoveDirectoryA((dir + "\\sub").c_str());
        RemoveDirectoryA(dir.c_str());
        if (window != nullptr) DestroyWindow(window);
    }
    HWND makeWindow(const char* title) {
        window = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        return window;
    }
    std::string readTitle(std::size_t size) {
        std::string buffer(size + 8, '#');
        platform.readHostTitle(&buffer[0], size);
        EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << "wrote past the buffer";
        return buffer.c_str();
    }

    Win32Platform platform;
    std::string dir;
    HWND window = nullptr;
};

TEST_F(Win32PlatformTest, FileExistsFindsFilesAndFoldersByTheirPath) {
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {dir + "\\song.wav", true},
        {dir + "\\SONG.WAV", true},      // the file system ignores case
        {dir + "\\sub", true},           // a folder counts as something
        {dir + "\\song", false},
        {dir + "\\song.wav.wav", false},
        {dir + "\\missing\\song.wav", false},
        {dir + "\\s*.wav", true},        // the search takes patterns: a match counts
        {dir + "\\so?g.wav", true},
        {dir + "\\x*.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform.fileExists(c.path.c_str()), c.exists) << c.path;
}

TEST_F(Win32PlatformTest, FileExistsClosesItsSearch) {
    DWORD before = 0, after = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &before)) GTEST_SKIP() << "no handle count";
    const std::string path = dir + "\\song.wav";
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(platform.fileExists(path.c_str()));
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_LT(after, before + 20) << "search handles are left open";
}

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

TEST_F(Win32PlatformTest, ReadsTheHostTitleCutToTheBuffer) {
    EXPECT_EQ(readTitle(260), "") << "no host window yet";
    platform.setHostWindow(makeWindow("12. Artist - Song - Winamp"));
    EXPECT_EQ(readTitle(260), "12. Artist - Song - Winamp");
    EXPECT_EQ(readTitle(6), "12. A");
    EXPECT_EQ(readTitle(1), "");

    const std::string longTitle(400, 't');
    SetWindowTextA(window, longTitle.c_str());
    EXPECT_EQ(readTitle(260), std::string(259, 't'));

    const std::wstring accented = L"Caf\u00e9 - Winamp";
    char ansi[64];
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, accented.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    SetWindowTextW(window, accented.c_str());
    if (!lossy) {
        EXPECT_EQ(readTitle(260), ansi) << "the title in the ANSI code page";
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
        char buffer[260];
        platform.readHostTitle(buffer, sizeof buffer);
        title = buffer;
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
    platform.requestWindowRefresh();
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, kRefreshMessage, kRefreshMessage, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, control);
    EXPECT_GE(kRefreshMessage, static_cast<UINT>(WM_APP));

    platform.setControlWindow(nullptr);
    platform.requestWindowRefresh();
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, kRefreshMessage, kRefreshMessage, PM_REMOVE));
}

}  // namespace
}  // namespace quelltap
