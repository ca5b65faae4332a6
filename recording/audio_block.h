// One block of audio as the host hands it over: interleaved PCM frames.
#pragma once

namespace quelltap {

struct AudioBlock {
    const void* samples;  // interleaved PCM bytes, sampleCount frames
    int sampleCount;      // frames
    int bitsPerSample;
    int channels;
    int sampleRate;       // Hz
};

}  // namespace quelltap
