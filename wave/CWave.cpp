#include "wave/CWave.h"

#include <cstring>

#include <sys/types.h>

namespace quelltap {
namespace {

void putLE16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putLE32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t getLE32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The header bytes from offset 4 up to the samples: both lengths live in this span, the RIFF
// length at its start and the data length at its end.
constexpr long kLengthsOffset = 4;
constexpr std::size_t kLengthsSpan = CWave::kHeaderSize - kLengthsOffset;
constexpr std::size_t kRiffLengthAt = 0;
constexpr std::size_t kDataLengthAt = kLengthsSpan - 4;

// Positions beyond 2 GiB must work: a WAV file may grow to 4 GiB.
int seek(std::FILE* file, long long offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

}  // namespace

CWave::CWave() : format_{} { format_.formatTag = 1; }

CWave::~CWave() {
    if (file_ != nullptr) std::fclose(file_);
}

void CWave::SetFormat(std::uint16_t channels, std::uint32_t sampleRate,
                      std::uint16_t bitsPerSample) {
    format_.channels = channels;
    format_.samplesPerSecond = sampleRate;
    format_.bitsPerSample = bitsPerSample;
    format_.formatTag = 1;
    const std::uint32_t bitsPerFrame = static_cast<std::uint32_t>(channels) * bitsPerSample;
    format_.averageBytesPerSecond =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(bitsPerFrame) * sampleRate) >> 3);
    format_.blockAlign = static_cast<std::uint16_t>(bitsPerFrame / 8);
}

bool CWave::Create(const char* path) {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    file_ = std::fopen(path, "w+b");
    if (file_ == nullptr) return false;
    std::setvbuf(file_, streamBuffer_, _IOFBF, sizeof streamBuffer_);

    unsigned char header[kHeaderSize];
    std::memcpy(header + 0, "RIFF", 4);
    putLE32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE32(header + 16, 16);
    putLE16(header + 20, format_.formatTag);
    putLE16(header + 22, format_.channels);
    putLE32(header + 24, format_.samplesPerSecond);
    putLE32(header + 28, format_.averageBytesPerSecond);
    putLE16(header + 32, format_.blockAlign);
    putLE16(header + 34, format_.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    putLE32(header + 40, 0);
    std::fwrite(header, 1, sizeof header, file_);
    std::fflush(file_);
    return true;
}

std::uint64_t CWave::blockBytes(long long sampleCount) const {
    if (sampleCount <= 0) return 0;
    return static_cast<std::uint64_t>(sampleCount) * format_.blockAlign;
}

AppendResult CWave::AddSamples(const void* samples, long long sampleCount) {
    if (file_ == nullptr) return AppendResult::Appended;
    const std::uint64_t n = samples != nullptr ? blockBytes(sampleCount) : 0;

    unsigned char lengths[kLengthsSpan];
    seek(file_, kLengthsOffset, SEEK_SET);
    if (std::fread(lengths, 1, sizeof lengths, file_) != sizeof lengths) {
        // Nothing readable where the header should be: leave the file as it is.
        return AppendResult::Appended;
    }
    const std::uint32_t riffLength = getLE32(lengths + kRiffLengthAt);
    const std::uint32_t dataLength = getLE32(lengths + kDataLengthAt);
    if (riffLength + n > kMaxRiffLength) return AppendResult::WouldPassLimit;

    putLE32(lengths + kRiffLengthAt, static_cast<std::uint32_t>(riffLength + n));
    putLE32(lengths + kDataLengthAt, static_cast<std::uint32_t>(dataLength + n));
    seek(file_, kLengthsOffset, SEEK_SET);
    std::fwrite(lengths, 1, sizeof lengths, file_);
    seek(file_, 0, SEEK_END);
    if (n > 0) std::fwrite(samples, 1, static_cast<std::size_t>(n), file_);
    std::fflush(file_);
    return AppendResult::Appended;
}

}  // namespace quelltap
