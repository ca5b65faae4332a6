// Reading PCM WAV files: the RIFF chunk walk that finds the format and the sample data, and a
// reader that hands the frames out in order.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>

#include "audio/pcm_format.h"

namespace player {

struct WavError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WavLayout {
    PcmFormat format;
    std::uint64_t dataOffset = 0;  // from the start of the file
    std::uint64_t dataBytes = 0;   // whole frames only, within the file
};

// Walks the chunks of a RIFF/WAVE stream. Accepts chunks in any order and of any kind around
// "fmt " and "data" (odd-sized chunks are padded to an even size), integer PCM in a plain or an
// extensible format record, a data chunk whose size is unknown (0 or 0xFFFFFFFF, as streaming
// writers leave it) or runs past the end of the file. Throws WavError naming the fault for
// anything else.
WavLayout parseWav(std::istream& in);

class WavFileReader {
public:
    // Opens the file named by a UTF-8 path; refuses one without a whole frame of audio.
    explicit WavFileReader(const std::string& path);  // throws WavError
    const PcmFormat& format() const { return layout_.format; }
    std::uint64_t totalFrames() const { return layout_.dataBytes / layout_.format.frameBytes(); }
    // Reads up to `frames` frames into dst; returns the frames read (0 at the end).
    std::uint32_t read(unsigned char* dst, std::uint32_t frames);
    void rewind();

private:
    std::string path_;
    std::ifstream file_;
    WavLayout layout_;
    std::uint64_t position_ = 0;  // bytes of data read so far
};

}  // namespace player
