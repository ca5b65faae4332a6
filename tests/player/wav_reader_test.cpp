// The player's WAV reading: the chunk walk over the layouts real files have, and its refusals.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wav_reader.h"
#include "tests/support/scratch_folder.h"

namespace player {
namespace {

// Writes the low byte first, as WAV fields need. At most 4 bytes may be asked for, since a shift
// by 32 or more is undefined for this type.
std::string le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The size field leaves out the pad byte: a body of 15 bytes states 15 but takes up 16 after the
// 8-byte header.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t size) {
    std::string c = id + le(size, 4) + body;
    if (body.size() % 2) c += '\0';  // the pad byte after an odd-sized chunk
    return c;
}
std::string chunk(const std::string& id, const std::string& body) {
    return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// Builds the 16-byte format record. A blockAlign of 0 or more replaces the derived value and also
// enters the byte rate, so a test can state a wrong one. The derived value is cut to whole bytes:
// one channel of 12 bits would give 1.
std::string fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t bits, int blockAlign = -1) {
    const std::uint16_t align =
        static_cast<std::uint16_t>(blockAlign >= 0 ? blockAlign : channels * bits / 8);
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) +
           le(bits, 2);
}

// The record is 40 bytes long: the 16 common ones, the 2-byte extra size, and the 22 bytes which
// that size announces (2 + 4 + 2 + 14). The outer tag only says that the record is extensible; the
// real one is subTag, at the start of the last 16 bytes.
std::string extensibleBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::uint16_t subTag) {
    // The text contains zero bytes, so its length of 14 has to be given where the string is built,
    // or it would end at the first of them.
    static const char tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return fmtBody(0xFFFE, channels, rate, bits) + le(22, 2) + le(bits, 2) + le(3, 4) +
           le(subTag, 2) + std::string(tail, 14);
}

