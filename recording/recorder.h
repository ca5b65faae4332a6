// The recorder: a three-state machine that ties Record and Stop to the stream of audio blocks.
// One instance serves the plug-in. The block step runs on the host's audio thread; Record,
// Stop, the folder and the mode are set from the user-interface thread; the folder listing and
// the closing of files run on a thread of the recorder's own (the file thread).
//
// One lock keeps the threads apart, and it is held only for memory work: never across a file
// call, never while waiting for another thread. The block step takes the current file out from
// under the lock for its file calls and hands it back afterwards; a Stop, Record or split that
// comes meanwhile leaves that step's file to be let go of when it returns. Files let go of are
// closed on the file thread, never on the user-interface thread.
//
// The recorder holds no window texts: it reports a view (WindowUpdates) of which the window
// makes its caption, status and buttons. The view's changes are kept here and fetched by the
// user-interface thread when it is asked to (PlayerWindow::requestWindowRefresh): the latest
// values win and at most one request is outstanding.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "recording/audio_block.h"
#include "recording/fair_mutex.h"
#include "recording/naming.h"
#include "recording/taken_names.h"
#include "recording/text.h"
#include "wave/CWave.h"

namespace quelltap {

class Platform;

enum class RecorderState { Idle = 0, Armed = 1, Recording = 2 };

// What went wrong, for the window to say.
enum class Problem {
    None,
    CannotCreate,       // no file could be made in the folder
    UnsupportedFormat,  // the block's format cannot be recorded
    BlockTooLarge,      // the block is larger than any WAV file can take; it was left out
    CannotWrite,        // a write failed
    OutOfMemory,        // an allocation failed
    RecordingStopped,   // something else was thrown
    FolderNotFullPath,  // the folder is not a full path: no file is made in it
    FolderTooLong,      // the folder leaves no room for a name within the path limit
    RecordingLost,      // another program put a file of its own where the recording's was
};

struct StreamFormat {
    int channels = 0, bitsPerSample = 0, sampleRate = 0;
    bool operator==(const StreamFormat& o) const {
        return channels == o.channels && bitsPerSample == o.bitsPerSample &&
               sampleRate == o.sampleRate;
    }
};

// The last position of the caption's progress marker, and where it starts again after it.
constexpr int kLastMarkerPosition = 37;
constexpr int kMarkerWrapPosition = 3;
constexpr int kNoMarker = -1;

// The recorder's view for the window; each field counts only when its bit is set.
//   FileName: the name of the file recorded into (empty: none).
//   Status:   problem, or when there is none, that format is being recorded.
//   Caption:  the progress marker's position, or kNoMarker for the plain caption.
//   Stopped:  the recording ended by itself (a fault), so the buttons go back to Record.
struct WindowUpdates {
    enum : unsigned { FileName = 1, Status = 2, Caption = 4, Stopped = 8 };
    unsigned changed = 0;
    RecorderState state = RecorderState::Idle;  // always current
    char16_t fileName[kTextSize] = u"";
    Problem problem = Problem::None;
    StreamFormat format;
    int marker = kNoMarker;

    bool endedByItself() const { return (changed & Stopped) != 0; }
};

class Recorder {
public:
    explicit Recorder(Platform& platform);
    // Ends the file thread, giving it a moment (see shutdown), then closes what is left.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Start of the module: the file thread starts (unless it serves already). May throw (a
    // thread that cannot be had), leaving the recorder without one: files are then closed and
    // names tried where they are let go of.
    void start();

    // Record: lets go of any file, arms, and has the file thread list the folder for the names
    // the next file must not take. Returns at once.
    void arm();

    // Stop: Idle, pending window updates dropped (nothing of the stopped recording shows
    // afterwards), the current file let go of. Returns at once; a block step already inside
    // may still land its block.
    void stop();

    // A change of track while recording: ends the file and arms for the next one, in one step,
    // so that no block goes unrecorded and none lands in the ended file. Pending window updates
    // are dropped, as at Stop. Returns false, and changes nothing, unless it was recording.
    bool splitAtTrackChange();

    // End (and start state) of the module: as Stop; then the file thread is told to end, once
    // it has closed what it was given. Waits at most within for it.
    // Returns true when the thread has ended (or there was none); false when it is still inside
    // a file call, and will end by itself when that call returns.
    bool shutdown(std::chrono::milliseconds within = std::chrono::milliseconds(500));

