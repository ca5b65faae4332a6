// The recorder: a three-state machine that ties Record and Stop to the stream of audio blocks.
// One instance serves the plug-in. The block step runs on the host's audio thread; Record,
// Stop, the folder and the mode are set from the user-interface thread. One lock keeps the two
// apart; it is held only for memory and file work, never while waiting for the other thread, and
// a file is closed only after it is released (a close may be a round trip to a file server).
// The block step's window updates are kept here and fetched by the user-interface thread when it
// is asked to (PlayerWindow::requestWindowRefresh): the latest values win and at most one request
// is outstanding.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "recording/audio_block.h"
#include "recording/fair_mutex.h"
#include "recording/naming.h"
#include "recording/taken_names.h"
#include "recording/text.h"
#include "wave/CWave.h"

namespace quelltap {

class Platform;

enum class RecorderState { Idle = 0, Armed = 1, Recording = 2 };

// Fixed texts of the window updates.
constexpr char kCaptionPrefix[] = "Quelltap";
constexpr char kProgressTemplate[] = " - -----------------------------------";
constexpr char kWaveInfoFormat[] = "nCh : %d | Freq : %d | nBits : %d | Recording...";
constexpr char kCannotCreateText[] = "Error: cannot create file";
constexpr char kUnsupportedFormatText[] = "Error: unsupported audio format";
constexpr char kBlockTooLargeText[] = "Error: block too large for a WAV file";
constexpr char kCannotWriteText[] = "Error: cannot write file";
constexpr char kOutOfMemoryText[] = "Error: out of memory";
constexpr char kRecordingStoppedText[] = "Error: recording stopped";
constexpr char kFolderNotFullPathText[] = "Error: folder is not a full path";
constexpr char kFolderTooLongText[] = "Error: folder path too long";
constexpr char kRecordingLostText[] = "Error: recording lost, its file was replaced";

// What the control window should show; each field counts only when its bit is set. Stopped:
// the recording ended by itself (a write failed), so the buttons go back to Record.
struct WindowUpdates {
    enum : unsigned { FileName = 1, Status = 2, Caption = 4, Stopped = 8 };
    unsigned changed = 0;
    char16_t fileName[kTextSize] = u"";
    char status[kTextSize] = "";
    char caption[kTextSize] = "";
};

class Recorder {
public:
    explicit Recorder(Platform& platform);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Start of the module: Idle, no file, marker at 0.
    void reset();

    // Record: closes any file, makes a new empty one the current and arms. Lists the folder
    // first, outside the lock, for the names the next file must not take.
    void arm();

    // Stop, in its two steps: the state becomes Idle (and pending window updates are dropped, so
    // nothing of the stopped recording shows afterwards); then the current file is closed.
    void stopRecording();
    void releaseWave();
    void stop() {
        stopRecording();
        releaseWave();
    }

    // A change of track while recording: closes the file and arms for the next one, in one step,
    // so that no block goes unrecorded and none lands in the closed file. Pending window updates
    // are dropped, as at Stop. Returns false, and changes nothing, unless it was recording.
    bool splitAtTrackChange();

    // End of the module: closes any file.
    void shutdown();

    // Something was thrown and caught on the way (at an entry from the host or from Windows):
    // the recording ends as after a failed write (Idle, the file closed, the window told why and
    // its buttons back to Record). Called in a handler, whose exception picks the status
    // ("Error: out of memory" for a failed allocation). Never throws.
    void endAfterFault() noexcept;

    // Ends a file the recorder has let go of, outside the lock, where files are closed: when
    // its path no longer leads to it (another program renamed a file of its own onto it), what
    // it holds is saved under the first free name with "01-", "02-", ... in front of its own,
    // and the window says that the recording was lost (and shows the saved copy's name). The
    // file is closed when this returns.
    void finishFile(std::unique_ptr<CWave> wave);

    // The block step. Never changes the samples; returns the sample count unchanged.
    int blockStep(const AudioBlock& block);

    // Copies kept by the recorder for the block step. A new folder while armed or recording
    // is listed at once (outside the lock), for the next file. A folder that is not a full path
    // (isFullPath), or longer than 259 characters, is refused when a file is to be created in
    // it: the recording ends, and the window says why.
    void setFolder(const char16_t* folder);
    void setAutomaticMode(bool on);

    RecorderState state() const;

    // Called on the user-interface thread when asked: takes the pending updates (if any) and
    // lets the next block step ask again. Returns whether any field changed.
    bool takeWindowUpdates(WindowUpdates& out);

private:
    struct Format {
        int channels, bitsPerSample, sampleRate;
        bool operator==(const Format& o) const {
            return channels == o.channels && bitsPerSample == o.bitsPerSample &&
                   sampleRate == o.sampleRate;
        }
    };

    bool armedStep(const AudioBlock& block);
    bool recordingStep(const AudioBlock& block);
    void startFile(const AudioBlock& block);
    enum class Creation { Created, NoNameFits, Failed };
    Creation createNamedFile(OutputNames names);
    const char* folderRefusal() const;
    void appendBlock(const AudioBlock& block);
    void endAfterWriteFailure();
    void endAfterFaultLocked(const char* status) noexcept;
    void endAfterCreateFailure(const char* status);
    void retireWave();
    void listFolder();
    bool tooLargeForAnyFile(const AudioBlock& block);
    void setPending(unsigned field, const char* text);
    void setPendingFileName(const std::u16string& name);
    void showNow();

    Platform& platform_;
    mutable FairMutex mutex_;
    RecorderState state_ = RecorderState::Idle;
    std::unique_ptr<CWave> wave_;
    // Files the block step let go of, closed by it once it has released the lock: at most two
    // in one step (the file a new format ends, and the next one if its first write fails).
    std::unique_ptr<CWave> retired_[2];
    bool writing_ = false;  // the current file exists and takes the blocks
    Format format_{};       // format of the current file
    int progressPosition_ = 0;
    bool automaticMode_ = false;
    char16_t folder_[kTextSize] = u"";
    bool folderTooLong_ = false;  // the folder given was longer than folder_ holds
    TakenNames taken_;
    WindowUpdates pending_;
    bool refreshRequested_ = false;
};

}  // namespace quelltap
