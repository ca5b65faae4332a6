#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"
#include "wave/CWave.h"

namespace quelltap::testing {
namespace {

struct FormatCase {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t blockAlign;
    std::uint32_t byteRate;
};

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
        EXPECT_EQ(wave.format().extraSize, 0);
    }
}

class WaveFile : public ::testing::Test {
protected:
    std::string path() const { return folder.fileFor("take.wav"); }
    ScratchFolder folder;
};

TEST_F(WaveFile, HeaderIsCurrentAfterEveryBlock) {
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    ASSERT_TRUE(wave.Create(path().c_str()));

    WavFile empty = readWav(path());
    ASSERT_TRUE(empty.consistent());
    EXPECT_EQ(empty.riffLength, 36u);
    EXPECT_EQ(empty.fmtLength, 16u);
    EXPECT_EQ(empty.formatTag, 1);
    EXPECT_EQ(empty.channels, 2);
    EXPECT_EQ(empty.sampleRate, 44100u);
    EXPECT_EQ(empty.byteRate, 176400u);
    EXPECT_EQ(empty.blockAlign, 4);
    EXPECT_EQ(empty.bitsPerSample, 16);

    std::vector<unsigned char> expected;
    const int counts[] = {576, 1, 0, 1152, 70000, 576};
    unsigned seed = 0;
    for (int count : counts) {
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
    ASSERT_TRUE(wave.Create(path().c_str()));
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
    const Case cases[] = {
        {"count 0", 2, 16, false, 0},
        {"negative count", 2, 16, false, -576},
        {"null samples", 2, 16, true, 576},
        {"frames under one byte", 1, 4, false, 576},
    };
    const auto block = pattern(576 * 4, 3);
    for (const auto& c : cases) {
        CWave wave;
        wave.SetFormat(c.channels, 44100, c.bits);
        ASSERT_TRUE(wave.Create(path().c_str()));
        wave.AddSamples(c.nullPointer ? nullptr : block.data(), c.count);
        const WavFile w = readWav(path());
        EXPECT_TRUE(w.consistent()) << c.what;
        EXPECT_EQ(w.fileSize, 44u) << c.what;
    }
}

TEST_F(WaveFile, CreateEmptiesAnExistingFile) {
    {
        std::FILE* f = std::fopen(path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("an older file, much longer than a WAV header of 44 bytes, to be emptied", f);
        std::fclose(f);
    }
    CWave wave;
    wave.SetFormat(1, 8000, 8);
    ASSERT_TRUE(wave.Create(path().c_str()));
    const WavFile w = readWav(path());
    EXPECT_TRUE(w.consistent());
    EXPECT_EQ(w.fileSize, 44u);
}

TEST_F(WaveFile, FailedCreateLeavesAnInertObject) {
    const std::string missing = folder.text() + "/no such folder/take.wav";
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    EXPECT_FALSE(wave.Create(missing.c_str()));
    EXPECT_FALSE(wave.isOpen());
    const auto block = pattern(576 * 4, 1);
    EXPECT_EQ(wave.AddSamples(block.data(), 576), AppendResult::Appended);
    EXPECT_TRUE(folder.entries().empty());
}

TEST_F(WaveFile, ConstructionAndDestructionAloneTouchNoFile) {
    { CWave wave; }
    {
        CWave wave;
        wave.SetFormat(2, 44100, 16);
    }
    EXPECT_TRUE(folder.entries().empty());
}

// The lengths are read back from the file on every block, so a file planted near the limit
// behaves as a real one of nearly 4 GiB would.
TEST_F(WaveFile, RefusesABlockThatWouldPassTheRiffLimit) {
    CWave wave;
    wave.SetFormat(2, 44100, 16);
    ASSERT_TRUE(wave.Create(path().c_str()));
    const auto block = pattern(576 * 4, 5);
    wave.AddSamples(block.data(), 576);

    const std::uint32_t data = 0xFFFFFFFFu - 36 - 2304;  // room for exactly one more block
    writeLe32(path(), 4, 36 + data);
    writeLe32(path(), 40, data);

    EXPECT_EQ(wave.AddSamples(block.data(), 576), AppendResult::Appended);
    WavFile w = readWav(path());
    EXPECT_EQ(w.riffLength, 0xFFFFFFFFu);
    EXPECT_EQ(w.dataLength, 0xFFFFFFFFu - 36);
    EXPECT_EQ(w.fileSize, 44u + 2 * 2304);

    EXPECT_EQ(wave.AddSamples(block.data(), 1), AppendResult::WouldPassLimit);
    w = readWav(path());
    EXPECT_EQ(w.riffLength, 0xFFFFFFFFu) << "nothing wraps";
    EXPECT_EQ(w.fileSize, 44u + 2 * 2304) << "a refused block writes nothing";

    EXPECT_EQ(wave.AddSamples(block.data(), 0), AppendResult::Appended);
}

}  // namespace
}  // namespace quelltap::testing
