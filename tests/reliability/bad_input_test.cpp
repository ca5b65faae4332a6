// Bad input of every kind the plug-in meets: registry values, folders, titles, formats, counts
// and sample pointers. For each: no crash, nothing written outside the destination folder, the
// window says what happened, and the samples come back unchanged with their count.
#include <windows.h>

#include <algorithm>
#include <functional>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr char kCannotCreate[] = "Error: cannot create file";
constexpr char kUnsupported[] = "Error: unsupported audio format";

// Registry values and what the folder field opens with.
TEST(BadInput, RegistryValues) {
    const std::string oversize(300, 'r');
    struct Case {
        const char* what;
        DWORD type;
        std::string data;  // stored as is, terminators included where wanted
        std::string field;
    };
    const Case cases[] = {
        {"number", REG_DWORD, std::string("\x05\0\0\0", 4), ""},
        {"binary", REG_BINARY, "C:\\bin", ""},
        {"64-bit number", REG_QWORD, std::string(8, '\1'), ""},
        {"untyped", REG_NONE, std::string("C:\\none\0", 8), ""},
        // The system's ANSI conversion supplies the missing zero byte of a string value.
        {"string without its terminator", REG_SZ, "C:\\open", "C:\\open"},
        {"string over 260 bytes", REG_SZ, oversize + std::string(1, '\0'), ""},
        {"empty string", REG_SZ, std::string(1, '\0'), ""},
        {"expandable string, not expanded", REG_EXPAND_SZ, std::string("%TEMP%\\rec\0", 11),
         "%TEMP%\\rec"},
        {"multi-string: its first string", REG_MULTI_SZ, std::string("C:\\a\0C:\\b\0\0", 11),
         "C:\\a"},
        {"string of exactly 259 characters", REG_SZ, std::string(259, 's') + std::string(1, '\0'),
         std::string(259, 's')},
    };
    for (const Case& c : cases) {
        registry::removeKey();
        registry::createKey();
        registry::setValue(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        PluginHost host;
        ASSERT_NO_FATAL_FAILURE(host.start());
        EXPECT_EQ(host.text(kFolderField), c.field) << c.what;
        EXPECT_EQ(host.text(kStatusField), kWelcome) << c.what;
        host.quit();
    }
    registry::removeKey();
}

// One recording of one block per case, into a destination folder inside an otherwise empty
// parent folder, so that a write anywhere else in the parent shows.
struct RecordCase {
    const char* what;
    std::string folderSuffix;  // appended to the destination folder's path in the field
    std::string title;
    int channels, bits, rate, frames;
    bool nullSamples;
    std::string status;  // expected status text: "" for the wave-info text, "*" for either
                         // the wave-info text with the expected files or kCannotCreate with none
    std::vector<std::string> files;     // expected in the destination folder
    long long dataBytes;                // expected data length of the one file, or -1
};

class BadInputRecording : public PluginTest {
protected:
    void run(const RecordCase& c) {
        SCOPED_TRACE(c.what);
        ScratchFolder parent;
        const std::string dest = parent.file("dest");
        ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
        host = std::make_unique<PluginHost>();
        ASSERT_NO_FATAL_FAILURE(host->start());
        host->setFolderField(dest + c.folderSuffix);
        host->setTitle(c.title);
        host->record();

        const std::size_t frameBytes =
            c.channels > 0 && c.bits > 0 ? static_cast<std::size_t>(c.channels) * c.bits / 8 : 0;
        const std::size_t bytes = c.frames > 0 ? frameBytes * static_cast<std::size_t>(c.frames) : 0;
        if (c.nullSamples) {
            EXPECT_EQ(host->module()->modifySamples(host->module(), nullptr, c.frames, c.bits,
                                                    c.channels, c.rate),
                      c.frames);
        } else {
            Block block = makeBlock(0, 1, 8, 8000, 1);
            block.samples.resize(bytes ? bytes : 1);
            for (std::size_t i = 0; i < block.samples.size(); ++i)
                block.samples[i] = static_cast<unsigned char>(i * 13 + 7);
            block.frames = c.frames;
            block.bitsPerSample = c.bits;
            block.channels = c.channels;
            block.sampleRate = c.rate;
            EXPECT_TRUE(host->play(block));
        }
        host->pump();
        const std::string status = host->text(kStatusField);
        const std::string waveInfo = "nCh : " + std::to_string(c.channels) + " | Freq : " +
                                     std::to_string(c.rate) + " | nBits : " +
                                     std::to_string(c.bits) + " | Recording...";
        std::vector<std::string> expectedFiles = c.files;
        if (c.status == "*") {
            // Whether the system strips trailing spaces and dots from a folder name is its own
            // business; either the file lands in the folder or the window says it could not.
            if (status == kCannotCreate) expectedFiles.clear();
            else
                EXPECT_EQ(status, waveInfo);
        } else if (c.status.empty()) {
            EXPECT_EQ(status, waveInfo);
        } else {
            EXPECT_EQ(status, c.status);
        }
        host->stop();
        host->quit();

        std::vector<std::string> found;
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA((dest + "\\*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (std::string(data.cFileName) != "." && std::string(data.cFileName) != "..")
                    found.push_back(data.cFileName);
            } while (FindNextFileA(search, &data));
            FindClose(search);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expectedFiles);
        EXPECT_EQ(parent.names(), std::vector<std::string>{"dest"})
            << "something was written outside the destination folder";
        if (c.dataBytes >= 0 && found.size() == 1) {
            const auto file = readFile(dest + "\\" + found[0]);
            ASSERT_GE(file.size(), 44u);
            EXPECT_EQ(file.size() - 44, static_cast<std::size_t>(c.dataBytes));
            EXPECT_EQ(file[22] | file[23] << 8, c.channels);
            EXPECT_EQ(file[34] | file[35] << 8, c.bits);
        }
        for (const std::string& n : found) DeleteFileA((dest + "\\" + n).c_str());
        RemoveDirectoryA(dest.c_str());
    }
};

const char* kTitle = "1. Artist - Song - Winamp";
const char* kName = "1. Artist - Song .wav";

TEST_F(BadInputRecording, Folders) {
    const RecordCase cases[] = {
        {"folder that does not exist", "\\missing", kTitle, 2, 16, 44100, 576, false,
         kCannotCreate, {}, -1},
        {"folder ending in spaces", "   ", kTitle, 2, 16, 44100, 576, false, "*", {kName}, 2304},
        {"folder ending in dots", "..", kTitle, 2, 16, 44100, 576, false, "*", {kName}, 2304},
        {"folder with its final backslash", "\\", kTitle, 2, 16, 44100, 576, false, "", {kName},
         2304},
        // The field keeps 259 characters of it, and no name fits behind them.
        {"folder of more than 259 characters", "\\" + std::string(259, 'd'), kTitle, 2, 16,
         44100, 576, false, "Error: folder path too long", {}, -1},
    };
    for (const RecordCase& c : cases) run(c);
}

TEST_F(BadInputRecording, Titles) {
    const RecordCase cases[] = {
        {"empty title", "", "", 2, 16, 44100, 576, false, "", {"00-Track.wav"}, 2304},
        {"one character", "", "x", 2, 16, 44100, 576, false, "", {"00-Track.wav"}, 2304},
        {"only forbidden characters", "", "\\/:*?\"<>|", 2, 16, 44100, 576, false, "",
         {"_________.wav"}, 2304},
        {"control characters", "", "a\tb\x01" "c - Winamp", 2, 16, 44100, 576, false, "",
         {"a_b_c .wav"}, 2304},
        {"reserved device name", "", "CON - Winamp", 2, 16, 44100, 576, false, "",
         {"_CON .wav"}, 2304},
        {"path climbing out of the folder", "", "..\\..\\evil - Winamp", 2, 16, 44100, 576, false,
         "", {".._.._evil .wav"}, 2304},
    };
    for (const RecordCase& c : cases) run(c);
}

TEST_F(BadInputRecording, LongTitleIsShortenedToFit) {
    ScratchFolder parent;
    const std::string dest = parent.file("dest");
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(host->start());
    host->setFolderField(dest);
    host->setTitle(std::string(259, 't'));
    host->record();
    ASSERT_TRUE(host->play(block(1)));
    host->stop();
    const std::string name = host->text(kFileNameField);
    host->quit();
    EXPECT_EQ(dest.size() + 1 + name.size(), 259u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".wav");
    EXPECT_EQ(readFile(dest + "\\" + name).size(), 44u + 2304);
    DeleteFileA((dest + "\\" + name).c_str());
    RemoveDirectoryA(dest.c_str());
}

TEST_F(BadInputRecording, FormatsAndCounts) {
    std::vector<RecordCase> cases = {
        {"no channels", "", kTitle, 0, 16, 44100, 576, false, kUnsupported, {}, -1},
        {"rate 0", "", kTitle, 2, 16, 0, 576, false, kUnsupported, {}, -1},
        {"4 bits, one channel", "", kTitle, 1, 4, 8000, 576, false, kUnsupported, {}, -1},
        // Depths that are not whole bytes: frames would be cut short and part of every block
        // lost, under a header that is not valid PCM.
        {"12 bits, stereo", "", kTitle, 2, 12, 44100, 576, false, kUnsupported, {}, -1},
        {"7 bits, stereo", "", kTitle, 2, 7, 44100, 576, false, kUnsupported, {}, -1},
        {"20 bits, 6 channels", "", kTitle, 6, 20, 48000, 576, false, kUnsupported, {}, -1},
        {"negative channels", "", kTitle, -2, 16, 44100, 576, false, kUnsupported, {}, -1},
        {"count 0", "", kTitle, 2, 16, 44100, 0, false, "", {kName}, 0},
        {"negative count", "", kTitle, 2, 16, 44100, -576, false, "", {kName}, 0},
        {"65,535 frames", "", kTitle, 2, 16, 44100, 65535, false, "", {kName}, 65535LL * 4},
        {"65,536 frames", "", kTitle, 2, 16, 44100, 65536, false, "", {kName}, 65536LL * 4},
        {"1,000,000 frames", "", kTitle, 2, 16, 44100, 1000000, false, "", {kName},
         1000000LL * 4},
        {"null sample pointer", "", kTitle, 2, 16, 44100, 576, true, "", {kName}, 0},
    };
    for (int bits : {8, 16, 24, 32})
        for (int channels = 1; channels <= 8; ++channels)
            cases.push_back({"bits and channels", "", kTitle, channels, bits, 48000, 100, false, "",
                             {kName}, 100LL * channels * bits / 8});
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) +
                     " bits, " + std::to_string(c.frames) + " frames");
        run(c);
    }
}

}  // namespace
}  // namespace quelltap::testing

