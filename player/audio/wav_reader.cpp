/*
 * Turns a WAV file into a stream of whole PCM frames. parseWav walks the chunks and leaves a
 * WavLayout: the checked format, where the sample bytes start and how many of them form whole
 * frames. WavFileReader opens the file, keeps that layout and hands the frames out in order; its
 * position_ has to move in step with the stream's own position. Faults surface as WavError, and
 * the reader puts the path in front of those that come from the parse.
 */
#include "audio/wav_reader.h"

#include <windows.h>

#include <cstring>

namespace player {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The tail of the extensible record's sub-format identifier shared by all the basic tags.
constexpr unsigned char kBaseGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A UTF-8 path as Windows names files: in UTF-16, whatever the system's code page.
std::wstring widePath(const std::string& path) {
    if (path.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                      static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0) throw WavError(path + ": the path is not UTF-8");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        &wide[0], n);
    return wide;
}

bool readExactly(std::istream& in, unsigned char* dst, std::size_t n) {
    in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

PcmFormat parseFormatChunk(std::istream& in, std::uint32_t size) {
    if (size < 16) throw WavError("format chunk too short (" + std::to_string(size) + " bytes)");
    unsigned char fmt[40] = {};
    // Reads at most the 40 bytes used here; a longer record is fine, since parseWav finds the next
    // chunk from the size, not from where this read stopped. A 16-byte record leaves the rest of
    // fmt zero.
    const std::size_t want = size < sizeof fmt ? size : sizeof fmt;
    if (!readExactly(in, fmt, want)) throw WavError("format chunk cut short by the end of file");
    std::uint16_t tag = le16(fmt);
    if (tag == kTagExtensible) {
        if (size < 40) throw WavError("extensible format chunk too short");
        const unsigned char* sub = fmt + 24;
        if (std::memcmp(sub + 2, kBaseGuidTail, sizeof kBaseGuidTail) != 0)
            throw WavError("extensible format with an unknown sub-format");
        tag = le16(sub);
    }
    if (tag != kTagPcm)
        throw WavError("not integer PCM (format tag " + std::to_string(tag) + ")");
    PcmFormat format;
    format.channels = le16(fmt + 2);
    format.sampleRate = le32(fmt + 4);
    const std::uint16_t blockAlign = le16(fmt + 12);
    format.bitsPerSample = le16(fmt + 14);
    const std::string unplayable = checkPlayable(format);
    if (!unplayable.empty()) throw WavError(unplayable);
    // The reader steps by frameBytes(), so a record that claims another frame size would have its
    // samples split in the wrong places.
    if (blockAlign != format.frameBytes())
        throw WavError("block align " + std::to_string(blockAlign) + " does not match " +
                       std::to_string(format.channels) + " channels of " +
                       std::to_string(format.bitsPerSample) + " bits");
    return format;
}

}  // namespace

WavLayout parseWav(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::int64_t fileSize = static_cast<std::int64_t>(in.tellg());
    in.seekg(0);
    unsigned char head[12];
    if (!readExactly(in, head, sizeof head)) throw WavError("too short for a RIFF header");
    if (std::memcmp(head, "RIFF", 4) != 0) throw WavError("not a RIFF file");
    if (std::memcmp(head + 8, "WAVE", 4) != 0) throw WavError("RIFF form is not WAVE");

    bool haveFormat = false, haveData = false;
    WavLayout layout;
    std::uint64_t dataSize = 0;
    std::int64_t at = 12;
    while (!(haveFormat && haveData) && at + 8 <= fileSize) {
        in.clear();
        in.seekg(at);
        unsigned char chunk[8];
        if (!readExactly(in, chunk, sizeof chunk)) break;
        const std::uint32_t size = le32(chunk + 4);
        const std::int64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            layout.format = parseFormatChunk(in, size);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            haveData = true;
            layout.dataOffset = static_cast<std::uint64_t>(body);
            const std::uint64_t available = static_cast<std::uint64_t>(fileSize - body);
            // An unknown or overlong size becomes what the file really holds: with 1000 bytes
            // after the chunk header, sizes of 0, 0xFFFFFFFF and 5000 all give 1000, while 600
            // stays 600.
            dataSize = (size == 0 || size == 0xFFFFFFFFu || size > available) ? available : size;
        }
        // Without a usable size there is no telling where a next chunk would start, so the walk
        // ends; the format chunk has to come before such a data chunk.
        if (std::memcmp(chunk, "data", 4) == 0 && (size == 0 || size == 0xFFFFFFFFu)) break;
        // Chunks start at even offsets: a 5-byte body at 20 ends at 25, and the pad byte moves the
        // next header to 26.
        at = body + size + (size & 1u);
    }
    if (!haveFormat) throw WavError("no format chunk");
    if (!haveData) throw WavError("no data chunk");
    const std::uint64_t frame = layout.format.frameBytes();
    // Drops a trailing partial frame: 10 bytes of 4-byte frames leave 8.
    layout.dataBytes = dataSize - dataSize % frame;
    return layout;
}

WavFileReader::WavFileReader(const std::string& path)
    : path_(path) {
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw WavError(path + ": a folder, not a file");
    file_.open(wide.c_str(), std::ios::binary);
    if (!file_) throw WavError("cannot open " + path);
    try {
        layout_ = parseWav(file_);
    } catch (const WavError& e) {
        throw WavError(path + ": " + e.what());
    }
    if (totalFrames() == 0) throw WavError(path + ": holds no audio (its data chunk is empty)");
    rewind();
}

void WavFileReader::rewind() {
    position_ = 0;
    // clear() comes first, as a seek on a stream in a failed state does nothing.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(layout_.dataOffset));
}

std::uint32_t WavFileReader::read(unsigned char* dst, std::uint32_t frames) {
    const std::uint64_t frame = layout_.format.frameBytes();
    const std::uint64_t left = (layout_.dataBytes - position_) / frame;
    const std::uint32_t n = static_cast<std::uint32_t>(frames < left ? frames : left);
    if (n == 0) return 0;
    file_.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n * frame));
    // n was already limited to the data counted at opening, so a short count here is a failure and
    // not the normal end, which returns 0 above.
    if (static_cast<std::uint64_t>(file_.gcount()) != n * frame)
        throw WavError(path_ + ": read failed");
    position_ += n * frame;
    return n;
}

}  // namespace player
