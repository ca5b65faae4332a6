/*
 * Turns a playlist entry into a source of frames: tones are computed on demand, WAV data comes
 * from a WavFileReader. openSource() picks the kind, and callers then see only AudioSource.
 */
#include "audio/source.h"

#include <stdexcept>

namespace player {
namespace {

class ToneSource : public AudioSource {
public:
    explicit ToneSource(const ToneSpec& tone) : tone_(tone) {}
    const PcmFormat& format() const override { return tone_.format; }
    std::uint64_t totalFrames() const override { return tone_.frames; }
    std::uint32_t read(unsigned char* dst, std::uint32_t frames) override {
        // position_ never passes tone_.frames because n is capped by what is left, so this
        // unsigned subtraction cannot wrap. A tone of 1000 frames read in blocks of 576 yields
        // 576, 424, then 0.
        const std::uint64_t left = tone_.frames - position_;
        const std::uint32_t n = static_cast<std::uint32_t>(frames < left ? frames : left);
        renderTone(tone_, position_, n, dst);
        position_ += n;
        return n;
    }
    void rewind() override { position_ = 0; }

private:
    ToneSpec tone_;
    std::uint64_t position_ = 0;
};

class WavSource : public AudioSource {
public:
    explicit WavSource(const std::string& path) : reader_(path) {}
    const PcmFormat& format() const override { return reader_.format(); }
    std::uint64_t totalFrames() const override { return reader_.totalFrames(); }
    std::uint32_t read(unsigned char* dst, std::uint32_t frames) override {
        return reader_.read(dst, frames);
    }
    void rewind() override { reader_.rewind(); }

private:
    WavFileReader reader_;
};

}  // namespace

std::unique_ptr<AudioSource> openSource(const TrackSpec& track) {
    if (track.kind == TrackSpec::Kind::Wav) return std::make_unique<WavSource>(track.path);
    // Checked before construction because rendering divides by the sample rate and shifts by the
    // sample size minus one.
    const std::string unplayable = checkPlayable(track.tone.format);
    if (!unplayable.empty()) throw std::invalid_argument(unplayable);
    return std::make_unique<ToneSource>(track.tone);
}

}  // namespace player
