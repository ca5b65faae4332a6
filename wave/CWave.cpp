#include "wave/CWave.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace quelltap {
namespace {

void putLE16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putLE32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The header as it lies in the file: the RIFF chunk's tag and length and the form type, the
// 16-byte integer PCM "fmt " chunk, then the "data" chunk's tag and length, little-endian
// throughout. The record only names where each field lies; the bytes are put one by one.
struct WaveHeaderLayout {
    char riffTag[4];  // "RIFF"
    std::uint32_t riffLength;
    char waveTag[4];  // "WAVE"
    char fmtTag[4];   // "fmt "
    std::uint32_t fmtLength;
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t samplesPerSecond;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    char dataTag[4];  // "data"
    std::uint32_t dataLength;
};

static_assert(sizeof(WaveHeaderLayout) == CWave::kHeaderSize, "the header is 44 bytes");
static_assert(offsetof(WaveHeaderLayout, riffTag) == 0);
static_assert(offsetof(WaveHeaderLayout, riffLength) == 4);
static_assert(offsetof(WaveHeaderLayout, waveTag) == 8);
static_assert(offsetof(WaveHeaderLayout, fmtTag) == 12);
static_assert(offsetof(WaveHeaderLayout, fmtLength) == 16);
static_assert(offsetof(WaveHeaderLayout, formatTag) == 20);
static_assert(offsetof(WaveHeaderLayout, channels) == 22);
static_assert(offsetof(WaveHeaderLayout, samplesPerSecond) == 24);
static_assert(offsetof(WaveHeaderLayout, averageBytesPerSecond) == 28);
static_assert(offsetof(WaveHeaderLayout, blockAlign) == 32);
static_assert(offsetof(WaveHeaderLayout, bitsPerSample) == 34);
static_assert(offsetof(WaveHeaderLayout, dataTag) == 36);
static_assert(offsetof(WaveHeaderLayout, dataLength) == 40);

constexpr std::size_t kRiffTagAt = offsetof(WaveHeaderLayout, riffTag);
constexpr std::size_t kRiffLengthAt = offsetof(WaveHeaderLayout, riffLength);
constexpr std::size_t kWaveTagAt = offsetof(WaveHeaderLayout, waveTag);
constexpr std::size_t kFmtTagAt = offsetof(WaveHeaderLayout, fmtTag);
constexpr std::size_t kFmtLengthAt = offsetof(WaveHeaderLayout, fmtLength);
constexpr std::size_t kFormatTagAt = offsetof(WaveHeaderLayout, formatTag);
constexpr std::size_t kChannelsAt = offsetof(WaveHeaderLayout, channels);
constexpr std::size_t kSampleRateAt = offsetof(WaveHeaderLayout, samplesPerSecond);
constexpr std::size_t kByteRateAt = offsetof(WaveHeaderLayout, averageBytesPerSecond);
constexpr std::size_t kBlockAlignAt = offsetof(WaveHeaderLayout, blockAlign);
constexpr std::size_t kBitsPerSampleAt = offsetof(WaveHeaderLayout, bitsPerSample);
constexpr std::size_t kDataTagAt = offsetof(WaveHeaderLayout, dataTag);
constexpr std::size_t kDataLengthAt = offsetof(WaveHeaderLayout, dataLength);

// The "fmt " chunk's body runs from the format tag to the "data" tag.
constexpr std::uint32_t kFmtLength = kDataTagAt - kFormatTagAt;
static_assert(kFmtLength == 16, "integer PCM has the 16-byte fmt chunk");

// Both lengths lie in the header's bytes from the RIFF length to its end, the RIFF length at
// the start and the data length at the end, so one write of that span brings both up to date.
static_assert(kDataLengthAt + sizeof(std::uint32_t) == CWave::kHeaderSize,
              "the data length ends the header");
// The RIFF length counts everything after itself.
constexpr std::uint32_t kEmptyRiffLength = CWave::kHeaderSize - (kRiffLengthAt + 4);
// A copy goes in pieces of this size.
constexpr std::size_t kCopyChunk = 1 << 20;

}  // namespace

CWave::CWave() : format_{}, header_{} { format_.formatTag = 1; }

CWave::~CWave() = default;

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

