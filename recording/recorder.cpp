#include "recording/recorder.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "recording/full_path.h"

namespace quelltap {
namespace {

// How long the block that starts a file waits for a listing still under way. Past that it
// finds a free name by trying: a creation refuses a taken name by itself, so the name is the
// same, it only costs a try per taken name.
constexpr std::chrono::milliseconds kListingWait(1000);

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

// The problem for the exception being handled, if any.
Problem faultProblem() noexcept {
    if (!std::current_exception()) return Problem::RecordingStopped;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Problem::OutOfMemory;
    } catch (...) {
        return Problem::RecordingStopped;
    }
}

void setStatus(WindowUpdates& u, Problem problem) {
    u.problem = problem;
    u.changed |= WindowUpdates::Status;
}

void setPlainCaption(WindowUpdates& u) {
    u.marker = kNoMarker;
    u.changed |= WindowUpdates::Caption;
}

void setFileName(WindowUpdates& u, const std::u16string& name) {
    copyText(u.fileName, kTextSize, name.c_str());
    u.changed |= WindowUpdates::FileName;
}

// Runs its function when it goes out of scope: declared between a LetGo list and the lock the
// list is filled under, it runs once the lock is released and before the list is given up.
template <class F>
class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F f_;
};

}  // namespace

// What one block step works with between its two turns at the lock.
struct Recorder::Step {
    std::uint64_t session = 0;
    RecorderState state = RecorderState::Idle;
    bool automaticMode = false;
    char16_t folder[kTextSize] = u"";
    bool folderTooLong = false;
    std::unique_ptr<CWave> wave;     // the current file, taken out from under the lock
    std::unique_ptr<CWave> retired;  // a file this step ended (a new format, the 4 GiB limit)
    std::unique_ptr<TakenNames> oldNames;
    WindowUpdates out;  // this step's changes of the view
    bool fault = false;
    Problem faultProblem = Problem::None;
};

Recorder::Recorder(Platform& platform) : platform_(platform) {}

// The file thread gets a moment to close what is left, and is waited for no longer: a thread
// given up on at shutdown (still inside a file call) ends by itself, and one that the end of
// the process took away without a word would never answer.
Recorder::~Recorder() {
    try {
        if (!shutdown(std::chrono::seconds(2)) && thread_.joinable()) thread_.detach();
    } catch (...) {
    }
}

void Recorder::start() {
    std::uint64_t generation;
    bool previousEnded;
    {
        std::lock_guard<FairMutex> lock(mutex_);
        if (threadServing_) return;
        previousEnded = threadEnded_;
        generation = ++threadGeneration_;
        threadServing_ = true;
        threadEnded_ = false;
    }
    // The thread of the last shutdown: joined once it has ended; one still inside a file call is
    // not waited for (it sees a newer generation and ends by itself once its call returns).
    if (thread_.joinable()) {
        if (previousEnded)
            thread_.join();
        else
            thread_.detach();
    }
    try {
        thread_ = std::thread([this, generation] { serveFiles(generation); });
    } catch (...) {
        std::lock_guard<FairMutex> lock(mutex_);
        threadServing_ = false;
        threadEnded_ = true;
        throw;
    }
}

// Moves file into the slot's node, if it has one with room; else it stays where it is.
void Recorder::letGoLocked(LetGoList& slot, std::unique_ptr<CWave> file) {
    if (!file) return;
    if (!slot.empty()) {
        for (auto& place : slot.front().files) {
            if (!place) {
                place = std::move(file);
                return;
            }
        }
    }
    // Not reached: every path brings a node with room for what it lets go of. The file goes
    // back to the recorder rather than being closed under the lock.
    if (!wave_) wave_ = std::move(file);
}

// Hands what the slot holds to the file thread, if one serves; else it stays in the slot, and
// is given up with it once the lock is released.
void Recorder::queueLocked(LetGoList& slot) {
    if (slot.empty() || !threadServing_) return;
    const LetGo& node = slot.front();
    if (!node.files[0] && !node.files[1] && !node.names) return;
    letGo_.splice(letGo_.end(), slot);
    changed_.notify_all();
}

void Recorder::askListingLocked(std::u16string& folder) {
    listFolder_.swap(folder);
    ++listingsAsked_;
    changed_.notify_all();
}

void Recorder::dropUpdatesLocked() { pending_.changed = 0; }

