// Names the file system will not take, and folders that cannot take a file, in the real DLL. A
// refused name (a console or port device, say) costs the title name only: the file takes the lowest free numbered
// track name and the recording goes on. A folder that fails (missing, read-only) ends the
// recording as a failed write does: the buttons back to Record, the error, no file name shown.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr char kCannotCreate[] = "Error: cannot create file";
constexpr char kRecordingCd[] = "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...";

struct NameFaultCase {
    const char* what;
    std::wstring folder;  // "": the scratch folder; else a folder as typed into the field
    std::wstring title;
    std::vector<std::string> existing;  // names already in the folder
    std::wstring name;                  // the file the recording goes into; "": it ends
};

class NameFaults : public PluginTest {
protected:
    std::wstring fieldW(int id) const {
        wchar_t buffer[1024] = L"";
        GetDlgItemTextW(host->controlWindow(), id, buffer, 1024);
        return buffer;
    }

    void run(const NameFaultCase& c) {
        SCOPED_TRACE(c.what);
        const std::wstring scratch(folder.path().begin(), folder.path().end());
        const std::wstring dest = c.folder.empty() ? scratch : c.folder;
        for (const std::string& e : c.existing) folder.touch(e);
        host = std::make_unique<PluginHost>();
        ASSERT_NO_FATAL_FAILURE(host->start());
        SetDlgItemTextW(host->controlWindow(), kFolderField, dest.c_str());
        host->pump();
        host->setTitleW(c.title);
        host->record();
        const std::vector<Block> played = blocks(1, 2);
        ASSERT_TRUE(host->play(played[0]));
        ASSERT_TRUE(host->play(played[1]));
        host->pump();

        EXPECT_EQ(fieldW(kFileNameField), c.name) << "the name field";
        const std::wstring inFolder = dest.back() == L'\\' ? dest : dest + L"\\";
        if (c.name.empty()) {
            EXPECT_EQ(host->text(kStatusField), kCannotCreate);
            EXPECT_TRUE(host->enabled(kRecordButton)) << "Record is back";
            EXPECT_FALSE(host->enabled(kStopButton));
            EXPECT_EQ(host->caption(), "Quelltap");
        } else {
            EXPECT_EQ(host->text(kStatusField), kRecordingCd);
            EXPECT_FALSE(host->enabled(kRecordButton)) << "the recording goes on";
            EXPECT_TRUE(host->enabled(kStopButton));
            EXPECT_NE(host->caption().find('*'), std::string::npos) << "the marker moves";
        }
        host->stop();
        host->quit();

        if (c.name.empty()) {
            EXPECT_EQ(folder.names().size(), c.existing.size()) << "no file was made";
            return;
        }
        const std::wstring file = inFolder + c.name;
        const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the file of the shown name";
        std::vector<unsigned char> bytes(1 << 16);
        DWORD got = 0;
        ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(h);
        bytes.resize(got);
        EXPECT_EQ(bytes, wavBytes(2, 44100, 16, dataOf(played))) << "both blocks, whole";
        DeleteFileW(file.c_str());
    }
};

TEST_F(NameFaults, RefusedNamesAndFoldersThatFail) {
    const std::wstring cyrillic130(130, L'\u0416');
    const NameFaultCase cases[] = {
        {"252 characters into C:\\, cut to a name of 255", L"C:\\", std::wstring(252, L't'), {},
         std::wstring(251, L't') + L".wav"},
        {"console input", L"", L"CONIN$", {}, L"_CONIN$.wav"},
        {"console output, lower case", L"", L"conout$ - Winamp", {}, L"_conout$ .wav"},
        {"a port with a superscript one", L"", L"COM\u00B9 - Winamp", {}, L"_COM\u00B9 .wav"},
        {"a printer with a superscript three", L"", L"LPT\u00B3", {}, L"_LPT\u00B3.wav"},
        // Wine's file system holds 255 bytes of UTF-8 in a name: the title is cut to fit them.
        {"a long Cyrillic title, cut within 255 bytes of UTF-8", L"", cyrillic130, {},
         std::wstring(125, L'\u0416') + L".wav"},
        {"a missing folder", L"", L"1. Artist - Song - Winamp", {}, L""},
    };
    for (NameFaultCase c : cases) {
        if (c.what == std::string("a missing folder")) {
            const std::wstring scratch(folder.path().begin(), folder.path().end());
            c.folder = scratch + L"\\missing";
        }
        run(c);
        for (const std::string& name : folder.names()) DeleteFileA(folder.file(name).c_str());
    }
}

// A folder that refuses new files: a read-only file system, which the test's runner mounts and
// names in QUELLTAP_READ_ONLY_FOLDER (as a Unix path); skipped without one.
TEST_F(NameFaults, ReadOnlyFolderEndsTheRecording) {
    const char* readOnly = std::getenv("QUELLTAP_READ_ONLY_FOLDER");
    if (readOnly == nullptr || *readOnly == '\0') GTEST_SKIP() << "no read-only folder given";
    const std::string path = windowsPath(readOnly);
    EXPECT_FALSE(CreateDirectoryA((path + "\\probe").c_str(), nullptr)) << "not read-only";
    run({"a read-only folder", std::wstring(path.begin(), path.end()),
         L"1. Artist - Song - Winamp", {}, L""});
}

}  // namespace
}  // namespace quelltap::testing
