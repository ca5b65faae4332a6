// Recording onto a disk that fills up. The destination folder is a small tmpfs of its own (made
// by with-small-disk, in a private mount namespace with this prefix's wineserver inside it). The
// player hands over more blocks than the disk can take; when a write fails the recording must
// end as Stop would, with the window saying so, and leave a valid WAV whose header agrees with
// the bytes on disk and holds a whole-block prefix of what was handed over. Record then works
// again once there is room, or into another folder.
//
// Usage: quelltap_full_disk_tests [test options] PATH-TO-dsp_Quelltap.dll SMALL-DISK-FOLDER
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "block_stream.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr char kTitle[] = "Full Disk - Winamp";
constexpr char kFirstName[] = "Full Disk .wav";
constexpr char kSecondName[] = "01-Full Disk .wav";
constexpr char kFillerName[] = "filler.bin";
constexpr char kCannotWrite[] = "Error: cannot write file";
constexpr char kRecordingCd[] = "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...";
constexpr StreamFormat kCd{2, 16, 44100};
// A disk this large is not the small one: the program was not run through with-small-disk, or
// the wineserver that opens the files runs outside the namespace that holds the mount.
constexpr ULONGLONG kSmallDiskLimit = 4u << 20;
constexpr int kRecoveryBlocks = 10;
constexpr std::size_t kHeaderBytes = 44;

std::string theDisk;  // the small disk's folder, in Windows form

void emptyFolder(const std::string& folder) {
    for (const std::string& n : namesIn(folder)) DeleteFileA((folder + "\\" + n).c_str());
}

ULONGLONG freeBytes(const std::string& folder, ULONGLONG* total = nullptr) {
    ULARGE_INTEGER available{}, size{}, free{};
    GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, &size, &free);
    if (total != nullptr) *total = size.QuadPart;
    return available.QuadPart;
}

// Fills a file with bytes, all of them or fails.
::testing::AssertionResult writeFiller(const std::string& path, ULONGLONG bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::testing::AssertionFailure() << "cannot create " << path;
    const std::vector<char> chunk(65536, 'f');
    ULONGLONG left = bytes;
    bool ok = true;
    while (ok && left > 0) {
        const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(left, chunk.size()));
        DWORD wrote = 0;
        ok = WriteFile(file, chunk.data(), want, &wrote, nullptr) && wrote == want;
        left -= wrote;
    }
    CloseHandle(file);
    if (!ok) return ::testing::AssertionFailure() << "the filler stopped " << left << " bytes short";
    return ::testing::AssertionSuccess();
}

// How Record is made to work again after the disk filled.
enum class Recovery {
    AnotherFolder,    // the folder field names a folder on another disk
    RemoveFiller,     // the other file on the disk is removed; the recording stays
    RemoveRecording,  // the recording itself is removed
};

struct FullDiskCase {
    const char* name;
    int frames;                // per block
    int blocks;                // handed over while the disk fills: more than it takes
    ULONGLONG leaveFree;       // 0: the whole disk is free; else a filler leaves this much
    bool anyBlockFits;         // whether the disk has room for a block after the header
    Recovery recovery;
};

const FullDiskCase kCases[] = {
    // Blocks of a player's usual size; the last one to fit ends inside a page.
    {"CdBlocksFillTheDisk", 576, 200, 0, true, Recovery::AnotherFolder},
    // Blocks larger than a page: the write that fails has put part of a block on disk.
    {"LargeBlocksFillTheDisk", 4096, 40, 0, true, Recovery::RemoveRecording},
    // Other files took most of the disk: the recording fills what they left.
    {"OtherFilesLeaveLittleRoom", 576, 60, 64 * 1024, true, Recovery::RemoveFiller},
    // One page left: room for the header, not for the first block, which goes in part only.
    {"NoRoomForTheFirstBlock", 1152, 20, 4096, false, Recovery::RemoveFiller},
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(theDisk.empty());
        emptyFolder(theDisk);
        ULONGLONG total = 0;
        freeBytes(theDisk, &total);
        ASSERT_GT(total, 0u) << "cannot read the size of " << theDisk;
        ASSERT_LE(total, kSmallDiskLimit)
            << theDisk << " is not a small disk of its own: run through with-small-disk";
        registry::setFolder(theDisk);
    }
    void TearDown() override {
        host.reset();
        emptyFolder(theDisk);
        registry::removeKey();
    }

    std::unique_ptr<PluginHost> host = std::make_unique<PluginHost>();
};