void Recorder::mergeLocked(const WindowUpdates& u) {
    if (u.changed & WindowUpdates::FileName) copyText(pending_.fileName, kTextSize, u.fileName);
    if (u.changed & WindowUpdates::Status) {
        pending_.problem = u.problem;
        pending_.format = u.format;
    }
    if (u.changed & WindowUpdates::Caption) pending_.marker = u.marker;
    pending_.changed |= u.changed;
}

// The recording ends as after a failed write, for something thrown. A name shown for a file
// that was not made is taken back.
void Recorder::endAfterFaultLocked(Problem problem, bool fileOpen, LetGoList& slot) noexcept {
    if (!fileOpen && (pending_.changed & WindowUpdates::FileName)) pending_.fileName[0] = 0;
    state_ = RecorderState::Idle;
    ++session_;
    letGoLocked(slot, std::move(wave_));
    pending_.problem = problem;
    pending_.marker = kNoMarker;
    pending_.changed |= WindowUpdates::Status | WindowUpdates::Caption | WindowUpdates::Stopped;
    changed_.notify_all();
}

void Recorder::arm() {
    auto next = std::make_unique<CWave>();
    LetGoList slot(1);
    AtExit finish([&] { finishLetGo(slot); });
    std::u16string folder;
    folder.reserve(kTextSize);
    std::lock_guard<FairMutex> lock(mutex_);
    pending_.changed &= ~WindowUpdates::Stopped;
    armNextLocked(std::move(next), slot, folder);
}

// Record and a split alike: the current file is let go of, next takes its place, and the folder
// is listed for the names the next file must not take.
void Recorder::armNextLocked(std::unique_ptr<CWave> next, LetGoList& slot, std::u16string& folder) {
    letGoLocked(slot, std::move(wave_));
    wave_ = std::move(next);
    state_ = RecorderState::Armed;
    ++session_;
    folder.assign(folder_);
    askListingLocked(folder);
    queueLocked(slot);
}

void Recorder::stop() {
    LetGoList slot(1);
    AtExit finish([&] { finishLetGo(slot); });
    std::lock_guard<FairMutex> lock(mutex_);
    dropUpdatesLocked();
    state_ = RecorderState::Idle;
    ++session_;
    letGoLocked(slot, std::move(wave_));
    queueLocked(slot);
    changed_.notify_all();
}

bool Recorder::splitAtTrackChange() {
    auto next = std::make_unique<CWave>();
    LetGoList slot(1);
    AtExit finish([&] { finishLetGo(slot); });
    std::u16string folder;
    folder.reserve(kTextSize);
    std::lock_guard<FairMutex> lock(mutex_);
    if (state_ != RecorderState::Recording) return false;
    dropUpdatesLocked();
    armNextLocked(std::move(next), slot, folder);
    return true;
}

bool Recorder::shutdown(std::chrono::milliseconds within) {
    bool ended;
    {
        LetGoList slot(1);
        AtExit finish([&] { finishLetGo(slot); });
        std::unique_lock<FairMutex> lock(mutex_);
        dropUpdatesLocked();
        refreshRequested_ = false;
        state_ = RecorderState::Idle;
        ++session_;
        letGoLocked(slot, std::move(wave_));
        queueLocked(slot);
        threadServing_ = false;
        changed_.notify_all();
        changed_.wait_for(lock, within, [&] { return threadEnded_; });
        ended = threadEnded_;
    }
    // A thread still inside a file call is not joined: it ends by itself once its call returns,
    // and the next shutdown, start or the destructor joins it.
    if (ended && thread_.joinable()) thread_.join();
    return ended;
}

bool Recorder::waitForFileWork(std::chrono::milliseconds within) {
    std::unique_lock<FairMutex> lock(mutex_);
    return changed_.wait_for(lock, within, [&] {
        if (threadEnded_) return true;
        return letGo_.empty() && listingsTaken_ == listingsAsked_ && !threadBusy_;
    });
}

// Ends the files of the list that the file thread did not take (none serves), before the list
// is given up. Never throws: what a file's end throws ends the recording as at an entry.
void Recorder::finishLetGo(LetGoList& list) noexcept {
    try {
        for (auto& node : list)
            for (auto& file : node.files)
                if (file) finishFile(std::move(file));
    } catch (...) {
        endAfterFault();
    }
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
        if (copied == CreateResult::Created)
            saved = name;
        else if (copied != CreateResult::NameTaken)
            break;
    }
    wave.reset();
    bool ask;
    {
        std::lock_guard<FairMutex> lock(mutex_);
        pending_.problem = Problem::RecordingLost;
        pending_.changed |= WindowUpdates::Status;
        // The name field shows the copy, unless it shows the file being recorded now.
        if (!saved.empty() && state_ != RecorderState::Recording) {
            copyText(pending_.fileName, kTextSize, saved.c_str());
            pending_.changed |= WindowUpdates::FileName;
        }
        ask = !refreshRequested_;
        refreshRequested_ = true;
    }
    askRefresh(ask);
}

