#include "recording/recorder.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "recording/full_path.h"

namespace quelltap {
namespace {

constexpr int kLastMarkerPosition = 37;
constexpr int kMarkerWrapPosition = 3;

bool isRecordable(const AudioBlock& b) {
    if (b.channels < 1 || b.channels > 0xFFFF) return false;
    if (b.bitsPerSample < 1 || b.bitsPerSample > 0xFFFF) return false;
    if (b.sampleRate < 1) return false;
    // Samples of whole bytes only: a frame of another depth has no exact size in bytes.
    if (b.bitsPerSample % 8 != 0) return false;
    const std::uint32_t blockAlign =
        static_cast<std::uint32_t>(b.channels) * static_cast<std::uint32_t>(b.bitsPerSample) / 8;
    if (blockAlign > 0xFFFF) return false;
    // The header holds the byte rate in 32 bits.
    return std::uint64_t{blockAlign} * static_cast<std::uint64_t>(b.sampleRate) <= 0xFFFFFFFFull;
}

// Bytes the block's samples take in a file of its own format.
std::uint64_t blockBytes(const AudioBlock& b) {
    if (b.sampleCount <= 0) return 0;
    return static_cast<std::uint64_t>(b.sampleCount) * static_cast<std::uint64_t>(b.channels) *
           static_cast<std::uint64_t>(b.bitsPerSample) / 8;
}

// The status for the exception being handled, if any.
const char* faultStatus() noexcept {
    if (!std::current_exception()) return kRecordingStoppedText;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kOutOfMemoryText;
    } catch (...) {
        return kRecordingStoppedText;
    }
}

}  // namespace

Recorder::Recorder(Platform& platform) : platform_(platform) {}

Recorder::~Recorder() = default;

void Recorder::reset() {
    std::unique_ptr<CWave> closed;  // closed once the lock is released
    std::lock_guard<FairMutex> lock(mutex_);
    state_ = RecorderState::Idle;
    closed = std::move(wave_);
    writing_ = false;
    progressPosition_ = 0;
    pending_.changed = 0;
    refreshRequested_ = false;
}

// Lists the recorder's folder for the names already taken, and keeps the result for the block
// that starts the next file. The listing runs without the lock, so the audio thread never waits
// for it; only the user-interface thread sets the folder, so it cannot change meanwhile.
void Recorder::listFolder() {
    std::u16string folder;
    {
        std::lock_guard<FairMutex> lock(mutex_);
        folder = folder_;
    }
    // A folder no file will be made in is not listed: a relative one would be looked for
    // wherever the process stands.
    if (!isFullPath(folder.c_str())) return;
    TakenNames listed = TakenNames::list(
        platform_, folder, folderWithSeparator(folder.c_str()));
    {
        std::lock_guard<FairMutex> lock(mutex_);
        if (listed.isFor(folder_)) std::swap(taken_, listed);
    }
    // The names given up are freed here, outside the lock, where nobody waits for them.
}

// The listing allocates, and the lock may throw: either ends the recording as a fault does.
void Recorder::arm() {
    try {
        listFolder();
        std::unique_ptr<CWave> next(new (std::nothrow) CWave);
        std::unique_ptr<CWave> closed;  // closed once the lock is released
        std::lock_guard<FairMutex> lock(mutex_);
        pending_.changed &= ~WindowUpdates::Stopped;
        closed = std::move(wave_);
        wave_ = std::move(next);
        writing_ = false;
        state_ = RecorderState::Armed;
    } catch (...) {
        endAfterFault();
    }
}

void Recorder::stopRecording() {
    try {
        std::lock_guard<FairMutex> lock(mutex_);
        pending_.changed = 0;
        state_ = RecorderState::Idle;
    } catch (...) {
        endAfterFault();
    }
}

void Recorder::releaseWave() {
    try {
        std::unique_ptr<CWave> closed;  // closed once the lock is released
        {
            std::lock_guard<FairMutex> lock(mutex_);
            closed = std::move(wave_);
            writing_ = false;
        }
        finishFile(std::move(closed));
    } catch (...) {
        endAfterFault();
    }
}

