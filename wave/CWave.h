// Writes one recording as one uncompressed PCM WAV file, through the platform's file interface.
// Each block's samples are appended first; only when all of them are on disk are the header's
// two lengths brought up to date, in one write. So the header never claims more than the file
// holds, and the file is a complete WAV after every block. A write that fails takes the file
// back to its last whole block and leaves the object inert; the file is closed when the object
// is destroyed, which its owner may do at a better moment.
//
// Another program may rename a file of its own onto the file's path while it is being written
// (the file then goes on without a name, where nobody can reach it). Before it lets the file go,
// the owner asks IsAtItsPath, and when it is not, saves what the file holds under another name
// (SaveCopy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace quelltap {

struct WaveFormat {
    std::uint16_t formatTag;  // 1: PCM
    std::uint16_t channels;
    std::uint32_t samplesPerSecond;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;  // bytes per sample frame
    std::uint16_t bitsPerSample;
};

enum class AppendResult {
    Appended,        // the block is in the file (or the object is inert and nothing happened)
    WouldPassLimit,  // the block would take the file past kMaxFileSize bytes: nothing was written
    WriteFailed,     // the file could not take the block: it holds the blocks before it, and the
                     // object is inert from now on
};

class CWave {
public:
    static constexpr std::uint32_t kHeaderSize = 44;
    // The largest file: what FAT32 takes, and within what the RIFF length can say.
    static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

    CWave();
    virtual ~CWave();
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    void SetFormat(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bitsPerSample);

    // Creates the file at path, never over something that exists, and writes the 44-byte
    // header. A file whose header cannot be written is discarded again (Failed), through the
    // file and not by its path, which may lead to another file by then. After anything but
    // Created the object stays inert.
    CreateResult Create(FileSystem& files, const char16_t* path);

    // Whether the path the file was created at still leads to it. True when there is no file.
    bool IsAtItsPath();

    // Copies what the file holds, the header and the whole blocks it accounts for, into a new
    // file at path (never over something that exists). A copy that cannot be written whole is
    // discarded (Failed). The object's own file stays as it is.
    CreateResult SaveCopy(FileSystem& files, const char16_t* path);

    // The path the file was created at (empty before).
    const std::u16string& path() const { return path_; }

    // Appends sampleCount frames of blockAlign bytes each. A count of 0 or less, or a null
    // pointer, appends nothing and writes nothing.
    AppendResult AddSamples(const void* samples, long long sampleCount);

    const WaveFormat& format() const { return format_; }
    // Whether the file takes blocks.
    bool isOpen() const { return file_ != nullptr && !abandoned_; }

    // Bytes a block of sampleCount frames takes in this file's format.
    std::uint64_t blockBytes(long long sampleCount) const;

private:
    void abandon(std::uint64_t keepBytes);

    WaveFormat format_;
    std::unique_ptr<File> file_;
    std::u16string path_;
    bool abandoned_ = false;        // a write failed: the file takes nothing more
    std::uint32_t dataLength_ = 0;  // sample bytes in the file, as its header says
    unsigned char header_[kHeaderSize];
};

}  // namespace quelltap
