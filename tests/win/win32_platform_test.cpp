// The Win32 platform of the recording core: the code page's lead bytes and exact conversions, the host title read in UTF-16 without a message, files created
// new and written at offsets, and refresh requests that are posted.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/utf.h"
#include "tests/support/beneath_wine.h"
#include "tests/support/files.h"
#include "tests/support/import_patch.h"
#include "tests/support/scratch_folder.h"
#include "win32/win32_platform.h"

namespace quelltap {
namespace {

using testing::fromUtf8;
using testing::readFile;
using testing::renameBeneathWine;
using testing::replaceImport;
using testing::ScratchFolder;
using testing::u16;
using testing::u8;

// The file's bytes as text, read while the platform may still hold it open.
std::string readWide(const std::u16string& path) {
    const std::vector<unsigned char> bytes = readFile(u8(path));
    return std::string(bytes.begin(), bytes.end());
}

const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A file of another program's: written beside path, then renamed onto it from beneath Wine.
void putOtherFileAt(const std::u16string& path, const std::string& content) {
    const std::u16string other = path + u".other";
    {
        std::ofstream out(fromUtf8(u8(other)), std::ios::binary);
        out << content;
    }
    ASSERT_TRUE(renameBeneathWine(wide(other), wide(path))) << u8(path);
}

// The platform's import of CreateFileW, pointed at one that, after a CREATE_NEW that made a
// file, puts another program's file onto that path, once: what happens when the other program
// renames its file there between the platform's opens.
using CreateFileFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
CreateFileFunction realCreateFile = nullptr;
bool swapAfterNextCreate = false;
constexpr char kOtherContent[] = "another program's file";

HANDLE WINAPI createThenSwap(LPCWSTR path, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) {
    const HANDLE made = realCreateFile(path, access, share, security, disposition, flags,
                                       templateFile);
    if (made != INVALID_HANDLE_VALUE && disposition == CREATE_NEW && swapAfterNextCreate) {
        swapAfterNextCreate = false;
        putOtherFileAt(reinterpret_cast<const char16_t*>(path), kOtherContent);
    }
    return made;
}

// The platform's import of ReOpenFile, pointed at one that notes what it gave.
using ReOpenFunction = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
ReOpenFunction realReOpen = nullptr;
int reopened = 0, reopenFailures = 0;

HANDLE WINAPI noteReOpen(HANDLE original, DWORD access, DWORD share, DWORD flags) {
    const HANDLE made = realReOpen(original, access, share, flags);
    ++(made != INVALID_HANDLE_VALUE ? reopened : reopenFailures);
    return made;
}

// The test program's malloc (on which operator new rests), made to fail the next allocation on
// demand.
using MallocFunction = void*(__cdecl*)(std::size_t);
MallocFunction realMalloc = nullptr;
bool failNextMalloc = false;
const wchar_t* watchedPath = nullptr;  // whether it exists is noted when the allocation fails
bool existedAtFailure = false;

void* __cdecl mallocThatFails(std::size_t size) {
    if (failNextMalloc) {
        failNextMalloc = false;
        existedAtFailure = GetFileAttributesW(watchedPath) != INVALID_FILE_ATTRIBUTES;
        return nullptr;
    }
    return realMalloc(size);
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
    // A text the buffer cannot hold is refused, never cut; one that just fits is taken.
    char small[4];
    EXPECT_FALSE(platform.toCodePage(u"abcdef", small, sizeof small));
    EXPECT_FALSE(platform.toCodePage(u"abcd", small, sizeof small));
    ASSERT_TRUE(platform.toCodePage(u"abc", small, sizeof small));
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

// Another program renames a file of its own onto the new file's path between the platform's
// two opens: the name counts as taken, the other program's file is left exactly as it was, and
// the platform's own file, now nameless, is gone with its handles.
TEST_F(Win32PlatformTest, AFileSwappedInBetweenTheOpensLeavesTheNameTakenAndTheOtherFileAlone) {
    void* previous = replaceImport(GetModuleHandleW(nullptr), "kernel32.dll", "CreateFileW",
                                   reinterpret_cast<void*>(&createThenSwap));
    ASSERT_NE(previous, nullptr) << "the test program imports no CreateFileW";
    realCreateFile = reinterpret_cast<CreateFileFunction>(previous);

    const std::u16string path = u16(dir) + u"\\swapped.wav";
    std::unique_ptr<File> file;
    swapAfterNextCreate = true;
    const CreateResult result = platform.createNewFile(path.c_str(), file);
    replaceImport(GetModuleHandleW(nullptr), "kernel32.dll", "CreateFileW", previous);
    EXPECT_FALSE(swapAfterNextCreate) << "the file was never made, so nothing was swapped";
    EXPECT_EQ(result, CreateResult::NameTaken);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(readWide(path), kOtherContent);

    // The next name is made as usual, and its file is there to the end.
    const std::u16string next = u16(dir) + u"\\01-swapped.wav";
    ASSERT_EQ(platform.createNewFile(next.c_str(), file), CreateResult::Created);
    EXPECT_EQ(file->writeAt(0, "RIFF", 4), 4u);
    EXPECT_TRUE(file->isAt(next.c_str()));
    file.reset();
    EXPECT_EQ(readWide(next), "RIFF");
    EXPECT_EQ(readWide(path), kOtherContent);
}

// The header's writes go through a second handle on the file, with a position of its own, so
// that the appends never have to move: it is opened from the first.
TEST_F(Win32PlatformTest, EveryFileGetsItsSecondHandleFromTheFirst) {
    void* previous = replaceImport(GetModuleHandleW(nullptr), "kernel32.dll", "ReOpenFile",
                                   reinterpret_cast<void*>(&noteReOpen));
    ASSERT_NE(previous, nullptr) << "the test program imports no ReOpenFile";
    realReOpen = reinterpret_cast<ReOpenFunction>(previous);
    reopened = reopenFailures = 0;
    std::unique_ptr<File> file;
    const std::u16string path = u16(dir) + u"\\two handles.wav";
    const CreateResult result = platform.createNewFile(path.c_str(), file);
    replaceImport(GetModuleHandleW(nullptr), "kernel32.dll", "ReOpenFile", previous);
    ASSERT_EQ(result, CreateResult::Created);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(reopenFailures, 0);
    EXPECT_EQ(file->writeAt(0, "RIFF....WAVE", 12), 12u);
    EXPECT_EQ(file->writeAt(12, "data", 4), 4u);
    EXPECT_EQ(file->writeAt(4, "\x08\0\0\0", 4), 4u);
    EXPECT_EQ(file->writeAt(16, "!", 1), 1u);
    file.reset();
    EXPECT_EQ(readWide(path), std::string("RIFF\x08\0\0\0WAVEdata!", 17));
}

// Whether the path still leads to the open file. A discarded file goes if its path still leads
// to it; a file another program put at its path meanwhile stays.
TEST_F(Win32PlatformTest, AnOpenFileTellsWhetherItsPathLeadsToItAndDiscardsOnlyItself) {
    const std::u16string path = u16(dir) + u"\\ours.wav";
    const std::u16string song = u16(dir) + u"\\song.wav";
    std::unique_ptr<File> file;
    ASSERT_EQ(platform.createNewFile(path.c_str(), file), CreateResult::Created);
    ASSERT_EQ(file->writeAt(0, "0123456789", 10), 10u);
    EXPECT_TRUE(file->isAt(path.c_str()));
    EXPECT_FALSE(file->isAt(song.c_str())) << "another file";
    EXPECT_FALSE(file->isAt((u16(dir) + u"\\missing.wav").c_str())) << "nothing";

    // Another program renames its file onto ours: ours is nameless, still open, and whole.
    putOtherFileAt(path, kOtherContent);
    EXPECT_FALSE(file->isAt(path.c_str()));
    char back[16] = {};
    EXPECT_EQ(file->readAt(2, back, sizeof back), 8u) << "read to the end of the file";
    EXPECT_STREQ(back, "23456789");
    EXPECT_EQ(file->writeAt(10, "ab", 2), 2u) << "appends go on where they were";
    EXPECT_EQ(file->readAt(8, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "89ab");
    EXPECT_FALSE(file->discard()) << "the file at the path is not ours to remove";
    EXPECT_EQ(file->writeAt(12, "c", 1), 0u) << "closed by the discard";
    file.reset();
    EXPECT_EQ(readWide(path), kOtherContent) << "the other program's file stays";

    // Discarded at its own path, the file goes when it is closed.
    ASSERT_EQ(platform.createNewFile(path.c_str(), file), CreateResult::NameTaken);
    const std::u16string mine = u16(dir) + u"\\mine.wav";
    ASSERT_EQ(platform.createNewFile(mine.c_str(), file), CreateResult::Created);
    EXPECT_EQ(file->writeAt(0, "x", 1), 1u);
    EXPECT_TRUE(file->discard());
    EXPECT_EQ(GetFileAttributesW(wide(mine)), INVALID_FILE_ATTRIBUTES) << "gone at once";
    file.reset();
}

// An allocation that fails after the file was made: the empty file goes again, and what was
// thrown goes on to the caller.
TEST_F(Win32PlatformTest, AFailedAllocationAfterTheCreateLeavesNoFile) {
    void* previous = replaceImport(GetModuleHandleW(nullptr), "msvcrt.dll", "malloc",
                                   reinterpret_cast<void*>(&mallocThatFails));
    ASSERT_NE(previous, nullptr) << "the test program imports no malloc";
    realMalloc = reinterpret_cast<MallocFunction>(previous);
    const std::u16string path = u16(dir) + u"\\no memory.wav";
    std::unique_ptr<File> file;
    bool thrown = false;
    watchedPath = wide(path);
    existedAtFailure = false;
    failNextMalloc = true;
    try {
        platform.createNewFile(path.c_str(), file);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    failNextMalloc = false;
    replaceImport(GetModuleHandleW(nullptr), "msvcrt.dll", "malloc", previous);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(existedAtFailure) << "the allocation failed after the create";
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(GetFileAttributesW(wide(path)), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform.createNewFile(path.c_str(), file), CreateResult::Created)
        << "the name is free again";
}

// The value the next handle of the process gets. Handles are given out from the lowest free
// slot, so a handle left open moves it on for good.
std::uintptr_t nextHandleValue() {
    const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(probe);
    return reinterpret_cast<std::uintptr_t>(probe);
}

// A listing whose caller throws for one of the names lets go of its search: no handle is left.
TEST_F(Win32PlatformTest, AListingThatThrowsLeavesNoHandle) {
    const std::u16string folder = u16(dir) + u"\\";
    auto listThrowing = [&] {
        try {
            platform.listFolder(folder.c_str(), [](const char16_t*) { throw std::bad_alloc(); });
        } catch (const std::bad_alloc&) {
            return true;
        }
        return false;
    };
    ASSERT_TRUE(listThrowing());  // whatever the first call sets up for good
    const std::uintptr_t before = nextHandleValue();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(listThrowing());
    EXPECT_EQ(nextHandleValue(), before);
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
