// Where the recorder refuses to make a file, and the limits of the WAV format it keeps to: a
// folder that is no full path or too long, a byte rate beyond the header's 32 bits, files within
// 4,294,967,295 bytes (FAT32's limit), a block too large for any file. Files in memory, so that
// any folder will do and gigabytes cost nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "tests/support/wav.h"
#include "ui/window_texts.h"

namespace quelltap::testing {
namespace {

struct MemoryRig : RecorderRig {
    MemoryRig() : RecorderRig(Files::Memory) {}
};

// A folder that would put the file wherever the process stands, or that is too long for any
// name, is refused at the first block: no file, Idle, the buttons back to Record, and why.
TEST(RecorderFolders, AFolderNoFileCanGoIntoEndsTheRecordingAndSaysWhy) {
    const struct {
        const char* what;
        std::u16string folder;
        std::string status;
    } cases[] = {
        {"empty", u"", ui::kFolderNotFullPathText},
        {"relative", u"out", ui::kFolderNotFullPathText},
        {"drive-relative", u"Y:out", ui::kFolderNotFullPathText},
        {"the current drive's root", u"\\Music", ui::kFolderNotFullPathText},
        {"a device", u"\\\\.\\C:\\Music", ui::kFolderNotFullPathText},
        {"longer than 259 characters", u"C:\\" + std::u16string(300, u'f'), ui::kFolderTooLongText},
        {"no room for any name", u"C:\\" + std::u16string(253, u'f'), ui::kFolderTooLongText},
    };
    for (const auto& c : cases) {
        for (bool changedWhileArmed : {false, true}) {
            const std::string what =
                std::string(c.what) + (changedWhileArmed ? ", typed after Record" : "");
            MemoryRig rig;
            rig.recorder.setFolder(changedWhileArmed ? u"R:\\Rec" : c.folder.c_str());
            rig.recorder.arm();
            if (changedWhileArmed) rig.recorder.setFolder(c.folder.c_str());
            feedBlock(rig.recorder, 576, 2, 16, 44100, 1);
            const WindowUpdates u = rig.take();
            EXPECT_EQ(rig.recorder.state(), RecorderState::Idle) << what;
            EXPECT_EQ(ui::statusText(u), c.status) << what;
            EXPECT_TRUE(u.changed & WindowUpdates::Stopped) << what;
            EXPECT_TRUE((u.changed & WindowUpdates::FileName) && u.fileName[0] == 0) << what;
            EXPECT_TRUE(rig.platform.created.empty()) << what << ": nothing is created";
            feedBlock(rig.recorder, 576, 2, 16, 44100, 2);
            EXPECT_TRUE(rig.platform.created.empty()) << what;
        }
    }
}

// The same recorder records again once the folder is a full path.
TEST(RecorderFolders, ARefusedFolderMendedRecords) {
    MemoryRig rig;
    rig.recorder.setFolder(u"Music");
    rig.recorder.arm();
    feedBlock(rig.recorder, 576, 2, 16, 44100, 1);
    rig.recorder.setFolder(u"\\\\server\\share\\Music");
    rig.recorder.arm();
    const auto block = feedBlock(rig.recorder, 576, 2, 16, 44100, 2);
    EXPECT_EQ(rig.recorder.state(), RecorderState::Recording);
    ASSERT_EQ(rig.platform.created,
              std::vector<std::string>{"\\\\server\\share\\Music\\3. Artist - Song .wav"});
    EXPECT_EQ(rig.platform.memory.begin()->second.size, 44 + block.size());
}

// A folder the code page holds but only in more bytes than a path takes is not cut: the file
// goes into the folder itself, named by the UTF-16 rule.
TEST(RecorderFolders, AFolderTooLongInTheCodePageIsNotCut) {
    MemoryRig rig;
    rig.platform.codePageExtras[u'\u8868'] = "\x95\x5C";  // 表 in code page 932
    const std::u16string folder = u"C:\\" + std::u16string(150, u'\u8868');
    rig.recorder.setFolder(folder.c_str());
    rig.platform.title = "ab";
    rig.recorder.arm();
    feedBlock(rig.recorder, 576, 2, 16, 44100, 1);
    EXPECT_EQ(rig.recorder.state(), RecorderState::Recording);
    EXPECT_EQ(rig.platform.created, std::vector<std::string>{u8(folder + u"\\ab.wav")});
}

// The header keeps the byte rate in 32 bits: a format whose rate times block align does not fit
// is refused, as another unsupported format is, and waits armed; one that fits exactly is
// recorded with its byte rate.
TEST(RecorderFormats, TheByteRateMustFitTheHeader) {
    const struct {
        int channels, bits, rate;
        bool recorded;
    } cases[] = {
        {2, 16, 2000000000, false},  // 8,000,000,000 bytes a second
        {1, 24, 2147483647, false},  // 6,442,450,941
        {1, 32, 1073741824, false},  // 4,294,967,296: one past
        {1, 32, 1073741823, true},   // 4,294,967,292
        {1, 16, 2147483647, true},   // 4,294,967,294
        {2, 16, 44100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " x " << c.bits << " bits at " << c.rate);
        MemoryRig rig;
        rig.recorder.arm();
        feedBlock(rig.recorder, 4, c.channels, c.bits, c.rate, 1);
        const WindowUpdates u = rig.take();
        if (!c.recorded) {
            EXPECT_EQ(rig.recorder.state(), RecorderState::Armed);
            EXPECT_EQ(ui::statusText(u), ui::kUnsupportedFormatText);
            EXPECT_TRUE(rig.platform.created.empty());
            continue;
        }
        EXPECT_EQ(rig.recorder.state(), RecorderState::Recording);
        ASSERT_EQ(rig.platform.memory.size(), 1u);
        const std::vector<unsigned char>& head = rig.platform.memory.begin()->second.head;
        ASSERT_GE(head.size(), 44u);
        const std::uint32_t align = static_cast<std::uint32_t>(c.channels * c.bits / 8);
        EXPECT_EQ(le32(head, 24), static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(le32(head, 28), static_cast<std::uint64_t>(align) * static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(head[32] | head[33] << 8, static_cast<int>(align));
    }
}

// No file passes 4,294,967,295 bytes, the most FAT32 holds: frames of one byte fill a file to
// exactly that size, and the block that would pass it begins the next file, whole.
TEST(RecorderLimit, NoFilePassesTheFat32Limit) {
    constexpr long long kMiB = 1 << 20;
    constexpr int kRoom = static_cast<int>(0xFFFFFFFFll - 44 - 4095 * kMiB);  // left after 4095 MiB
    const struct {
        const char* what;
        int lastFrames;  // of the block after the 4095 MiB
        std::uint64_t firstSize, nextSize;
    } cases[] = {
        {"a block that fills the file exactly", kRoom, 0xFFFFFFFFull, 0},
        {"one byte more goes whole into the next file", kRoom + 1, 0xFFFFFFFFull - kRoom,
         44 + static_cast<std::uint64_t>(kRoom) + 1},
    };
    const auto tail = pattern(static_cast<std::size_t>(kRoom) + 1, 4);
    for (const auto& c : cases) {
        MemoryRig rig;
        rig.recorder.arm();
        fillTo4095MiB(rig.recorder, 1, 8, 8000, 3);
        ASSERT_FALSE(::testing::Test::HasFailure()) << c.what;
        rig.recorder.blockStep(AudioBlock{tail.data(), c.lastFrames, 8, 1, 8000});
        rig.recorder.stop();
        const MemoryFile& first = rig.platform.memory["R:\\3. Artist - Song .wav"];
        EXPECT_EQ(first.size, c.firstSize) << c.what;
        EXPECT_EQ(le32(first.head, 4), c.firstSize - 8) << c.what;
        EXPECT_EQ(le32(first.head, 40), c.firstSize - 44) << c.what;
        if (c.nextSize == 0) {
            EXPECT_EQ(rig.platform.memory.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(rig.platform.memory.size(), 2u) << c.what;
        const MemoryFile& next = rig.platform.memory["R:\\01-3. Artist - Song .wav"];
        EXPECT_EQ(next.size, c.nextSize) << c.what;
        EXPECT_EQ(le32(next.head, 40), c.nextSize - 44) << c.what;
        EXPECT_TRUE(std::equal(next.head.begin() + 44, next.head.end(), tail.begin()))
            << c.what << ": the block begins the next file";
    }
}

// A first block larger than any WAV file can take makes no file at all: the recording waits
// armed, and the next block that fits begins the file.
TEST(RecorderLimit, AFirstBlockTooLargeForAnyFileMakesNoFile) {
    MemoryRig rig;
    rig.recorder.arm();
    std::vector<unsigned char> few(16);
    // 2,147,483,647 frames of two bytes: 4,294,967,294 bytes, more than a file's data can be.
    rig.recorder.blockStep(AudioBlock{few.data(), 2147483647, 16, 1, 44100});
    WindowUpdates u = rig.take();
    EXPECT_EQ(ui::statusText(u), ui::kBlockTooLargeText);
    EXPECT_EQ(rig.recorder.state(), RecorderState::Armed);
    EXPECT_TRUE(rig.platform.created.empty()) << "no empty file is left behind";

    const auto block = feedBlock(rig.recorder, 576, 1, 16, 44100, 5);
    EXPECT_EQ(rig.recorder.state(), RecorderState::Recording);
    ASSERT_EQ(rig.platform.created.size(), 1u);
    EXPECT_EQ(rig.platform.memory.begin()->second.size, 44 + block.size());
}

}  // namespace
}  // namespace quelltap::testing