bool Recorder::splitAtTrackChange() {
    if (state() != RecorderState::Recording) return false;
    // The names the next file must not take, as Record lists them.
    listFolder();
    std::unique_ptr<CWave> next(new (std::nothrow) CWave);
    std::unique_ptr<CWave> closed;  // closed once the lock is released
    {
        std::lock_guard<FairMutex> lock(mutex_);
        if (state_ != RecorderState::Recording) return false;  // the recording ended meanwhile
        pending_.changed = 0;
        closed = std::move(wave_);
        wave_ = std::move(next);
        writing_ = false;
        state_ = RecorderState::Armed;
    }
    finishFile(std::move(closed));
    return true;
}

void Recorder::shutdown() {
    std::unique_ptr<CWave> closed;  // closed once the lock is released
    {
        std::lock_guard<FairMutex> lock(mutex_);
        state_ = RecorderState::Idle;
        closed = std::move(wave_);
        writing_ = false;
        pending_.changed = 0;
    }
    finishFile(std::move(closed));
}

void Recorder::finishFile(std::unique_ptr<CWave> wave) {
    if (!wave || wave->path().empty() || wave->IsAtItsPath()) return;
    // The copy's names: the file's own, with a number in front, in the same folder.
    const std::u16string& path = wave->path();
    const std::size_t cut = path.rfind(u'\\') + 1;  // 0 when there is no folder
    std::u16string saved;
    for (int n = 1; n <= 99 && saved.empty(); ++n) {
        const char16_t number[] = {static_cast<char16_t>(u'0' + n / 10),
                                   static_cast<char16_t>(u'0' + n % 10), u'-', 0};
        const std::u16string name = number + path.substr(cut);
        const CreateResult copied = wave->SaveCopy(platform_, (path.substr(0, cut) + name).c_str());
        if (copied == CreateResult::Created) saved = name;
        else if (copied != CreateResult::NameTaken) break;
    }
    wave.reset();
    {
        std::lock_guard<FairMutex> lock(mutex_);
        setPending(WindowUpdates::Status, kRecordingLostText);
        // The name field shows the copy, unless it shows the file being recorded now.
        if (!saved.empty() && state_ != RecorderState::Recording) setPendingFileName(saved);
    }
    showNow();
}

// Asks the window to show the pending updates, unless it has been asked already.
void Recorder::showNow() {
    {
        std::lock_guard<FairMutex> lock(mutex_);
        if (refreshRequested_) return;
        refreshRequested_ = true;
    }
    if (!platform_.requestWindowRefresh()) {
        std::lock_guard<FairMutex> lock(mutex_);
        refreshRequested_ = false;
    }
}

void Recorder::setFolder(const char16_t* folder) {
    bool active;
    {
        std::lock_guard<FairMutex> lock(mutex_);
        copyText(folder_, kTextSize, folder);
        folderTooLong_ = textLength(folder) > kMaxTextLength;
        active = state_ != RecorderState::Idle;
    }
    if (active) listFolder();
}

void Recorder::setAutomaticMode(bool on) {
    std::lock_guard<FairMutex> lock(mutex_);
    automaticMode_ = on;
}

RecorderState Recorder::state() const {
    std::lock_guard<FairMutex> lock(mutex_);
    return state_;
}

bool Recorder::takeWindowUpdates(WindowUpdates& out) {
    std::lock_guard<FairMutex> lock(mutex_);
    refreshRequested_ = false;
    if (pending_.changed == 0) return false;
    out = pending_;
    pending_.changed = 0;
    return true;
}

// The status or the caption.
void Recorder::setPending(unsigned field, const char* text) {
    char* target = field == WindowUpdates::Status ? pending_.status : pending_.caption;
    copyText(target, kTextSize, text);
    pending_.changed |= field;
}

void Recorder::setPendingFileName(const std::u16string& name) {
    copyText(pending_.fileName, kTextSize, name.c_str());
    pending_.changed |= WindowUpdates::FileName;
}

