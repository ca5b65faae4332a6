/*
 * Builds repeatable streams of audio blocks and checks recorded files against them. A stream is
 * only a list of frame counts and formats; a block's bytes follow from its index and length, so
 * nothing played has to be kept for comparison. One side turns list entries into samples to play.
 * The other reads each block's index back from the file, generates the block again and compares.
 * Both sides therefore need the same list and the same indexes.
 */
#include "block_stream.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace quelltap::testing {
namespace {

// Scrambles a number so that neighbouring inputs give unrelated-looking outputs. Each step can be
// undone (the factors are odd, and overflow wraps), so two different inputs never give the same
// result. Zero stays zero.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

// A block opens with 8 bytes: two fixed ones, the index with its low byte first, and two check
// bytes taken from the scrambled index. The checker relies on this layout to find its place.
void fillBlock(std::uint32_t index, std::size_t bytes, unsigned char* out) {
    unsigned char mark[8] = {0xA5, 0x5A, static_cast<unsigned char>(index),
                             static_cast<unsigned char>(index >> 8),
                             static_cast<unsigned char>(index >> 16),
                             static_cast<unsigned char>(index >> 24), 0, 0};
    const std::uint32_t check = mix(index);
    mark[6] = static_cast<unsigned char>(check);
    mark[7] = static_cast<unsigned char>(check >> 8);
    // A block shorter than 8 bytes gets only the part of the mark that fits, so nothing is written
    // past its end.
    std::memcpy(out, mark, std::min<std::size_t>(8, bytes));
    for (std::size_t k = 8; k < bytes; ++k)
        out[k] = static_cast<unsigned char>(mix(index * 2654435761u + static_cast<std::uint32_t>(k)));
}

// The same seed gives the same stream. maxFrames must be above 0, as it is used as a divisor.
std::vector<StreamBlock> randomStream(std::uint32_t seed, int count, int maxFrames) {
    static const StreamFormat formats[] = {
        {1, 8, 22050}, {2, 16, 44100}, {1, 16, 48000}, {2, 24, 48000}};
    std::mt19937 random(seed);
    std::vector<StreamBlock> stream;
    stream.reserve(static_cast<std::size_t>(count));
    StreamFormat format = formats[0];
    for (int i = 0; i < count; ++i) {
        // Changes the format about once in 500 blocks, though the draw may pick the current one
        // again.
        if (random() % 500 == 0) format = formats[random() % 4];
        int frames = 1 + static_cast<int>(random() % static_cast<unsigned>(maxFrames));
        // Rounds up to the frames needed for the 8-byte mark: 2 for 6-byte frames, 8 for 1-byte
        // frames. This minimum wins over a smaller maxFrames.
        const int minFrames = (8 + format.frameBytes() - 1) / format.frameBytes();
        frames = std::max(frames, minFrames);
        stream.push_back({frames, format});
    }
    return stream;
}

// No minimum is applied here, so the caller has to choose blocks of at least 8 bytes if checkFiles
// is to read them.
std::vector<StreamBlock> uniformStream(int count, int frames, StreamFormat format) {
    return std::vector<StreamBlock>(static_cast<std::size_t>(count), StreamBlock{frames, format});
}

Block streamBlock(const std::vector<StreamBlock>& stream, std::uint32_t index) {
    // An index past the end of the stream throws here.
    const StreamBlock& s = stream.at(index);
    Block b{std::vector<unsigned char>(s.bytes()), s.frames, s.format.bitsPerSample,
            s.format.channels, s.format.sampleRate};
    fillBlock(index, s.bytes(), b.samples.data());
    return b;
}

std::vector<Block> streamBlocks(const std::vector<StreamBlock>& stream, std::uint32_t first,
                                int count) {
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(streamBlock(stream, first + static_cast<std::uint32_t>(i)));
    return blocks;
}

// Gives the bytes a recording of these blocks should hold after its header.
std::vector<unsigned char> streamData(const std::vector<StreamBlock>& stream, std::uint32_t first,
                                      int count) {
    std::vector<unsigned char> data;
    for (const Block& b : streamBlocks(stream, first, count))
        data.insert(data.end(), b.samples.begin(), b.samples.end());
    return data;
}

// Returns an empty string when all is well, otherwise the first fault found. runsOut is filled
// only on success, in the order of the paths and with files that hold no blocks included.
std::string checkFiles(const std::vector<std::string>& paths,
                       const std::vector<StreamBlock>& stream, std::vector<FileRun>* runsOut) {
    std::vector<FileRun> runs;
    std::vector<unsigned char> expected;
    for (const std::string& path : paths) {
        const WavFile w = readWav(path);
        if (!w.valid) return path + ": not a WAV file";
        // With 2304 bytes of data the file has 2348, the RIFF length is 2340 and the data length
        // 2304.
        if (w.riffLength != w.fileSize - 8) return path + ": RIFF length disagrees with the size";
        if (w.dataLength != w.fileSize - 44) return path + ": data length disagrees with the size";
        const StreamFormat format{w.channels, w.bitsPerSample, static_cast<int>(w.sampleRate)};
        const std::vector<unsigned char>& b = w.data;
        FileRun run;
        run.path = path;
        std::size_t at = 0;
        while (at < b.size()) {
            // The length is tested first, which keeps the marker bytes and the index read below
            // inside the data.
            if (b.size() - at < 8 || b[at] != 0xA5 || b[at + 1] != 0x5A)
                return path + ": data at offset " + std::to_string(44 + at) +
                       " is no block's start";
            const std::uint32_t index = le32(b, at + 2);
            if (index >= stream.size()) return path + ": unknown block";
            // A file may begin with any block, but from there on each index must be one higher
            // than the last.
            if (!run.empty && index != run.last + 1)
                return path + ": block " + std::to_string(index) + " follows block " +
                       std::to_string(run.last) + " (lost, repeated or reordered)";
            const StreamBlock& block = stream[index];
            if (!(block.format == format))
                return path + ": block " + std::to_string(index) + " in a file of another format";
            expected.resize(block.bytes());
            fillBlock(index, block.bytes(), expected.data());
            // The length test comes first so that the comparison cannot run past the data; a block
            // cut off at the end counts as torn.
            if (b.size() - at < expected.size() ||
                std::memcmp(b.data() + at, expected.data(), expected.size()) != 0)
                return path + ": block " + std::to_string(index) + " is torn or altered";
            at += expected.size();
            if (run.empty) run.first = index;
            run.last = index;
            run.empty = false;
        }
        runs.push_back(run);
    }
    std::vector<FileRun> held;
    for (const FileRun& r : runs)
        if (!r.empty) held.push_back(r);
    std::sort(held.begin(), held.end(),
              [](const FileRun& a, const FileRun& b) { return a.first < b.first; });
    // After sorting by first block, comparing neighbours is enough. Runs 0 to 4 and 4 to 9 share
    // block 4 and fail; 0 to 4 and 6 to 9 pass, because gaps between files are left to the caller.
    for (std::size_t i = 1; i < held.size(); ++i)
        if (held[i].first <= held[i - 1].last)
            return held[i].path + " and " + held[i - 1].path + " share blocks";
    if (runsOut) *runsOut = runs;
    return {};
}

}  // namespace quelltap::testing
