// Another program renames a file of its own onto the name of the recording's file: between the
// two opens of its creation, or later, while it is recorded. Under Wine a program of the system
// beneath can do that to a file this process holds open; the test does it by rename(2). The
// other program's file is never touched, and no recording is lost without a word.
#include <windows.h>

#include <string>

#include "tests/support/beneath_wine.h"
#include "tests/support/import_patch.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr char kOther[] = "another program's file, which stays as it is";
constexpr char kLost[] = "Error: recording lost, its file was replaced";

std::wstring wideOf(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Writes the other program's file beside path, then renames it onto path from beneath Wine.
bool putOtherFileAt(const std::wstring& path) {
    const std::wstring beside = path + L".other";
    HANDLE file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, kOther, sizeof kOther - 1, &written, nullptr) &&
                       written == sizeof kOther - 1;
    CloseHandle(file);
    return wrote && renameBeneathWine(beside.c_str(), path.c_str());
}

std::string contentOf(const std::string& path) {
    const std::vector<unsigned char> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The DLL's import of CreateFileW, pointed at one that, after the first CREATE_NEW that made a
// file, puts the other program's file onto that path.
using CreateFileFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
CreateFileFunction realCreateFile = nullptr;
bool swapPending = false;
bool swapDone = false;

HANDLE WINAPI createThenSwap(LPCWSTR path, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) {
    const HANDLE made =
        realCreateFile(path, access, share, security, disposition, flags, templateFile);
    if (made != INVALID_HANDLE_VALUE && disposition == CREATE_NEW && swapPending) {
        swapPending = false;
        swapDone = putOtherFileAt(path);
    }
    return made;
}

class ReplacedFile : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (!underWine()) GTEST_SKIP() << "only a system beneath Wine renames onto an open file";
        ASSERT_NO_FATAL_FAILURE(host->load());
        host->start();
        host->setTitle("5. Band - Tune - Winamp");
    }
    const std::string name = "5. Band - Tune .wav";
};

TEST_F(ReplacedFile, AFileSwappedInBetweenTheOpensIsLeftAloneAndTheRecordingTakesTheNextName) {
    void* previous = replaceImport(host->library(), "kernel32.dll", "CreateFileW",
                                   reinterpret_cast<void*>(&createThenSwap));
    ASSERT_NE(previous, nullptr) << "the DLL imports no CreateFileW from kernel32.dll";
    realCreateFile = reinterpret_cast<CreateFileFunction>(previous);
    swapPending = true;
    swapDone = false;
    host->record();
    const std::vector<Block> played = blocks(40, 4);
    ASSERT_TRUE(host->play(played));
    host->stop();
    replaceImport(host->library(), "kernel32.dll", "CreateFileW", previous);
    ASSERT_TRUE(swapDone);

    EXPECT_EQ(contentOf(folder.file(name)), kOther);
    EXPECT_EQ(readFile(folder.file("01-" + name)), wavBytes(2, 44100, 16, dataOf(played)))
        << "every block, from the first, in the file of the next name";
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"01-" + name, name}));
    EXPECT_EQ(host->text(kStatusField), kStopped);
}

TEST_F(ReplacedFile, ARecordingWhoseFileIsReplacedLaterIsSavedAndTheWindowSaysSo) {
    host->record();
    const std::vector<Block> first = blocks(50, 3);
    ASSERT_TRUE(host->play(first));
    ASSERT_TRUE(putOtherFileAt(wideOf(folder.file(name))));
    const std::vector<Block> second = blocks(60, 3);
    ASSERT_TRUE(host->play(second));
    host->stop();
    host->pump();

    std::vector<Block> played(first);
    played.insert(played.end(), second.begin(), second.end());
    EXPECT_EQ(contentOf(folder.file(name)), kOther);
    EXPECT_EQ(readFile(folder.file("01-" + name)), wavBytes(2, 44100, 16, dataOf(played)));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"01-" + name, name}));
    EXPECT_EQ(host->text(kStatusField), kLost);
    EXPECT_EQ(host->text(kFileNameField), "01-" + name);
    EXPECT_TRUE(host->enabled(kRecordButton));
}

}  // namespace
}  // namespace quelltap::testing