    // Waits at most within until the file thread has nothing left to do. Returns whether it has
    // not (true also without a thread).
    bool waitForFileWork(std::chrono::milliseconds within);

    // Something was thrown and caught on the way (at an entry from the host or from Windows,
    // or on the file thread): the recording ends as after a failed write (Idle, the file let
    // go of, the window told why and its buttons back to Record). Called in a handler, whose
    // exception picks the problem (OutOfMemory for a failed allocation). Never throws.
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
    // is listed on the file thread, for the next file. A folder that is not a full path
    // (isFullPath), or longer than 259 characters, is refused when a file is to be created in
    // it: the recording ends, and the window says why.
    void setFolder(const char16_t* folder);
    void setAutomaticMode(bool on);

    RecorderState state() const;

    // Called on the user-interface thread when asked: takes the pending updates (if any) and
    // lets the next block step ask again. Returns whether any field changed.
    bool takeWindowUpdates(WindowUpdates& out);

private:
    // What is let go of under the lock: closed or freed on the file thread, or, where none
    // serves, by whoever let go of it once the lock is released (a LetGo list is declared
    // before the lock it is filled under).
    struct LetGo {
        std::unique_ptr<CWave> files[2];
        std::unique_ptr<TakenNames> names;
    };
    using LetGoList = std::list<LetGo>;

    struct Step;

    // Under the lock.
    void letGoLocked(LetGoList& slot, std::unique_ptr<CWave> file);
    void queueLocked(LetGoList& slot);
    void askListingLocked(std::u16string& folder);
    void armNextLocked(std::unique_ptr<CWave> next, LetGoList& slot, std::u16string& folder);
    void endAfterFaultLocked(Problem problem, bool fileOpen, LetGoList& slot) noexcept;
    void mergeLocked(const WindowUpdates& updates);
    void dropUpdatesLocked();

    // The block step's work, without the lock.
    void armedStep(Step& s, const AudioBlock& block);
    void recordingStep(Step& s, const AudioBlock& block);
    void startFile(Step& s, const AudioBlock& block);
    enum class Creation { Created, NoNameFits, Failed };
    Creation createNamedFile(Step& s, OutputNames names);
    void finishLetGo(LetGoList& list) noexcept;
    void appendBlock(Step& s, const AudioBlock& block);
    void endAfterWriteFailure(Step& s, Problem problem);
    bool tooLargeForAnyFile(Step& s, const AudioBlock& block);
    bool awaitListing(Step& s);
    void askRefresh(bool ask);

    void serveFiles(std::uint64_t generation);

    Platform& platform_;
    mutable FairMutex mutex_;
    std::condition_variable_any changed_;  // listing done, work queued, session or thread over

    // Under mutex_.
    RecorderState state_ = RecorderState::Idle;
    // Counts Record, Stop, splits and faults: a block step that began in another session lets
    // go of its file and drops its updates.
    std::uint64_t session_ = 0;
    std::unique_ptr<CWave> wave_;  // the current file, while no block step has it out
    bool automaticMode_ = false;
    char16_t folder_[kTextSize] = u"";
    bool folderTooLong_ = false;  // the folder given was longer than folder_ holds
    WindowUpdates pending_;
    bool refreshRequested_ = false;
    // The listing: asked for (the folder in listFolder_), taken by the file thread, done.
    std::u16string listFolder_;
    std::uint64_t listingsAsked_ = 0, listingsTaken_ = 0, listingsDone_ = 0;
    std::unique_ptr<TakenNames> listed_;  // the latest listing, for the block step to take
    LetGoList letGo_;
    std::uint64_t threadGeneration_ = 0;  // a file thread serves while its generation is this
    bool threadServing_ = false;
    bool threadBusy_ = false;
    bool threadEnded_ = true;

    std::thread thread_;  // touched only by start, shutdown and the destructor

    // The block steps' own, under stepMutex_ (which no other thread takes).
    std::mutex stepMutex_;
    std::unique_ptr<TakenNames> taken_;
    StreamFormat format_;
    int progressPosition_ = 0;
    LetGoList spare_;  // a node ready for what a step lets go of, so a step seldom allocates
};

}  // namespace quelltap
