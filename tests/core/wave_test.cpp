#include <gtest/gtest.h>

#include <cstdio>

#include "fake_platform.h"
#include "feed.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"
#include "wave/CWave.h"

namespace quelltap::testing {
namespace {

// The first three fields go into SetFormat; the last two are what it must derive from them.
struct FormatCase {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t blockAlign;
    std::uint32_t byteRate;
};

// The frame size is channels x bits / 8 rounded down, but the byte rate must not be built from
// that rounded value: one channel of 4 bits at 8000 Hz has a frame size of 0 and still 4000 bytes
// per second.
TEST(WaveFormat, DerivesFrameSizeAndByteRate) {
    const FormatCase cases[] = {
        {2, 44100, 16, 4, 176400},
        {1, 22050, 8, 1, 22050},
        {2, 48000, 24, 6, 288000},
        {6, 96000, 24, 18, 1728000},
        {1, 8000, 4, 0, 4000},  // below one byte per frame
        {8, 192000, 32, 32, 6144000},
        // channels x bits x rate passes 32 bits; the byte rate is still exact.
        {64, 3000000, 32, 256, 768000000},
    };
    for (const auto& c : cases) {
        CWave wave;
        wave.SetFormat(c.channels, c.rate, c.bits);
        EXPECT_EQ(wave.format().formatTag, 1);
        EXPECT_EQ(wave.format().blockAlign, c.blockAlign) << c.channels << "x" << c.bits;
        EXPECT_EQ(wave.format().averageBytesPerSecond, c.byteRate) << c.channels << "x" << c.bits;
    }
}

// Members are destroyed in reverse order, so the folder outlives the platform object, and a CWave
// local to a test body is gone before either.
class WaveFile : public ::testing::Test {
protected:
    std::string path() const { return folder.file("take.wav"); }
    std::u16string widePath() const { return u16(path()); }
    ScratchFolder folder;
    FakePlatform files;
};

TEST_F(WaveFile, HeaderIsCurrentAfterEveryBlock) {
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    ASSERT_EQ(wave.Create(files, widePath().c_str()), CreateResult::Created);

    WavFile empty = readWav(path());
    ASSERT_TRUE(empty.consistent());
    // The RIFF length leaves out its own first 8 bytes, so a file that is only its 44-byte header
    // says 36.
    EXPECT_EQ(empty.riffLength, 36u);
    EXPECT_EQ(empty.fmtLength, 16u);
    EXPECT_EQ(empty.formatTag, 1);
    EXPECT_EQ(empty.channels, 2);
    EXPECT_EQ(empty.sampleRate, 44100u);
    EXPECT_EQ(empty.byteRate, 176400u);
    EXPECT_EQ(empty.blockAlign, 4);
    EXPECT_EQ(empty.bitsPerSample, 16);

    std::vector<unsigned char> expected;
    // One frame, an empty block and one above 65535 frames are mixed with ordinary sizes; the
    // block after the empty one shows that it did not disturb the write position.
    const int counts[] = {576, 1, 0, 1152, 70000, 576};
    unsigned seed = 0;
    for (int count : counts) {
        // A new seed for each block makes a repeated or swapped block differ from the expected
        // bytes.
        const auto block = pattern(static_cast<std::size_t>(count) * 4, ++seed);
        ASSERT_EQ(wave.AddSamples(block.data(), count), AppendResult::Appended);
        expected.insert(expected.end(), block.begin(), block.end());
        // Read back while the writer still holds the file open: nothing waits for the close.
        const WavFile now = readWav(path());
        ASSERT_TRUE(now.consistent()) << "after a block of " << count;
        EXPECT_EQ(now.dataLength, expected.size());
        EXPECT_EQ(now.data, expected) << "after a block of " << count;
    }
}

TEST_F(WaveFile, BlocksOfMoreThan65535FramesAreWhole) {
    CWave wave;
    wave.SetFormat(2, 48000, 24);
    ASSERT_EQ(wave.Create(files, widePath().c_str()), CreateResult::Created);
    // A count cut to 16 bits would turn 70000 into 4464 frames, leaving 26784 bytes instead of
    // 420000.
    const auto block = pattern(70000 * 6, 7);
    wave.AddSamples(block.data(), 70000);
    const WavFile w = readWav(path());
    ASSERT_TRUE(w.consistent());
    EXPECT_EQ(w.dataLength, 70000u * 6);
    EXPECT_EQ(w.data, block);
}

TEST_F(WaveFile, BlocksThatCarryNoBytesAppendNothing) {
    struct Case {
        const char* what;
        std::uint16_t channels, bits;
        bool nullPointer;
        long long count;
    };
    // Each case has one reason to carry no bytes. The null pointer comes with a positive count,
    // and the 4-bit mono frame has a size of 0, so its 576 frames amount to nothing.
    const Case cases[] = {
        {"count 0", 2, 16, false, 0},
        {"negative count", 2, 16, false, -576},
        {"null samples", 2, 16, true, 576},
        {"frames under one byte", 1, 4, false, 576},
    };
    const auto block = pattern(576 * 4, 3);
    for (const auto& c : cases) {
        // Each case needs a name of its own, because Create refuses one that exists.
        const std::string path = folder.file(std::string(c.what) + ".wav");
        CWave wave;
        wave.SetFormat(c.channels, 44100, c.bits);
        ASSERT_EQ(wave.Create(files, u16(path).c_str()), CreateResult::Created);
        wave.AddSamples(c.nullPointer ? nullptr : block.data(), c.count);
        const WavFile w = readWav(path);
        EXPECT_TRUE(w.consistent()) << c.what;
        EXPECT_EQ(w.fileSize, 44u) << c.what;
    }
}

TEST_F(WaveFile, CreateNeverOpensAnExistingFile) {
    // Being longer than 44 bytes, the text would reveal both a header written over its start and a
    // truncated file.
    const std::string older =
        "an older file, much longer than a WAV header of 44 bytes, that must stay as it is";
    {
        std::FILE* f = std::fopen(path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(older.c_str(), f);
        std::fclose(f);
    }
    CWave wave;
    wave.SetFormat(1, 8000, 8);
    EXPECT_EQ(wave.Create(files, widePath().c_str()), CreateResult::NameTaken);
    EXPECT_FALSE(wave.isOpen());
    const auto block = pattern(576, 1);
    // Without an open file AddSamples still answers Appended, so that result alone does not prove
    // that anything was written.
    EXPECT_EQ(wave.AddSamples(block.data(), 576), AppendResult::Appended);
    const auto bytes = readFile(path());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), older);
}

TEST_F(WaveFile, FailedCreateLeavesAnInertObject) {
    // The parent folder is absent, which must give Failed rather than NameTaken; the empty listing
    // at the end shows that Create did not make the folder either.
    const std::string missing = folder.path() + "/no such folder/take.wav";
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    EXPECT_EQ(wave.Create(files, u16(missing).c_str()), CreateResult::Failed);
    EXPECT_FALSE(wave.isOpen());
    const auto block = pattern(576 * 4, 1);
    EXPECT_EQ(wave.AddSamples(block.data(), 576), AppendResult::Appended);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(WaveFile, ConstructionAndDestructionAloneTouchNoFile) {
    { CWave wave; }
    {
        CWave wave;
        wave.SetFormat(2, 44100, 16);
    }
    EXPECT_TRUE(folder.names().empty());
}

#ifndef _WIN32
// Another program renames a file of its own onto the recording's path (natively: under Wine the
// plug-in's tests do it to the real DLL).
class WaveFileReplaced : public WaveFile {
protected:
    static constexpr char kOther[] = "another program's file, which must stay as it is";
    std::string contentAt(const std::string& at) const {
        const auto bytes = readFile(at);
        return std::string(bytes.begin(), bytes.end());
    }
};

// The header cannot be written, and by then the path leads to another file: the new file goes,
// the other stays.
TEST_F(WaveFileReplaced, AFailedHeaderRemovesOnlyItsOwnFile) {
    files.afterCreate = [](const std::string& at) { FakePlatform::putOtherFileAt(at, kOther); };
    files.faults.kind = FaultPlan::Kind::Error;
    files.faults.at = 1;  // the header's write, after the create
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    EXPECT_EQ(wave.Create(files, widePath().c_str()), CreateResult::Failed);
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(contentAt(path()), kOther);

    // At its own path, the file that takes no header goes.
    files.afterCreate = nullptr;
    files.faults.operations = 0;
    const std::string own = folder.file("own.wav");
    EXPECT_EQ(wave.Create(files, u16(own).c_str()), CreateResult::Failed);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"take.wav"});
}