CreateResult CWave::Create(FileSystem& files, const char16_t* path) {
    file_.reset();
    abandoned_ = false;
    dataLength_ = 0;
    path_ = path;
    std::unique_ptr<File> file;
    const CreateResult created = files.createNewFile(path, file);
    if (created != CreateResult::Created) return created;

    std::memcpy(header_ + kRiffTagAt, "RIFF", 4);
    putLE32(header_ + kRiffLengthAt, kEmptyRiffLength);
    std::memcpy(header_ + kWaveTagAt, "WAVE", 4);
    std::memcpy(header_ + kFmtTagAt, "fmt ", 4);
    putLE32(header_ + kFmtLengthAt, kFmtLength);
    putLE16(header_ + kFormatTagAt, format_.formatTag);
    putLE16(header_ + kChannelsAt, format_.channels);
    putLE32(header_ + kSampleRateAt, format_.samplesPerSecond);
    putLE32(header_ + kByteRateAt, format_.averageBytesPerSecond);
    putLE16(header_ + kBlockAlignAt, format_.blockAlign);
    putLE16(header_ + kBitsPerSampleAt, format_.bitsPerSample);
    std::memcpy(header_ + kDataTagAt, "data", 4);
    putLE32(header_ + kDataLengthAt, 0);
    if (file->writeAt(0, header_, sizeof header_) != sizeof header_) {
        // Not even the header fits: a file that is no WAV is not left behind.
        file->discard();
        return CreateResult::Failed;
    }
    file_ = std::move(file);
    return CreateResult::Created;
}

bool CWave::IsAtItsPath() { return file_ == nullptr || file_->isAt(path_.c_str()); }

CreateResult CWave::SaveCopy(FileSystem& files, const char16_t* path) {
    if (file_ == nullptr) return CreateResult::Failed;
    std::unique_ptr<File> copy;
    const CreateResult created = files.createNewFile(path, copy);
    if (created != CreateResult::Created) return created;
    const std::uint64_t total = kHeaderSize + std::uint64_t{dataLength_};
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(total < kCopyChunk ? total : kCopyChunk));
    for (std::uint64_t at = 0; at < total;) {
        const std::size_t n = static_cast<std::size_t>(
            total - at < buffer.size() ? total - at : buffer.size());
        if (file_->readAt(at, buffer.data(), n) != n || copy->writeAt(at, buffer.data(), n) != n) {
            copy->discard();
            return CreateResult::Failed;
        }
        at += n;
    }
    return CreateResult::Created;
}

std::uint64_t CWave::blockBytes(long long sampleCount) const {
    if (sampleCount <= 0) return 0;
    return static_cast<std::uint64_t>(sampleCount) * format_.blockAlign;
}

// Takes the file back to the header and the whole blocks it accounts for; nothing more is
// written to it.
void CWave::abandon(std::uint64_t keepBytes) {
    file_->truncate(keepBytes);
    abandoned_ = true;
}

AppendResult CWave::AddSamples(const void* samples, long long sampleCount) {
    if (!isOpen()) return AppendResult::Appended;
    const std::uint64_t n = samples != nullptr ? blockBytes(sampleCount) : 0;
    if (n == 0) return AppendResult::Appended;
    const std::uint64_t riffLength = std::uint64_t{kEmptyRiffLength} + dataLength_;
    const std::uint64_t end = kHeaderSize + std::uint64_t{dataLength_};
    if (end + n > kMaxFileSize) return AppendResult::WouldPassLimit;

    if (file_->writeAt(end, samples, static_cast<std::size_t>(n)) != n) {
        abandon(end);
        return AppendResult::WriteFailed;
    }

    const std::uint32_t newData = static_cast<std::uint32_t>(dataLength_ + n);
    putLE32(header_ + kRiffLengthAt, static_cast<std::uint32_t>(riffLength + n));
    putLE32(header_ + kDataLengthAt, newData);
    constexpr std::size_t span = kHeaderSize - kRiffLengthAt;
    if (file_->writeAt(kRiffLengthAt, header_ + kRiffLengthAt, span) != span) {
        // The lengths may be half written: put back the ones that match the blocks before.
        putLE32(header_ + kRiffLengthAt, static_cast<std::uint32_t>(riffLength));
        putLE32(header_ + kDataLengthAt, dataLength_);
        file_->writeAt(kRiffLengthAt, header_ + kRiffLengthAt, span);
        abandon(end);
        return AppendResult::WriteFailed;
    }
    dataLength_ = newData;
    return AppendResult::Appended;
}

}  // namespace quelltap
