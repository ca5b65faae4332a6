// Writes one recording as one uncompressed PCM WAV file. The header is brought up to date on
// every append, from the lengths read back from the file itself, and the appended bytes are
// flushed to the operating system, so the file is a complete WAV after every block.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quelltap {

struct WaveFormat {
    std::uint16_t formatTag;  // 1: PCM
    std::uint16_t channels;
    std::uint32_t samplesPerSecond;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;  // bytes per sample frame
    std::uint16_t bitsPerSample;
    std::uint16_t extraSize;  // always 0; never written
};

enum class AppendResult {
    Appended,        // the block is in the file (or the object is inert and nothing happened)
    WouldPassLimit,  // the block would take the RIFF length past 0xFFFFFFFF: nothing was written
};

class CWave {
public:
    static constexpr std::uint32_t kHeaderSize = 44;
    static constexpr std::uint64_t kMaxRiffLength = 0xFFFFFFFFull;

    CWave();
    virtual ~CWave();
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    void SetFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample);

    // Creates (or empties) the file and writes the 44-byte header. Returns whether the file is
    // open; after a failure the object stays inert.
    bool Create(const char* path);

    // Appends sampleCount frames of blockAlign bytes each. A negative count or a null pointer
    // appends nothing (the header is still rewritten, unchanged).
    AppendResult AddSamples(const void* samples, long long sampleCount);

    const WaveFormat& format() const { return format_; }
    bool isOpen() const { return file_ != nullptr; }

    // Bytes a block of sampleCount frames takes in this file's format.
    std::uint64_t blockBytes(long long sampleCount) const;

private:
    WaveFormat format_;
    std::FILE* file_ = nullptr;
    char streamBuffer_[4096];
};

}  // namespace quelltap
