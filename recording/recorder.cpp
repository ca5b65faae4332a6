#include "recording/recorder.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "recording/naming.h"
#include "recording/platform.h"

namespace quelltap {
namespace {

constexpr int kLastMarkerPosition = 37;
constexpr int kMarkerWrapPosition = 3;

bool isRecordable(const AudioBlock& b) {
    if (b.channels < 1 || b.channels > 0xFFFF) return false;
    if (b.bitsPerSample < 1 || b.bitsPerSample > 0xFFFF) return false;
    if (b.sampleRate < 1) return false;
    const std::uint32_t blockAlign =
        static_cast<std::uint32_t>(b.channels) * static_cast<std::uint32_t>(b.bitsPerSample) / 8;
    return blockAlign >= 1 && blockAlign <= 0xFFFF;
}

}  // namespace

Recorder::Recorder(Platform& platform) : platform_(platform) {}

Recorder::~Recorder() = default;

void Recorder::reset() {
    std::lock_guard<FairMutex> lock(mutex_);
    state_ = RecorderState::Idle;
    wave_.reset();
    writing_ = false;
    progressPosition_ = 0;
    pending_.changed = 0;
    refreshRequested_ = false;
}

void Recorder::arm() {
    std::lock_guard<FairMutex> lock(mutex_);
    if (splitting_ && state_ != RecorderState::Idle) return;  // armed by the split's Stop
    wave_.reset();
    wave_.reset(new (std::nothrow) CWave);
    writing_ = false;
    state_ = RecorderState::Armed;
}

void Recorder::stopRecording() {
    std::lock_guard<FairMutex> lock(mutex_);
    pending_.changed = 0;
    if (splitting_ && state_ != RecorderState::Idle) {
        wave_.reset();
        wave_.reset(new (std::nothrow) CWave);
        writing_ = false;
        state_ = RecorderState::Armed;
        return;
    }
    state_ = RecorderState::Idle;
}

void Recorder::releaseWave() {
    std::lock_guard<FairMutex> lock(mutex_);
    if (splitting_ && state_ != RecorderState::Idle) return;  // the next file's, keep it
    wave_.reset();
    writing_ = false;
}

void Recorder::beginSplit() {
    std::lock_guard<FairMutex> lock(mutex_);
    splitting_ = true;
}

void Recorder::endSplit() {
    std::lock_guard<FairMutex> lock(mutex_);
    splitting_ = false;
}

void Recorder::shutdown() {
    std::lock_guard<FairMutex> lock(mutex_);
    splitting_ = false;
    state_ = RecorderState::Idle;
    wave_.reset();
    writing_ = false;
    pending_.changed = 0;
}

void Recorder::setFolder(const char* folder) {
    std::lock_guard<FairMutex> lock(mutex_);
    copyText(folder_, sizeof folder_, folder);
}

void Recorder::setAutomaticMode(bool on) {
    std::lock_guard<FairMutex> lock(mutex_);
    automaticMode_ = on;
}

RecorderState Recorder::state() const {
    std::lock_guard<FairMutex> lock(mutex_);
    return state_;
}

int Recorder::progressPosition() const {
    std::lock_guard<FairMutex> lock(mutex_);
    return progressPosition_;
}

bool Recorder::takeWindowUpdates(WindowUpdates& out) {
    std::lock_guard<FairMutex> lock(mutex_);
    refreshRequested_ = false;
    if (pending_.changed == 0) return false;
    out = pending_;
    pending_.changed = 0;
    return true;
}

void Recorder::setPending(unsigned field, const char* text) {
    char* target = field == WindowUpdates::FileName ? pending_.fileName
                   : field == WindowUpdates::Status ? pending_.status
                                                    : pending_.caption;
    copyText(target, kTextSize, text);
    pending_.changed |= field;
}

int Recorder::blockStep(const AudioBlock& block) {
    bool updated = false;
    bool ask = false;
    {
        std::lock_guard<FairMutex> lock(mutex_);
        switch (state_) {
            case RecorderState::Idle:
                break;
            case RecorderState::Armed:
                updated = armedStep(block);
                break;
            case RecorderState::Recording:
                updated = recordingStep(block);
                break;
        }
        if (updated && !refreshRequested_) {
            refreshRequested_ = true;
            ask = true;
        }
    }
    if (ask) platform_.requestWindowRefresh();
    return block.sampleCount;
}

// Armed: the first recordable block names and creates the file and is its first data.
bool Recorder::armedStep(const AudioBlock& block) {
    if (!isRecordable(block)) {
        setPending(WindowUpdates::Status, kUnsupportedFormatText);
        return true;
    }
    startFile(block);
    progressPosition_ = 0;
    state_ = RecorderState::Recording;
    return true;
}

// Opens the next file for a recording whose first block this is, and appends the block. The
// caption is left alone, except that a marker left from a previous file is cleared when no file
// could be made. Leaves writing_ telling whether the file takes blocks.
void Recorder::startFile(const AudioBlock& block) {
    if (!wave_) wave_.reset(new (std::nothrow) CWave);
    writing_ = false;
    format_ = Format{block.channels, block.bitsPerSample, block.sampleRate};

    char title[kTextSize];
    platform_.readHostTitle(title, sizeof title);
    title[kMaxTextLength] = '\0';
    char name[kTextSize];
    char path[kTextSize];
    const bool named = chooseOutputName(platform_, folder_, title, automaticMode_, name, path);
    if (named) setPending(WindowUpdates::FileName, name);

    if (named && wave_) {
        wave_->SetFormat(static_cast<std::uint16_t>(block.channels),
                         static_cast<std::uint32_t>(block.sampleRate),
                         static_cast<std::uint16_t>(block.bitsPerSample));
        writing_ = wave_->Create(path);
    }
    if (!writing_) {
        setPending(WindowUpdates::Status, kCannotCreateText);
        setPending(WindowUpdates::Caption, kCaptionPrefix);
        return;
    }
    char info[kTextSize];
    std::snprintf(info, sizeof info, kWaveInfoFormat, block.channels, block.sampleRate,
                  block.bitsPerSample);
    setPending(WindowUpdates::Status, info);
    if (!tooLargeForAnyFile(block)) wave_->AddSamples(block.samples, block.sampleCount);
}

// A block larger than even an empty WAV file can take is left out, and the window says so.
bool Recorder::tooLargeForAnyFile(const AudioBlock& block) {
    const std::uint64_t emptyFileRiffLength = CWave::kHeaderSize - 8;
    if (wave_->blockBytes(block.sampleCount) <= CWave::kMaxRiffLength - emptyFileRiffLength)
        return false;
    setPending(WindowUpdates::Status, kBlockTooLargeText);
    return true;
}

// Appends to the current file; at the 4 GiB limit the recording goes on in a new file of the
// same format, with this block first.
void Recorder::appendBlock(const AudioBlock& block) {
    if (tooLargeForAnyFile(block)) return;
    if (wave_->AddSamples(block.samples, block.sampleCount) == AppendResult::Appended) return;
    wave_.reset(new (std::nothrow) CWave);
    startFile(block);
    progressPosition_ = 0;
}

bool Recorder::recordingStep(const AudioBlock& block) {
    const Format format{block.channels, block.bitsPerSample, block.sampleRate};
    if (!(format == format_)) {
        // A new format cannot go on in this file: close it and begin the next one with this
        // block, or wait armed for a block that can be recorded.
        wave_.reset(new (std::nothrow) CWave);
        writing_ = false;
        if (!isRecordable(block)) {
            state_ = RecorderState::Armed;
            setPending(WindowUpdates::Status, kUnsupportedFormatText);
            setPending(WindowUpdates::Caption, kCaptionPrefix);
            return true;
        }
        startFile(block);
        progressPosition_ = 0;
        return true;
    }
    if (!writing_) return false;

    // The caption: the prefix, then a fresh copy of the template with the marker at p, composed
    // in place in the pending update.
    int p = progressPosition_;
    if (p > kLastMarkerPosition) p = kMarkerWrapPosition;
    progressPosition_ = p + 1;
    constexpr std::size_t prefixLength = sizeof kCaptionPrefix - 1;
    static_assert(prefixLength + sizeof kProgressTemplate <= kTextSize, "caption fits");
    std::memcpy(pending_.caption, kCaptionPrefix, prefixLength);
    std::memcpy(pending_.caption + prefixLength, kProgressTemplate, sizeof kProgressTemplate);
    pending_.caption[prefixLength + static_cast<std::size_t>(p)] = '*';
    pending_.changed |= WindowUpdates::Caption;

    appendBlock(block);
    return true;
}

}  // namespace quelltap
