/*
 * Computes test tones as PCM: a sine per channel plus faint noise. Each sample depends only on the
 * spec, frame number and channel, so a rewound or differently divided read gives the same bytes.
 */
#include "audio/tone.h"

#include <cmath>

namespace player {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A stateless mix of (seed, frame, channel) into 32 well-spread bits.
std::uint32_t hash(std::uint32_t seed, std::uint64_t frame, std::uint32_t channel) {
    std::uint64_t x = frame * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(seed) << 32) ^
                      (channel * 0xC2B2AE3D27D4EB4Full);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<std::uint32_t>(x);
}

}  // namespace

std::uint64_t framesFor(double seconds, std::uint32_t sampleRate) {
    // Written as a negation so that NaN gives 0 too, like zero and negative lengths.
    if (!(seconds > 0)) return 0;
    return static_cast<std::uint64_t>(std::llround(seconds * sampleRate));
}

void storeSample(double value, std::uint16_t bits, unsigned char* dst) {
    if (value > 1.0) value = 1.0;
    if (value < -1.0) value = -1.0;
    // For 16 bits top is 32767, so -1.0 becomes -32767; for 8 bits -1.0, 0 and 1.0 are stored as
    // 1, 128 and 255.
    const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
    std::int64_t v = std::llround(value * static_cast<double>(top));
    if (v > top) v = top;
    if (v < -top - 1) v = -top - 1;
    if (bits == 8) {
        dst[0] = static_cast<unsigned char>(v + 128);
        return;
    }
    // The unsigned copy keeps the two's complement bits: -2 in 24 bits is written as FE FF FF.
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (unsigned i = 0; i < bits / 8u; ++i) dst[i] = static_cast<unsigned char>(u >> (8 * i));
}

void renderTone(const ToneSpec& tone, std::uint64_t first, std::uint32_t count,
                unsigned char* dst) {
    const PcmFormat& f = tone.format;
    const std::size_t width = f.bytesPerSample();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t n = first + i;
        for (std::uint32_t c = 0; c < f.channels; ++c) {
            // Channels differ in pitch: 440 Hz on channel 0 gives 550 Hz on channel 1.
            const double hz = tone.frequency * (1.0 + c / 4.0);
            // The phase is reduced in whole cycles first, so that late frames keep their precision.
            const double cycles = std::fmod(hz * static_cast<double>(n) / f.sampleRate, 1.0);
            // The noise stays within 1/128 either way, so with the half-scale sine the sum never
            // reaches the clipping limit.
            const double noise = (hash(tone.seed, n, c) / 4294967296.0 - 0.5) / 64.0;
            storeSample(0.5 * std::sin(2 * kPi * cycles) + noise, f.bitsPerSample, dst);
            dst += width;
        }
    }
}

}  // namespace player
