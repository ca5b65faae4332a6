// The format of a stream of interleaved integer PCM frames, as the player hands it to a DSP
// plug-in: little-endian samples, 8-bit unsigned, 16-, 24- and 32-bit signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace player {

struct PcmFormat {
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t channels = 0;

    std::size_t bytesPerSample() const { return bitsPerSample / 8u; }
    std::size_t frameBytes() const { return bytesPerSample() * channels; }

    friend bool operator==(const PcmFormat& a, const PcmFormat& b) {
        return a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
               a.channels == b.channels;
    }
};

// The formats the player can play: 8, 16, 24 or 32 bits, 1 to 32 channels, 1 Hz to 1 MHz.
// Returns an empty text when the format is playable, otherwise why not.
std::string checkPlayable(const PcmFormat& format);

// "44100 Hz, 16-bit, 2 ch"
std::string describe(const PcmFormat& format);

}  // namespace player