// What the locked work throws (an allocation of the names or of the file, the platform) ends
// the recording there, under the same lock. A lock that cannot be had leaves everything alone.
int Recorder::blockStep(const AudioBlock& block) {
    bool updated = false;
    bool ask = false;
    std::unique_ptr<CWave> closed[2];  // files this step let go of, closed after the lock
    try {
        std::lock_guard<FairMutex> lock(mutex_);
        try {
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
        } catch (...) {
            endAfterFaultLocked(faultStatus());
            updated = true;
        }
        if (updated && !refreshRequested_) {
            refreshRequested_ = true;
            ask = true;
        }
        for (int i = 0; i < 2; ++i) closed[i] = std::move(retired_[i]);
    } catch (...) {
        return block.sampleCount;
    }
    try {
        for (auto& file : closed) finishFile(std::move(file));
    } catch (...) {
    }
    try {
        if (ask && !platform_.requestWindowRefresh()) {
            // The request was lost: the next block asks again.
            std::lock_guard<FairMutex> lock(mutex_);
            refreshRequested_ = false;
        }
    } catch (...) {
    }
    return block.sampleCount;
}

// Armed: the first recordable block names and creates the file and is its first data.
bool Recorder::armedStep(const AudioBlock& block) {
    if (!isRecordable(block)) {
        setPending(WindowUpdates::Status, kUnsupportedFormatText);
        return true;
    }
    progressPosition_ = 0;
    state_ = RecorderState::Recording;
    startFile(block);
    return true;
}

// Tries the rule's candidates in turn: a name known to be taken is passed over, and so is one
// that turns out to be taken when its file is created. A name the file system will not take
// gives way to the numbered track names. Shows the name tried last. NoNameFits: the folder
// leaves no room for any name within the path limit.
Recorder::Creation Recorder::createNamedFile(OutputNames names) {
    std::u16string name, path;
    bool numbered = false;
    bool any = false;
    while (names.next(name, path)) {
        any = true;
        if (taken_.contains(name)) continue;
        setPendingFileName(name);
        if (!wave_) return Creation::Failed;
        switch (wave_->Create(platform_, path.c_str())) {
            case CreateResult::Created:
                taken_.add(name);
                return Creation::Created;
            case CreateResult::NameTaken:
                taken_.add(name);
                break;
            case CreateResult::NameRefused:
                // Not even a numbered name: the folder is to blame after all.
                if (numbered) return Creation::Failed;
                numbered = true;
                names = names.numbered();
                break;
            case CreateResult::Failed:
                return Creation::Failed;
        }
    }
    return any ? Creation::Failed : Creation::NoNameFits;
}

// Why no file may be made in the folder, or nullptr.
const char* Recorder::folderRefusal() const {
    if (folderTooLong_) return kFolderTooLongText;
    if (!isFullPath(folder_)) return kFolderNotFullPathText;
    return nullptr;
}

// Opens the next file for a recording whose first block this is, and appends the block. The
// names' path limit counts bytes of the code page when it holds both the title and the folder
// exactly (so they are what they always were), else UTF-16 units. The caption is left alone.
// When no file can be made in the folder, the recording ends; a block too large for any file
// makes none, and the recording waits armed for the next. Leaves writing_ telling whether the
// file takes blocks.
void Recorder::startFile(const AudioBlock& block) {
    writing_ = false;
    if (const char* refusal = folderRefusal()) {
        endAfterCreateFailure(refusal);
        return;
    }
    if (tooLargeForAnyFile(block)) {
        state_ = RecorderState::Armed;
        setPending(WindowUpdates::Caption, kCaptionPrefix);
        return;
    }
    if (!wave_) wave_.reset(new (std::nothrow) CWave);
    format_ = Format{block.channels, block.bitsPerSample, block.sampleRate};
    if (wave_)
        wave_->SetFormat(static_cast<std::uint16_t>(block.channels),
                         static_cast<std::uint32_t>(block.sampleRate),
                         static_cast<std::uint16_t>(block.bitsPerSample));
    if (!taken_.isFor(folder_)) taken_ = TakenNames(folder_);

    char16_t title[kTextSize];
    platform_.readHostTitle(title, kTextSize);
    title[kMaxTextLength] = 0;
    const Creation created =
        createNamedFile(OutputNames(folder_, title, automaticMode_, &platform_));
    if (created != Creation::Created) {
        endAfterCreateFailure(created == Creation::NoNameFits ? kFolderTooLongText
                                                               : kCannotCreateText);
        return;
    }
    writing_ = true;
    char info[kTextSize];
    std::snprintf(info, sizeof info, kWaveInfoFormat, block.channels, block.sampleRate,
                  block.bitsPerSample);
    setPending(WindowUpdates::Status, info);
    if (wave_->AddSamples(block.samples, block.sampleCount) == AppendResult::WriteFailed)
        endAfterWriteFailure();
}