// The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them. Bytes that a case
// appends to the result stay outside this size.
std::string riff(const std::string& chunks) {
    return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

WavLayout parse(const std::string& bytes) {
    std::istringstream in(bytes);
    return parseWav(in);
}

struct LayoutCase {
    const char* name;
    std::string file;
    PcmFormat format;
    // Counted from the start of the file to the first audio byte. In the plain case this is 12 for
    // the RIFF header, 24 for the format chunk and 8 for the data header, 44 in all.
    std::uint64_t dataOffset;
    // The audio really present, in whole frames, which can differ from the size the data chunk
    // states.
    std::uint64_t dataBytes;
};

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, FindsFormatAndData) {
    const LayoutCase& c = GetParam();
    const WavLayout layout = parse(c.file);
    EXPECT_EQ(layout.format.sampleRate, c.format.sampleRate);
    EXPECT_EQ(layout.format.bitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(layout.format.channels, c.format.channels);
    EXPECT_EQ(layout.dataOffset, c.dataOffset);
    EXPECT_EQ(layout.dataBytes, c.dataBytes);
}

const std::string kSix(6, 'x');
// The body has 15 bytes: 8 of names, 4 of size and 3 of text with its zero byte. With header and
// pad byte the chunk takes 24, the first 24 in the expected offset of the case that uses it.
const std::string kOddInfo = chunk("LIST", "INFOISFT" + le(3, 4) + std::string("ab\0", 3));

// The last three cases add their data chunk after riff() has fixed the size, so the walk has to go
// on past the stated RIFF end. Of a promised 400 bytes only 7 are there, and with 4-byte frames
// just 4 of them count. DataBeforeFormat needs the walk to remember the data chunk and carry on to
// the format.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayoutTest,
    ::testing::Values(
        LayoutCase{"Plain8BitMono",
                   riff(chunk("fmt ", fmtBody(1, 1, 22050, 8)) + chunk("data", "abcde")),
                   {22050, 8, 1}, 44, 5},
        // An odd-sized chunk before the format: its pad byte must be skipped.
        LayoutCase{"OddChunkFirst24BitStereo",
                   riff(kOddInfo + chunk("fmt ", fmtBody(1, 2, 48000, 24)) + chunk("data", std::string(12, 'y'))),
                   {48000, 24, 2}, 12 + 24 + 24 + 8, 12},
        // A longer format record (18 bytes with its extra-size field) and a chunk between.
        LayoutCase{"LongFormatAndFactChunk",
                   riff(chunk("fmt ", fmtBody(1, 2, 44100, 16) + le(0, 2)) + chunk("fact", le(1, 4)) +
                        chunk("data", std::string(8, 'z'))),
                   {44100, 16, 2}, 12 + 26 + 12 + 8, 8},
        LayoutCase{"DataBeforeFormat",
                   riff(chunk("data", kSix) + chunk("fmt ", fmtBody(1, 1, 8000, 16))),
                   {8000, 16, 1}, 20, 6},
        LayoutCase{"Extensible32Bit",
                   riff(chunk("fmt ", extensibleBody(2, 96000, 32, 1)) + chunk("data", std::string(16, 'w'))),
                   {96000, 32, 2}, 12 + 48 + 8, 16},
        // Sizes a streaming writer leaves behind, and one that promises more than there is.
        LayoutCase{"UnknownDataSize",
                   riff(chunk("fmt ", fmtBody(1, 1, 8000, 8))) + "data" + le(0xFFFFFFFF, 4) + "12345",
                   {8000, 8, 1}, 44, 5},
        LayoutCase{"ZeroDataSize",
                   riff(chunk("fmt ", fmtBody(1, 1, 8000, 8))) + "data" + le(0, 4) + "123",
                   {8000, 8, 1}, 44, 3},
        LayoutCase{"DataCutShortAndPartialFrame",
                   riff(chunk("fmt ", fmtBody(1, 2, 8000, 16))) + "data" + le(400, 4) + "1234567",
                   {8000, 16, 2}, 44, 4}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string file;
    const char* message;
};

// Separate from the layout fixture because a refusal has only a message to compare, no layout.
class WavRefusalTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(WavRefusalTest, NamesTheFault) {
    try {
        parse(GetParam().file);
        // FAIL returns from the test at once and throws no WavError, so it cannot land in the
        // handler below.
        FAIL() << "accepted";
    } catch (const WavError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// TwelveBits states a block align of 2, the whole bytes such a sample fills, so that the depth is
// the fault to be named. WrongBlockAlign states 2 where two 16-bit channels need 4.
// ExtensibleFloat must be reported by its inner tag 3, not by the outer one.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WavRefusalTest,
    ::testing::Values(
        BadCase{"Empty", "", "too short"},
        BadCase{"NotRiff", "RIFX" + le(4, 4) + "WAVE", "not a RIFF"},
        BadCase{"NotWave", "RIFF" + le(4, 4) + "AVI ", "not WAVE"},
        BadCase{"NoFormat", riff(chunk("data", "ab")), "no format chunk"},
        BadCase{"NoData", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8))), "no data chunk"},
        BadCase{"Float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + chunk("data", "abcd")), "format tag 3"},
        BadCase{"ExtensibleFloat",
                riff(chunk("fmt ", extensibleBody(1, 8000, 32, 3)) + chunk("data", "abcd")), "format tag 3"},
        BadCase{"TwelveBits", riff(chunk("fmt ", fmtBody(1, 1, 8000, 12, 2)) + chunk("data", "ab")), "12 bits"},
        BadCase{"WrongBlockAlign", riff(chunk("fmt ", fmtBody(1, 2, 8000, 16, 2)) + chunk("data", "ab")),
                "block align 2"},
        BadCase{"ShortFormat", riff(chunk("fmt ", std::string(14, '\0')) + chunk("data", "ab")), "too short"},
        BadCase{"FormatCutByEnd", riff("fmt " + le(16, 4) + "\x01\x00"), "cut short"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(WavFileReader, ReadsTheDataInBlocksAndAgainAfterRewind) {
    std::string data;
    // Counting upwards makes all 42 bytes differ, so a skipped, repeated or shifted frame shows in
    // the comparison.
    for (int i = 0; i < 7 * 6; ++i) data += static_cast<char>(i);  // 7 frames of 24-bit stereo
    const quelltap::testing::ScratchFolder folder;
    const std::string path = folder.file("reader.wav");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string file =
            riff(kOddInfo + chunk("fmt ", fmtBody(1, 2, 44100, 24)) + chunk("data", data) +
                 chunk("LIST", "trailing"));
        std::fwrite(file.data(), 1, file.size(), f);
        // Closing writes out what is still buffered, so the reader below finds the whole file.
        std::fclose(f);
    }
    WavFileReader reader(path);
    EXPECT_EQ(reader.totalFrames(), 7u);
    for (int pass = 0; pass < 2; ++pass) {
        std::string got;
        // Room for three frames of 6 bytes, the most that one read asks for.
        unsigned char buffer[3 * 6];
        std::uint32_t n;
        std::vector<std::uint32_t> sizes;
        // A read that returns 0 marks the end. The 7 frames come as 3, 3 and 1, so a short block
        // is not yet the end.
        while ((n = reader.read(buffer, 3)) > 0) {
            sizes.push_back(n);
            got.append(reinterpret_cast<char*>(buffer), n * 6);
        }
        EXPECT_EQ(sizes, (std::vector<std::uint32_t>{3, 3, 1}));
        EXPECT_EQ(got, data);  // the trailing chunk is not audio
        // The second pass must start at the audio again, behind the leading chunks, and not at the
        // start of the file.
        reader.rewind();
    }
}

TEST(WavFileReader, MissingFileIsAnError) {
    EXPECT_THROW(WavFileReader("no such file.wav"), WavError);
}

// The name is relative to the current folder. The function has to return void because ASSERT_NE
// leaves it with a plain return.
void writeFile(const wchar_t* name, const std::string& bytes) {
    std::FILE* f = _wfopen(name, L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Paths come as UTF-8 (the script's text) and name files in any script, whatever the system's
// code page: the file is written here by its UTF-16 name and opened by its UTF-8 path.
TEST(WavFileReader, OpensFilesByTheirUnicodeNames) {
    struct Name {
        const char* utf8;
        const wchar_t* utf16;
    };
    const Name names[] = {{"Caf\xC3\xA9.wav", L"Caf\u00E9.wav"},
                          {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.wav", L"\u0422\u0435\u0441\u0442.wav"},
                          {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav", L"\u65E5\u672C\u8A9E.wav"},
                          {"a \xE2\x80\x94 b.wav", L"a \u2014 b.wav"}};
    // Six bytes of 16-bit mono are the 3 frames expected of every name.
    const std::string file = riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", "abcdef"));
    for (const Name& n : names) {
        writeFile(n.utf16, file);
        try {
            // The reader lives only inside the try block, so whatever it holds open is released
            // before the file is deleted.
            WavFileReader reader(n.utf8);
            EXPECT_EQ(reader.totalFrames(), 3u) << n.utf8;
        } catch (const WavError& e) {
            ADD_FAILURE() << e.what();
        }
        _wremove(n.utf16);
    }
}

// Files the player cannot play are refused when opened, each with what is wrong.
TEST(WavFileReader, RefusesFilesWithoutAudio) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::string fmt = chunk("fmt ", fmtBody(1, 2, 8000, 16));
    // A data size of 0 is refused here because no bytes follow it; where some do, as in
    // ZeroDataSize, they are taken as the audio. The three bytes of the second case fall short of
    // one 4-byte frame.
    const Case cases[] = {
        {"header only", riff(fmt + chunk("data", "")), "holds no audio"},
        {"less than a frame", riff(fmt + chunk("data", "abc")), "holds no audio"},
    };
    for (const Case& c : cases) {
        writeFile(L"wav_reader_empty.wav", c.file);
        try {
            WavFileReader reader("wav_reader_empty.wav");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const WavError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        // Both cases share one file name, so each removes its file before the next writes its own.
        _wremove(L"wav_reader_empty.wav");
    }
    // The folder carries a .wav name, so the name alone cannot give it away; the refusal has to
    // say that it is a folder.
    CreateDirectoryW(L"wav_reader_folder.wav", nullptr);
    try {
        WavFileReader reader("wav_reader_folder.wav");
        ADD_FAILURE() << "a folder was accepted";
    } catch (const WavError& e) {
        EXPECT_NE(std::string(e.what()).find("a folder, not a file"), std::string::npos) << e.what();
    }
    RemoveDirectoryW(L"wav_reader_folder.wav");
}

}  // namespace
}  // namespace player
