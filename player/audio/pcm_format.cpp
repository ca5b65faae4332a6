/*
 * Decides which formats the player accepts and words formats for messages; both functions depend
 * only on their argument.
 */
#include "audio/pcm_format.h"

namespace player {

std::string checkPlayable(const PcmFormat& format) {
    switch (format.bitsPerSample) {
        case 8: case 16: case 24: case 32: break;
        default:
            return "unsupported sample size " + std::to_string(format.bitsPerSample) +
                   " bits (8, 16, 24 or 32)";
    }
    if (format.channels < 1 || format.channels > 32)
        return "unsupported channel count " + std::to_string(format.channels) + " (1 to 32)";
    // The lower bound rules out the zero of a default PcmFormat, which would otherwise become a
    // divisor in tone rendering and block pacing.
    if (format.sampleRate < 1 || format.sampleRate > 1000000)
        return "unsupported sample rate " + std::to_string(format.sampleRate) + " Hz";
    return {};
}

std::string describe(const PcmFormat& format) {
    return std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.bitsPerSample) +
           "-bit, " + std::to_string(format.channels) + " ch";
}

}  // namespace player