void Recorder::endAfterFault() noexcept {
    const Problem problem = faultProblem();
    bool ask = false;
    try {
        LetGoList slot;
        AtExit finish([&] { finishLetGo(slot); });
        try {
            slot.emplace_back();
        } catch (...) {
            // Without a node the file stays the recorder's, to be let go of at the next Record.
        }
        std::lock_guard<FairMutex> lock(mutex_);
        endAfterFaultLocked(problem, wave_ && wave_->isOpen(), slot);
        queueLocked(slot);
        ask = !refreshRequested_;
        refreshRequested_ = true;
    } catch (...) {
        return;  // without the lock nothing of the recording can be touched
    }
    askRefresh(ask);
}

void Recorder::askRefresh(bool ask) {
    try {
        if (ask && !platform_.requestWindowRefresh()) {
            // The request was lost: the next block asks again.
            std::lock_guard<FairMutex> lock(mutex_);
            refreshRequested_ = false;
        }
    } catch (...) {
    }
}

void Recorder::setFolder(const char16_t* folder) {
    char16_t copy[kTextSize];
    copyText(copy, kTextSize, folder);
    std::u16string asked(copy);
    std::lock_guard<FairMutex> lock(mutex_);
    copyText(folder_, kTextSize, copy);
    folderTooLong_ = textLength(folder) > kMaxTextLength;
    if (state_ != RecorderState::Idle) askListingLocked(asked);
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
    out.state = state_;
    pending_.changed = 0;
    return true;
}

// The file thread: closes what is let go of and lists folders, until it is told to end and has
// closed everything it was given. Its own barrier: what a call throws ends the recording, as at
// any entry, and the thread goes on.
void Recorder::serveFiles(std::uint64_t generation) {
    for (;;) {
        std::uint64_t ticket = 0;  // the listing under way, if not 0
        try {
            LetGoList done;  // closed and freed after the lock
            std::u16string folder;
            {
                std::unique_lock<FairMutex> lock(mutex_);
                if (threadGeneration_ != generation) return;  // a newer thread serves
                threadBusy_ = false;
                changed_.notify_all();
                changed_.wait(lock, [&] {
                    return threadGeneration_ != generation || !letGo_.empty() ||
                           (threadServing_ && listingsTaken_ < listingsAsked_) || !threadServing_;
                });
                if (threadGeneration_ != generation) return;
                if (!letGo_.empty()) {
                    done.swap(letGo_);
                } else if (threadServing_ && listingsTaken_ < listingsAsked_) {
                    folder.swap(listFolder_);
                    ticket = listingsAsked_;
                    listingsTaken_ = ticket;
                } else {
                    threadEnded_ = true;
                    changed_.notify_all();
                    return;
                }
                threadBusy_ = true;
            }
            finishLetGo(done);
            done.clear();
            if (ticket == 0) continue;
            // A folder no file will be made in is not listed: a relative one would be looked
            // for wherever the process stands.
            std::unique_ptr<TakenNames> listed;
            if (isFullPath(folder.c_str()))
                listed = std::make_unique<TakenNames>(TakenNames::list(
                    platform_, folder, folderWithSeparator(folder.c_str())));
            std::lock_guard<FairMutex> lock(mutex_);
            if (ticket > listingsDone_) listingsDone_ = ticket;
            if (listed && listed->isFor(folder_)) listed_.swap(listed);
            changed_.notify_all();
            // The names given up are freed after the lock, where nobody waits for them.
        } catch (...) {
            // A listing that failed is done all the same, so that no block waits for it.
            if (ticket != 0) {
                try {
                    std::lock_guard<FairMutex> lock(mutex_);
                    if (ticket > listingsDone_) listingsDone_ = ticket;
                    changed_.notify_all();
                } catch (...) {
                }
            }
            endAfterFault();
        }
    }
}

