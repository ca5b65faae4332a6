// Blocks of distinct bytes, and handing them to a recorder, in the core tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recording/recorder.h"

namespace quelltap::testing {

// Frames of distinct bytes, so that misplaced or repeated data shows.
inline std::vector<unsigned char> pattern(std::size_t bytes, unsigned seed) {
    std::vector<unsigned char> v(bytes);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : v) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

// Hands one block of distinct bytes (frames of frameBytes each) to the recorder, checks that it
// came back untouched with its count, and returns its bytes.
inline std::vector<unsigned char> feedBlock(Recorder& recorder, int frames, int channels,
                                            int bits, int rate, unsigned seed) {
    const int frameBytes = channels * bits / 8;
    const auto bytes = pattern(static_cast<std::size_t>(frames > 0 ? frames : 0) *
                                   static_cast<std::size_t>(frameBytes > 0 ? frameBytes : 1),
                               seed);
    auto copy = bytes;
    const AudioBlock block{copy.data(), frames, bits, channels, rate};
    EXPECT_EQ(recorder.blockStep(block), frames);
    EXPECT_EQ(copy, bytes) << "the samples must come back unchanged";
    return bytes;
}

}  // namespace quelltap::testing