// The file tells whether its path still leads to it; when it does not, what it holds is saved
// whole under another name, and the other program's file is left alone.
TEST_F(WaveFileReplaced, ARecordingWhosePathWasTakenIsSavedUnderAnotherName) {
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    ASSERT_EQ(wave.Create(files, widePath().c_str()), CreateResult::Created);
    const auto first = pattern(576 * 4, 1), second = pattern(1000 * 4, 2);
    ASSERT_EQ(wave.AddSamples(first.data(), 576), AppendResult::Appended);
    EXPECT_TRUE(wave.IsAtItsPath());
    FakePlatform::putOtherFileAt(path(), kOther);
    EXPECT_FALSE(wave.IsAtItsPath());
    ASSERT_EQ(wave.AddSamples(second.data(), 1000), AppendResult::Appended)
        << "the file still takes blocks";

    // A taken name is not written over.
    EXPECT_EQ(wave.SaveCopy(files, widePath().c_str()), CreateResult::NameTaken);
    const std::string saved = folder.file("01-take.wav");
    ASSERT_EQ(wave.SaveCopy(files, u16(saved).c_str()), CreateResult::Created);
    const WavFile copy = readWav(saved);
    ASSERT_TRUE(copy.consistent());
    EXPECT_EQ(copy.channels, 2);
    EXPECT_EQ(copy.sampleRate, 44100u);
    std::vector<unsigned char> both(first);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(copy.data, both);
    EXPECT_EQ(contentAt(path()), kOther);
    EXPECT_EQ(wave.path(), widePath());
}

