// Shared helpers of the core tests: a scratch folder per test and a WAV file read back through
// a stream of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quelltap::testing {

// Paths in the tests are UTF-8, on every system.
inline std::filesystem::path fromUtf8(const std::string& path) {
    return std::filesystem::u8path(path);
}

inline std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(fromUtf8(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

inline std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A WAV file as read back from disk, with its header's fields and its data.
struct WavFile {
    bool valid = false;
    std::uint32_t riffLength = 0, dataLength = 0, fmtLength = 0;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, byteRate = 0;
    std::size_t fileSize = 0;
    std::vector<unsigned char> data;

    // Header present, both lengths agreeing with the file's size.
    bool consistent() const {
        return valid && riffLength == fileSize - 8 && dataLength == fileSize - 44;
    }
};

inline WavFile readWav(const std::string& path) {
    WavFile w;
    const std::vector<unsigned char> b = readFile(path);
    w.fileSize = b.size();
    if (b.size() < 44) return w;
    if (std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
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

// A fresh, empty folder under the system's temporary folder, removed at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() {
        static int serial = 0;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("quelltap-test-" + std::to_string(std::rand()) + "-" +
                            std::to_string(++serial));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // The folder as the recorder's text takes it, without a final backslash, and the path of
    // a file the recorder names in it. Natively the recorder's backslash is an ordinary byte, so
    // the folder text ends in "/" and every file's name there starts with the backslash.
#ifdef _WIN32
    std::string text() const { return path_.u8string(); }
#else
    std::string text() const { return path_.u8string() + "/"; }
#endif
    std::string fileFor(const std::string& name) const { return text() + "\\" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
        {
            std::string name = e.path().filename().u8string();
#ifndef _WIN32
            if (!name.empty() && name[0] == '\\') name.erase(0, 1);
#endif
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// Frames of distinct bytes, so that misplaced or repeated data shows.
inline std::vector<unsigned char> pattern(std::size_t bytes, unsigned seed) {
    std::vector<unsigned char> v(bytes);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : v) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

}  // namespace quelltap::testing