// The current file goes to the block step, which closes it once it has released the lock.
void Recorder::retireWave() {
    for (auto& slot : retired_) {
        if (!slot) {
            slot = std::move(wave_);
            return;
        }
    }
    wave_.reset();  // not reached: a step lets go of two files at most
}

// A write failed: the file already holds only its whole blocks. The recording ends as Stop
// would end it, and the window says why.
void Recorder::endAfterWriteFailure() {
    state_ = RecorderState::Idle;
    retireWave();
    writing_ = false;
    setPending(WindowUpdates::Status, kCannotWriteText);
    setPending(WindowUpdates::Caption, kCaptionPrefix);
    pending_.changed |= WindowUpdates::Stopped;
}

// As endAfterWriteFailure, for something thrown. A name shown for a file that was not made is
// taken back.
void Recorder::endAfterFaultLocked(const char* status) noexcept {
    if (!writing_ && (pending_.changed & WindowUpdates::FileName)) pending_.fileName[0] = 0;
    state_ = RecorderState::Idle;
    wave_.reset();
    writing_ = false;
    setPending(WindowUpdates::Status, status);
    setPending(WindowUpdates::Caption, kCaptionPrefix);
    pending_.changed |= WindowUpdates::Stopped;
}

void Recorder::endAfterFault() noexcept {
    const char* status = faultStatus();
    bool ask = false;
    try {
        std::lock_guard<FairMutex> lock(mutex_);
        endAfterFaultLocked(status);
        ask = !refreshRequested_;
        refreshRequested_ = true;
    } catch (...) {
        return;  // without the lock nothing of the recording can be touched
    }
    try {
        if (ask && !platform_.requestWindowRefresh()) {
            std::lock_guard<FairMutex> lock(mutex_);
            refreshRequested_ = false;
        }
    } catch (...) {
    }
}

// No file could be made in the folder (it is missing, refuses access or is full, no name fits in
// it, or it is no folder to record into): the recording ends as after a failed write, the status
// says why, and the name field is emptied.
void Recorder::endAfterCreateFailure(const char* status) {
    endAfterWriteFailure();
    setPending(WindowUpdates::Status, status);
    setPendingFileName(std::u16string());
}

// A block larger than even an empty WAV file can take is left out, and the window says so.
bool Recorder::tooLargeForAnyFile(const AudioBlock& block) {
    if (blockBytes(block) <= CWave::kMaxFileSize - CWave::kHeaderSize) return false;
    setPending(WindowUpdates::Status, kBlockTooLargeText);
    return true;
}

// Appends to the current file; at the 4 GiB limit the recording goes on in a new file of the
// same format, with this block first.
void Recorder::appendBlock(const AudioBlock& block) {
    if (tooLargeForAnyFile(block)) return;
    switch (wave_->AddSamples(block.samples, block.sampleCount)) {
        case AppendResult::Appended:
            return;
        case AppendResult::WriteFailed:
            endAfterWriteFailure();
            return;
        case AppendResult::WouldPassLimit:
            retireWave();
            wave_.reset(new (std::nothrow) CWave);
            progressPosition_ = 0;
            startFile(block);
            return;
    }
}

bool Recorder::recordingStep(const AudioBlock& block) {
    const Format format{block.channels, block.bitsPerSample, block.sampleRate};
    if (!(format == format_)) {
        // A new format cannot go on in this file: close it and begin the next one with this
        // block, or wait armed for a block that can be recorded.
        retireWave();
        wave_.reset(new (std::nothrow) CWave);
        writing_ = false;
        if (!isRecordable(block)) {
            state_ = RecorderState::Armed;
            setPending(WindowUpdates::Status, kUnsupportedFormatText);
            setPending(WindowUpdates::Caption, kCaptionPrefix);
            return true;
        }
        progressPosition_ = 0;
        startFile(block);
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
