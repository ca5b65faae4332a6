/*
 * Converts between WAV bytes and their header fields at fixed offsets. parseWav returns early with
 * valid false when the size or a tag is wrong, leaving the other fields at their defaults apart
 * from fileSize. wavBytes builds the same layout in memory, so a test can compare it with a
 * recorded file byte for byte.
 */
#include "tests/support/wav.h"

#include <cstring>

#include "tests/support/files.h"

namespace quelltap::testing {
namespace {

WavFile parseWav(const std::vector<unsigned char>& b) {
    WavFile w;
    w.fileSize = b.size();
    // This must come before the tag checks and field reads, which index up to byte 43 unchecked.
    if (b.size() < 44) return w;
    if (std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    w.valid = true;
    w.riffLength = le32(b, 4);
    w.fmtLength = le32(b, 16);
    w.formatTag = le16(b, 20);
    w.channels = le16(b, 22);
    w.sampleRate = le32(b, 24);
    w.byteRate = le32(b, 28);
    w.blockAlign = le16(b, 32);
    w.bitsPerSample = le16(b, 34);
    w.dataLength = le32(b, 40);
    w.data.assign(b.begin() + 44, b.end());
    return w;
}

}  // namespace

WavFile readWav(const std::string& path) { return parseWav(readFile(path)); }

std::vector<unsigned char> wavBytes(int channels, int sampleRate, int bitsPerSample,
                                    const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    auto text = [&](const char* s) { out.insert(out.end(), s, s + std::strlen(s)); };
    auto le = [&](unsigned long v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz a byte rate of 176400.
    const unsigned long blockAlign = static_cast<unsigned long>(channels) * bitsPerSample / 8;
    text("RIFF");
    le(36 + data.size(), 4);
    text("WAVEfmt ");
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(sampleRate, 4);
    le(blockAlign * sampleRate, 4);
    le(blockAlign, 2);
    le(bitsPerSample, 2);
    text("data");
    le(data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace quelltap::testing
