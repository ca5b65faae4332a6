// WAV files as the recorder writes them: a 44-byte header (RIFF, a 16-byte integer PCM "fmt "
// chunk, then "data") and the samples. readWav reads such a file back strictly, field by field,
// so that a test sees exactly what was written; the stand-in player's reader
// (player/audio/wav_reader.h) is the lenient one that plays any layout a writer may leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelltap::testing {

// Little-endian numbers in bytes.
inline std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A WAV file as read back from disk, with its header's fields and its data.
struct WavFile {
    bool valid = false;  // 44 bytes at least, with the tags where the recorder puts them
    std::uint32_t riffLength = 0, dataLength = 0, fmtLength = 0;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, byteRate = 0;
    std::size_t fileSize = 0;
    std::vector<unsigned char> data;  // everything after the header

    // Header present, both lengths agreeing with the file's size.
    bool consistent() const {
        return valid && riffLength == fileSize - 8 && dataLength == fileSize - 44;
    }
};

WavFile readWav(const std::string& path);

// The bytes of a whole WAV file as the recorder writes it: the header for the format, then data.
std::vector<unsigned char> wavBytes(int channels, int sampleRate, int bitsPerSample,
                                    const std::vector<unsigned char>& data);

}  // namespace quelltap::testing
