// A reproducible stream of uniquely marked audio blocks, and the check that a set of WAV files
// holds them properly: every file a valid WAV whose header agrees with its size, holding whole
// blocks of its own format, consecutive in the stream; no block in two files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {

struct StreamFormat {
    int channels, bitsPerSample, sampleRate;
    int frameBytes() const { return channels * bitsPerSample / 8; }
    bool operator==(const StreamFormat& o) const {
        return channels == o.channels && bitsPerSample == o.bitsPerSample &&
               sampleRate == o.sampleRate;
    }
};

struct StreamBlock {
    int frames;
    StreamFormat format;
    std::size_t bytes() const { return static_cast<std::size_t>(frames) * format.frameBytes(); }
};

// Block i's bytes: an 8-byte mark naming i, then bytes that depend on i and the offset.
void fillBlock(std::uint32_t index, std::size_t bytes, unsigned char* out);

// Blocks of 1 to maxFrames frames (at least 8 bytes, so that each carries its mark), mostly in
// the first format, now and then switching to another.
std::vector<StreamBlock> randomStream(std::uint32_t seed, int count, int maxFrames);

// count blocks of the same size and format.
std::vector<StreamBlock> uniformStream(int count, int frames, StreamFormat format);

// Block index of the stream, marked by fillBlock, as the host hands it over.
Block streamBlock(const std::vector<StreamBlock>& stream, std::uint32_t index);
// Blocks first to first + count - 1 of the stream.
std::vector<Block> streamBlocks(const std::vector<StreamBlock>& stream, std::uint32_t first,
                                int count);
// Their bytes, appended.
std::vector<unsigned char> streamData(const std::vector<StreamBlock>& stream, std::uint32_t first,
                                      int count);

struct FileRun {
    std::string path;
    std::uint32_t first = 0, last = 0;  // block indices held, inclusive
    bool empty = true;
};

// Checks every file against the stream; returns an empty text when all is well, else what is
// wrong. runs receives what each file holds.
std::string checkFiles(const std::vector<std::string>& paths,
                       const std::vector<StreamBlock>& stream, std::vector<FileRun>* runs);

}  // namespace quelltap::testing
