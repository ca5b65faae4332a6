// Generated tones: the sample encoding of each bit depth, and that any stretch of a tone can be
// produced again exactly, which the checks of recordings rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/tone.h"

namespace player {
namespace {

// One sample value, its depth and the bytes expected in memory order; the length of the byte list
// is also the sample's size.
struct SampleCase {
    double value;
    std::uint16_t bits;
    std::vector<unsigned char> bytes;
};

// Full scale is the largest positive value of the depth, so -1.0 at 16 bits gives -32767, stored
// as 01 80, and not -32768. At 8 bits 128 is added: -127 becomes 1. Halves round away from zero:
// -0.5 gives -16383.5, then -16384, stored as 00 C0.
TEST(Tone, StoresEachBitDepthLittleEndianWith8BitOffset) {
    const std::vector<SampleCase> cases = {
        {0.0, 8, {0x80}},
        {1.0, 8, {0xFF}},
        {-1.0, 8, {0x01}},
        {0.5, 8, {0xC0}},  // 127 * 0.5 = 63.5, rounded away from zero
        {0.0, 16, {0x00, 0x00}},
        {1.0, 16, {0xFF, 0x7F}},
        {-1.0, 16, {0x01, 0x80}},
        {-0.5, 16, {0x00, 0xC0}},
        {1.0, 24, {0xFF, 0xFF, 0x7F}},
        {-1.0, 24, {0x01, 0x00, 0x80}},
        {1.0, 32, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-1.0, 32, {0x01, 0x00, 0x00, 0x80}},
        {2.0, 16, {0xFF, 0x7F}},  // clipped
    };
    for (const SampleCase& c : cases) {
        // One guard byte follows the sample; it must still hold 0xEE after the call.
        std::vector<unsigned char> got(c.bytes.size() + 1, 0xEE);
        storeSample(c.value, c.bits, got.data());
        EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.end() - 1), c.bytes)
            << c.value << " at " << c.bits << " bits";
        EXPECT_EQ(got.back(), 0xEE) << "wrote past the sample at " << c.bits << " bits";
    }
}

// Positions and counts are in frames, while the returned string holds raw bytes.
std::string render(const ToneSpec& tone, std::uint64_t first, std::uint32_t count) {
    std::string out(count * tone.format.frameBytes(), '\0');
    renderTone(tone, first, count, reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

TEST(Tone, AnyStretchRendersTheSameAsPartOfTheWhole) {
    for (const PcmFormat format : {PcmFormat{44100, 16, 2}, PcmFormat{48000, 24, 2},
                                   PcmFormat{22050, 8, 1}, PcmFormat{96000, 32, 6}}) {
        ToneSpec tone;
        tone.format = format;
        tone.frames = 5000;
        const std::string whole = render(tone, 0, 5000);
        const std::size_t frame = format.frameBytes();
        // The split at 577 lies one frame past a block of 576, so the second part cannot rely on
        // starting at a block's edge.
        EXPECT_EQ(render(tone, 0, 577) + render(tone, 577, 4423), whole) << describe(format);
        EXPECT_EQ(render(tone, 1234, 10), whole.substr(1234 * frame, 10 * frame));
    }
}

TEST(Tone, BlocksSeedsAndChannelsDiffer) {
    ToneSpec tone;
    tone.format = {8000, 16, 2};
    tone.frames = 80000;
    tone.frequency = 1000;  // 8 samples a cycle: the pure sine repeats every block of 576 frames
    const std::string a = render(tone, 0, 576);
    // 576 frames hold 72 whole cycles of 8 samples, so the difference has to come from something
    // added to the sine.
    EXPECT_NE(a, render(tone, 576, 576)) << "a recording that repeats a block would pass unnoticed";
    ToneSpec other = tone;
    other.seed = 2;
    EXPECT_NE(a, render(other, 0, 576));
    // Left and right are different signals.
    std::string left, right;
    // A frame is 4 bytes here: two for the left sample, then two for the right.
    for (std::size_t i = 0; i < a.size(); i += 4) {
        left += a.substr(i, 2);
        right += a.substr(i + 2, 2);
    }
    EXPECT_NE(left, right);
}

TEST(Tone, EightBitToneStaysAroundTheMidpointAndUsesTheRange) {
    ToneSpec tone;
    tone.format = {22050, 8, 1};
    tone.frames = 22050;
    const std::string s = render(tone, 0, 22050);
    int low = 255, high = 0;
    long long sum = 0;
    // Read as unsigned char, because a plain char may be signed and would turn every value from
    // 128 up negative.
    for (unsigned char c : s) {
        low = std::min<int>(low, c);
        high = std::max<int>(high, c);
        sum += c;
    }
    EXPECT_NEAR(static_cast<double>(sum) / s.size(), 128.0, 1.0);
    // The bounds lie 52 steps either side of the midpoint 128, so a nearly silent tone fails.
    EXPECT_GT(high, 180);
    EXPECT_LT(low, 76);
}

TEST(Tone, DurationsRoundToWholeFrames) {
    EXPECT_EQ(framesFor(1.0, 44100), 44100u);
    EXPECT_EQ(framesFor(0.5, 22050), 11025u);
    // 0.00001 seconds are 0.441 of a frame, which rounds to none.
    EXPECT_EQ(framesFor(0.00001, 44100), 0u);
    // A negative duration gives 0 and does not wrap round to a huge unsigned count.
    EXPECT_EQ(framesFor(-1, 44100), 0u);
}

}  // namespace
}  // namespace player
