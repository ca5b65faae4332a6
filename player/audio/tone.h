// Generated test tones: one sine per channel (each channel a little higher than the one before)
// with a faint seeded noise on top, so that no two blocks of a track are alike and a recording
// that lost, doubled or shifted a block cannot compare equal. Any frame can be computed on its
// own, so the same tone can be produced again for checking.
#pragma once

#include <cstdint>

#include "audio/pcm_format.h"

namespace player {

struct ToneSpec {
    PcmFormat format;
    std::uint64_t frames = 0;
    double frequency = 440.0;  // of the first channel, in Hz
    std::uint32_t seed = 1;
};

// Frames of a tone lasting `seconds` at `sampleRate` (rounded to the nearest frame).
std::uint64_t framesFor(double seconds, std::uint32_t sampleRate);

// Writes frames [first, first + count) of the tone into dst, interleaved, in the tone's format.
void renderTone(const ToneSpec& tone, std::uint64_t first, std::uint32_t count,
                unsigned char* dst);

// One sample value in [-1, 1) scaled to the format's integer range and stored little-endian
// (8-bit samples offset by 128, as PCM keeps them). Exposed for tests.
void storeSample(double value, std::uint16_t bits, unsigned char* dst);

}  // namespace player
