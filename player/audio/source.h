// The tracks of a playlist and the sources that produce their frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/pcm_format.h"
#include "audio/tone.h"
#include "audio/wav_reader.h"

namespace player {

struct TrackSpec {
    enum class Kind { Tone, Wav };
    Kind kind = Kind::Tone;
    ToneSpec tone;       // Kind::Tone
    std::string path;    // Kind::Wav, a path as the program sees it
    std::string title;   // "Artist - Title", as the player's window shows it
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual const PcmFormat& format() const = 0;
    virtual std::uint64_t totalFrames() const = 0;
    // Reads up to `frames` frames from the current position into dst; returns the frames read.
    virtual std::uint32_t read(unsigned char* dst, std::uint32_t frames) = 0;
    virtual void rewind() = 0;
};

// Opens the source of a track (a WAV file is opened and its layout checked here, so a bad file
// is reported before playback starts). Throws WavError or std::invalid_argument.
std::unique_ptr<AudioSource> openSource(const TrackSpec& track);

}  // namespace player