// The block step. Its file calls run without the lock: it takes the current file out, works,
// and hands it back if the session it began in still holds; if Stop, Record, a split or the end
// came meanwhile, it lets go of the file and drops its updates. What the work throws ends the
// recording there, under the lock. A lock that cannot be had leaves everything alone.
int Recorder::blockStep(const AudioBlock& block) {
    try {
        std::lock_guard<std::mutex> stepLock(stepMutex_);
        if (spare_.empty()) spare_.emplace_back();
        Step s;
        LetGoList slot;  // what this step lets go of, given up after the lock
        {
            std::lock_guard<FairMutex> lock(mutex_);
            if (state_ == RecorderState::Idle) return block.sampleCount;
            s.session = session_;
            s.state = state_;
            s.automaticMode = automaticMode_;
            copyText(s.folder, kTextSize, folder_);
            s.folderTooLong = folderTooLong_;
            s.wave = std::move(wave_);
        }
        try {
            if (s.state == RecorderState::Armed)
                armedStep(s, block);
            else
                recordingStep(s, block);
        } catch (...) {
            s.fault = true;
            s.faultProblem = faultProblem();
        }
        slot.splice(slot.end(), spare_, spare_.begin());
        bool ask = false;
        {
            std::lock_guard<FairMutex> lock(mutex_);
            if (session_ == s.session) {
                mergeLocked(s.out);
                if (s.fault) {
                    const bool open = s.wave && s.wave->isOpen();
                    letGoLocked(slot, std::move(s.wave));
                    endAfterFaultLocked(s.faultProblem, open, slot);
                } else {
                    state_ = s.state;
                    if (state_ == RecorderState::Idle) {
                        ++session_;
                        letGoLocked(slot, std::move(s.wave));
                    } else {
                        wave_ = std::move(s.wave);
                    }
                }
                if ((s.out.changed != 0 || s.fault) && !refreshRequested_) {
                    refreshRequested_ = true;
                    ask = true;
                }
            } else {
                letGoLocked(slot, std::move(s.wave));
            }
            letGoLocked(slot, std::move(s.retired));
            if (s.oldNames) slot.front().names = std::move(s.oldNames);
            queueLocked(slot);
        }
        // A node that took nothing is kept; files no thread took are ended here.
        finishLetGo(slot);
        if (!slot.empty()) {
            const LetGo& node = slot.front();
            if (!node.files[0] && !node.files[1] && !node.names)
                spare_.splice(spare_.end(), slot);
        }
        askRefresh(ask);
    } catch (...) {
    }
    return block.sampleCount;
}

// Armed: the first recordable block names and creates the file and is its first data.
void Recorder::armedStep(Step& s, const AudioBlock& block) {
    if (!isRecordable(block)) {
        setStatus(s.out, Problem::UnsupportedFormat);
        return;
    }
    progressPosition_ = 0;
    s.state = RecorderState::Recording;
    startFile(s, block);
}

// The latest listing of the step's folder, once it is done (or kListingWait has passed).
// Returns false when Stop, Record, a split or the end came meanwhile: the block that waited
// then starts no file.
bool Recorder::awaitListing(Step& s) {
    std::unique_lock<FairMutex> lock(mutex_);
    changed_.wait_for(lock, kListingWait, [&] {
        return session_ != s.session || !threadServing_ || listingsDone_ >= listingsAsked_;
    });
    if (listed_ && listed_->isFor(s.folder) && !s.oldNames) {
        s.oldNames = std::move(taken_);
        taken_ = std::move(listed_);
    }
    return session_ == s.session;
}