TEST_P(FullDisk, RecordingEndsWithAValidFileAndRecordWorksAgain) {
    const FullDiskCase& c = GetParam();
    const std::vector<StreamBlock> stream =
        uniformStream(c.blocks + kRecoveryBlocks, c.frames, kCd);
    const std::size_t blockBytes = stream[0].bytes();

    if (c.leaveFree != 0) {
        const ULONGLONG free = freeBytes(theDisk);
        ASSERT_GT(free, c.leaveFree);
        ASSERT_TRUE(writeFiller(theDisk + "\\" + kFillerName, free - c.leaveFree));
    }
    const ULONGLONG freeAtStart = freeBytes(theDisk);
    ASSERT_GT(kHeaderBytes + static_cast<ULONGLONG>(blockBytes) * c.blocks, freeAtStart)
        << "the blocks would fit: the disk never fills";

    ASSERT_NO_FATAL_FAILURE(host->start());
    host->setTitle(kTitle);
    host->record();
    // Every block comes back unchanged with its count, before and after the disk fills.
    EXPECT_TRUE(host->play(streamBlocks(stream, 0, c.blocks)));

    // The recording ended as Stop would, and the window says why.
    EXPECT_EQ(host->text(kStatusField), kCannotWrite);
    EXPECT_EQ(host->caption(), "Quelltap");
    EXPECT_TRUE(host->enabled(kRecordButton));
    EXPECT_FALSE(host->enabled(kStopButton));

    // One file, a valid WAV whose header agrees with its size, holding blocks 0, 1, ... whole.
    std::vector<std::string> expectedNames{kFirstName};
    if (c.leaveFree != 0) expectedNames.push_back(kFillerName);
    std::sort(expectedNames.begin(), expectedNames.end());
    ASSERT_EQ(namesIn(theDisk), expectedNames);
    const std::string recording = theDisk + "\\" + kFirstName;
    std::vector<FileRun> runs;
    ASSERT_EQ(checkFiles({recording}, stream, &runs), "");
    const std::vector<unsigned char> recorded = readFile(recording);
    const std::size_t held = (recorded.size() - kHeaderBytes) / blockBytes;
    if (!runs[0].empty) {
        EXPECT_EQ(runs[0].first, 0u) << "the recording does not begin with the first block";
        EXPECT_EQ(runs[0].last + 1, held);
    }
    // It went on until the disk was full: what is missing would not fit on it.
    if (c.anyBlockFits) {
        EXPECT_GT(held, 0u);
        EXPECT_GT(recorded.size() + 2 * blockBytes + 2 * 4096, freeAtStart)
            << "the recording ended with " << held << " blocks, long before the disk was full";
    } else {
        EXPECT_EQ(held, 0u);
    }
    EXPECT_EQ(recorded, wavBytes(2, 44100, 16, streamData(stream, 0, static_cast<int>(held))));

    // Record again, somewhere with room: a normal recording of the blocks that follow.
    ScratchFolder other;
    std::string folder = theDisk, name = kFirstName;
    switch (c.recovery) {
        case Recovery::AnotherFolder:
            host->setFolderField(other.path());
            folder = other.path();
            break;
        case Recovery::RemoveFiller:
            ASSERT_TRUE(DeleteFileA((theDisk + "\\" + kFillerName).c_str()));
            name = kSecondName;
            break;
        case Recovery::RemoveRecording:
            ASSERT_TRUE(DeleteFileA(recording.c_str()));
            break;
    }
    host->record();
    EXPECT_FALSE(host->enabled(kRecordButton));
    EXPECT_TRUE(host->enabled(kStopButton));
    const std::uint32_t next = static_cast<std::uint32_t>(c.blocks);
    EXPECT_TRUE(host->play(streamBlocks(stream, next, kRecoveryBlocks)));
    EXPECT_EQ(host->text(kStatusField), kRecordingCd);
    EXPECT_NE(host->caption(), "Quelltap") << "no progress shown";
    host->stop();
    EXPECT_EQ(readFile(folder + "\\" + name),
              wavBytes(2, 44100, 16, streamData(stream, next, kRecoveryBlocks)));
    if (c.recovery == Recovery::AnotherFolder || c.recovery == Recovery::RemoveFiller) {
        EXPECT_EQ(readFile(recording), recorded) << "the first recording changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quelltap::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s [test options] PATH-TO-dsp_Quelltap.dll SMALL-DISK-FOLDER\n",
                     argv[0]);
        return 2;
    }
    quelltap::testing::setPluginPath(argv[1]);
    quelltap::testing::theDisk = quelltap::testing::windowsPath(argv[2]);
    return RUN_ALL_TESTS();
}