TEST_F(WaveFileReplaced, ACopyThatCannotBeWrittenWholeIsNotLeftBehind) {
    CWave wave;
    wave.SetFormat(1, 8000, 8);
    ASSERT_EQ(wave.Create(files, widePath().c_str()), CreateResult::Created);
    const auto block = pattern(4000, 3);
    ASSERT_EQ(wave.AddSamples(block.data(), 4000), AppendResult::Appended);
    FakePlatform::putOtherFileAt(path(), kOther);
    files.faults.kind = FaultPlan::Kind::DiskFull;
    files.faults.diskBytes = 1000;
    EXPECT_EQ(wave.SaveCopy(files, u16(folder.file("01-take.wav")).c_str()),
              CreateResult::Failed);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(contentAt(path()), kOther);
}
#endif

// A file of nearly 4 GiB, in memory: blocks of 1 MiB up to the limit of 4,294,967,295 bytes
// (FAT32's), then blocks that would pass it are refused and write nothing.
TEST(WaveLimit, RefusesABlockThatWouldPassTheFileLimit) {
    FakePlatform files;
    files.inMemory = true;
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    const std::u16string path = u"big.wav";
    ASSERT_EQ(wave.Create(files, path.c_str()), CreateResult::Created);
    const MemoryFile& file = files.memory["big.wav"];

    const auto mebibyte = pattern(1 << 20, 5);
    const long long framesPerMebibyte = (1 << 20) / 4;
    std::uint64_t data = 0;
    while (wave.AddSamples(mebibyte.data(), framesPerMebibyte) == AppendResult::Appended)
        data += 1 << 20;
    EXPECT_EQ(data, 4095ull << 20) << "every whole MiB that fits was taken";
    const std::uint64_t room = 0xFFFFFFFFull - 44 - data;  // bytes the file has left
    const long long lastFrames = static_cast<long long>(room / 4);
    ASSERT_EQ(wave.AddSamples(mebibyte.data(), lastFrames), AppendResult::Appended);
    data += static_cast<std::uint64_t>(lastFrames) * 4;

    std::vector<unsigned char> head(file.head.begin(), file.head.begin() + 44);
    EXPECT_EQ(le32(head, 4), 36 + data);
    EXPECT_EQ(le32(head, 40), data);
    EXPECT_EQ(file.size, 44 + data);
    EXPECT_EQ(file.size, 0xFFFFFFFFull - 3) << "the largest whole frame count that fits";

    EXPECT_EQ(wave.AddSamples(mebibyte.data(), 1), AppendResult::WouldPassLimit);
    head.assign(file.head.begin(), file.head.begin() + 44);
    EXPECT_EQ(le32(head, 4), 36 + data) << "nothing wraps";
    EXPECT_EQ(file.size, 44 + data) << "a refused block writes nothing";
    EXPECT_EQ(wave.AddSamples(mebibyte.data(), 0), AppendResult::Appended);
}

}  // namespace
}  // namespace quelltap::testing