// Tries the rule's candidates in turn: a name known to be taken is passed over, and so is one
// that turns out to be taken when its file is created. A name the file system will not take
// gives way to the numbered track names. Shows the name tried last. NoNameFits: the folder
// leaves no room for any name within the path limit.
Recorder::Creation Recorder::createNamedFile(Step& s, OutputNames names) {
    std::u16string name, path;
    bool numbered = false;
    bool any = false;
    while (names.next(name, path)) {
        any = true;
        if (taken_->contains(name)) continue;
        setFileName(s.out, name);
        switch (s.wave->Create(platform_, path.c_str())) {
            case CreateResult::Created:
                taken_->add(name);
                return Creation::Created;
            case CreateResult::NameTaken:
                taken_->add(name);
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

// Opens the next file for a recording whose first block this is, and appends the block. The
// names' path limit counts bytes of the code page when it holds both the title and the folder
// exactly (so they are what they always were), else UTF-16 units. The caption is left alone.
// When no file can be made in the folder, the recording ends; a block too large for any file
// makes none, and the recording waits armed for the next.
void Recorder::startFile(Step& s, const AudioBlock& block) {
    const Problem refusal = s.folderTooLong             ? Problem::FolderTooLong
                            : !isFullPath(s.folder)     ? Problem::FolderNotFullPath
                                                        : Problem::None;
    if (refusal != Problem::None) {
        endAfterWriteFailure(s, refusal);
        setFileName(s.out, std::u16string());
        return;
    }
    if (tooLargeForAnyFile(s, block)) {
        s.state = RecorderState::Armed;
        setPlainCaption(s.out);
        return;
    }
    format_ = StreamFormat{block.channels, block.bitsPerSample, block.sampleRate};
    s.wave->SetFormat(static_cast<std::uint16_t>(block.channels),
                      static_cast<std::uint32_t>(block.sampleRate),
                      static_cast<std::uint16_t>(block.bitsPerSample));
    if (!awaitListing(s)) return;
    if (!taken_ || !taken_->isFor(s.folder)) {
        auto fresh = std::make_unique<TakenNames>(s.folder);
        if (!s.oldNames) s.oldNames = std::move(taken_);
        taken_ = std::move(fresh);
    }

    char16_t title[kTextSize];
    platform_.readHostTitle(title, kTextSize);
    title[kMaxTextLength] = 0;
    const Creation created =
        createNamedFile(s, OutputNames(s.folder, title, s.automaticMode, &platform_));
    if (created != Creation::Created) {
        // No file could be made in the folder (it is missing, refuses access or is full, or no
        // name fits in it): the recording ends, and the name field is emptied.
        endAfterWriteFailure(s, created == Creation::NoNameFits ? Problem::FolderTooLong
                                                                 : Problem::CannotCreate);
        setFileName(s.out, std::u16string());
        return;
    }
    s.out.format = format_;
    setStatus(s.out, Problem::None);
    if (s.wave->AddSamples(block.samples, block.sampleCount) == AppendResult::WriteFailed)
        endAfterWriteFailure(s, Problem::CannotWrite);
}

// A write failed: the file already holds only its whole blocks. The recording ends as Stop
// would end it (the file is let go of as the step ends), and the window says why.
void Recorder::endAfterWriteFailure(Step& s, Problem problem) {
    s.state = RecorderState::Idle;
    setStatus(s.out, problem);
    setPlainCaption(s.out);
    s.out.changed |= WindowUpdates::Stopped;
}

// A block larger than even an empty WAV file can take is left out, and the window says so.
bool Recorder::tooLargeForAnyFile(Step& s, const AudioBlock& block) {
    if (blockBytes(block) <= CWave::kMaxFileSize - CWave::kHeaderSize) return false;
    setStatus(s.out, Problem::BlockTooLarge);
    return true;
}

// Appends to the current file; at the 4 GiB limit the recording goes on in a new file of the
// same format, with this block first.
void Recorder::appendBlock(Step& s, const AudioBlock& block) {
    if (tooLargeForAnyFile(s, block)) return;
    switch (s.wave->AddSamples(block.samples, block.sampleCount)) {
        case AppendResult::Appended:
            return;
        case AppendResult::WriteFailed:
            endAfterWriteFailure(s, Problem::CannotWrite);
            return;
        case AppendResult::WouldPassLimit: {
            auto next = std::make_unique<CWave>();
            s.retired = std::move(s.wave);
            s.wave = std::move(next);
            progressPosition_ = 0;
            startFile(s, block);
            return;
        }
    }
}

void Recorder::recordingStep(Step& s, const AudioBlock& block) {
    const StreamFormat format{block.channels, block.bitsPerSample, block.sampleRate};
    if (!(format == format_)) {
        // A new format cannot go on in this file: end it and begin the next one with this
        // block, or wait armed for a block that can be recorded.
        auto next = std::make_unique<CWave>();
        s.retired = std::move(s.wave);
        s.wave = std::move(next);
        if (!isRecordable(block)) {
            s.state = RecorderState::Armed;
            setStatus(s.out, Problem::UnsupportedFormat);
            setPlainCaption(s.out);
            return;
        }
        progressPosition_ = 0;
        startFile(s, block);
        return;
    }

    int p = progressPosition_;
    if (p > kLastMarkerPosition) p = kMarkerWrapPosition;
    progressPosition_ = p + 1;
    s.out.marker = p;
    s.out.changed |= WindowUpdates::Caption;

    appendBlock(s, block);
}

}  // namespace quelltap