namespace quelltap::testing {
namespace {

// Double-byte text whose trail byte is a backslash: U+8868 is 0x95 0x5C in code page 932. Run
// with the Japanese code page (the ctest entry sets the locale); skipped under any other.
TEST_F(BadInputRecording, DoubleByteTitleAndFolderWithBackslashTrailByte) {
    if (GetACP() != 932) GTEST_SKIP() << "needs code page 932, this is " << GetACP();
    ScratchFolder parent;
    const std::wstring wideParent(parent.path().begin(), parent.path().end());
    const std::wstring dest = wideParent + L"\\\u8868";
    ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(host->start());
    SetDlgItemTextW(host->controlWindow(), kFolderField, dest.c_str());
    host->pump();
    host->setTitleW(L"3. \u8868 - \u8868\u8868 - Winamp");
    host->record();
    ASSERT_TRUE(host->play(block(9)));
    host->stop();
    wchar_t name[260] = L"";
    GetDlgItemTextW(host->controlWindow(), kFileNameField, name, 260);
    host->quit();
    EXPECT_STREQ(name, L"3. \u8868 - \u8868\u8868 .wav");
    const std::wstring file = dest + L"\\3. \u8868 - \u8868\u8868 .wav";
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes))
        << "the file is not in the double-byte folder under its double-byte name";
    EXPECT_EQ(attributes.nFileSizeLow, 44u + 2304);
    EXPECT_EQ(parent.names().size(), 1u) << "something was written outside the folder";
    DeleteFileW(file.c_str());
    RemoveDirectoryW(dest.c_str());
}

}  // namespace
}  // namespace quelltap::testing
