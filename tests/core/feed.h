// Handing blocks to a recorder in the core tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "recording/recorder.h"
#include "test_support.h"

namespace quelltap::testing {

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
