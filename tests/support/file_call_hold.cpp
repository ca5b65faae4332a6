/*
 * Reroutes a module's kernel32 file calls through wrappers that count them and can stop one chosen
 * call just before it reaches the system. The hold's constructor installs the wrappers, and hold()
 * arms a call by kind and number. The thread that makes that call then parks in passOrHold,
 * announces itself through one event and waits for another. After the release the real function
 * runs, and a third event says it has returned. All of this state belongs to the process, not to
 * the hold object, so only one hold can be in use at a time.
 */
#include "tests/support/file_call_hold.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <set>

#include "tests/support/import_patch.h"

namespace quelltap::testing {
namespace {

// The counters, the names and the import flags are arrays of this size indexed by the value of a
// FileCall, so a new kind of call has to raise it.
constexpr int kCalls = 7;
// Bounds a hold that was given no time limit: after a minute the call goes on with a message on
// stderr.
constexpr DWORD kLongestHoldMs = 60000;

// The system's functions, as the wrappers pass calls on to them.
struct Real {
    decltype(&::CreateFileW) createFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::SetEndOfFile) setEndOfFile;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::DeleteFileW) deleteFile;
    decltype(&::FindFirstFileW) findFirstFile;
    decltype(&::FindFirstFileExW) findFirstFileEx;
    decltype(&::FindNextFileW) findNextFile;
};

template <typename F>
void lookUp(HMODULE kernel, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

const Real& real() {
    static const Real functions = [] {
        Real r{};
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        lookUp(kernel, "CreateFileW", r.createFile);
        lookUp(kernel, "WriteFile", r.writeFile);
        lookUp(kernel, "SetEndOfFile", r.setEndOfFile);
        lookUp(kernel, "CloseHandle", r.closeHandle);
        lookUp(kernel, "DeleteFileW", r.deleteFile);
        lookUp(kernel, "FindFirstFileW", r.findFirstFile);
        lookUp(kernel, "FindFirstFileExW", r.findFirstFileEx);
        lookUp(kernel, "FindNextFileW", r.findNextFile);
        return r;
    }();
    return functions;
}

// What the wrappers share with the test, whatever thread they run on.
struct Shared {
    Shared() {
        InitializeCriticalSection(&lock);
        // All three events are manual-reset: once set they stay set until the next hold(), so a
        // wait that begins late, or is repeated, still succeeds.
        heldEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        releaseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        returnedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    CRITICAL_SECTION lock;
    // Filled by createFileWrapper and emptied by closeHandleWrapper; writes, truncations and
    // closes are recognised by it, as they carry no path.
    std::set<HANDLE> recordingHandles;  // under lock

    std::atomic<int> armed{-1};  // the FileCall to hold, -1 for none
    std::atomic<long> remaining{0};
    std::atomic<DWORD> releaseAfterMs{INFINITE};
    std::atomic<bool> entered{false}, released{false};
    std::atomic<DWORD> thread{0};
    HANDLE heldEvent, releaseEvent, returnedEvent;
    std::atomic<long> counts[kCalls] = {};
};

Shared& shared() {
    static Shared* s = new Shared;  // never freed: a held thread may outlive every test
    return *s;
}

bool endsInWav(const wchar_t* path) {
    if (path == nullptr) return false;
    const std::size_t n = std::wcslen(path);
    return n >= 4 && _wcsicmp(path + n - 4, L".wav") == 0;
}

// With forget, the look-up and the removal happen under one lock, so a handle is reported as a
// recording's to one closer only.
bool isRecording(HANDLE handle, bool forget = false) {
    Shared& s = shared();
    EnterCriticalSection(&s.lock);
    const auto at = s.recordingHandles.find(handle);
    const bool found = at != s.recordingHandles.end();
    if (found && forget) s.recordingHandles.erase(at);
    LeaveCriticalSection(&s.lock);
    return found;
}

// Counts a call that concerns a recording; if it is the chosen one, holds it until released.
// Returns whether it was held, so that the caller says when it has returned.
bool passOrHold(FileCall call) {
    Shared& s = shared();
    s.counts[static_cast<int>(call)]++;
    if (s.armed.load() != static_cast<int>(call)) return false;
    // Counts down to the chosen call: armed with 2, the first matching call reads 2 and passes,
    // the second reads 1 and is held.
    if (s.remaining.fetch_sub(1) != 1) return false;
    // Disarmed before the wait, so that later calls of the same kind from other threads pass.
    s.armed = -1;
    // The thread's id is stored before the event is set, so a test woken by waitHeld() can read it
    // at once.
    s.thread = GetCurrentThreadId();
    s.entered = true;
    SetEvent(s.heldEvent);
    const DWORD after = s.releaseAfterMs;
    for (;;) {
        const DWORD wait = after == INFINITE ? kLongestHoldMs : after;
        if (WaitForSingleObject(s.releaseEvent, wait) == WAIT_OBJECT_0) break;
        if (after != INFINITE) break;
        std::fprintf(stderr, "file call hold: %s held for %lu ms without a release; going on\n",
                     nameOf(call), kLongestHoldMs);
        std::fflush(stderr);
        break;
    }
    // Also set when the hold ran out by time, in which case releaseEvent was never set; holding()
    // needs this flag to see that end.
    s.released = true;
    return true;
}

void returned(bool held) {
    if (held) SetEvent(shared().returnedEvent);
}

HANDLE WINAPI createFileWrapper(LPCWSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
    const bool wav = endsInWav(path);
    // The hold comes before the real call, so while it lasts this call has not yet created or
    // opened the file. Paths without the .wav ending are neither counted nor held.
    const bool held = wav && passOrHold(FileCall::Create);
    const HANDLE handle =
        real().createFile(path, access, share, security, disposition, flags, model);
    if (wav && handle != INVALID_HANDLE_VALUE) {
        // CreateFileW reports through the last error even on success (ERROR_ALREADY_EXISTS when it
        // opened or replaced an existing file), so the value is kept across the bookkeeping.
        const DWORD error = GetLastError();
        Shared& s = shared();
        EnterCriticalSection(&s.lock);
        s.recordingHandles.insert(handle);
        LeaveCriticalSection(&s.lock);
        SetLastError(error);
    }
    returned(held);
    return handle;
}

BOOL WINAPI writeFileWrapper(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) {
    const bool held = isRecording(file) && passOrHold(FileCall::Write);
    const BOOL result = real().writeFile(file, data, size, written, overlapped);
    returned(held);
    return result;
}

BOOL WINAPI setEndOfFileWrapper(HANDLE file) {
    const bool held = isRecording(file) && passOrHold(FileCall::Truncate);
    const BOOL result = real().setEndOfFile(file);
    returned(held);
    return result;
}

BOOL WINAPI closeHandleWrapper(HANDLE handle) {
    // The handle is forgotten before the real close, because the system may give the same value to
    // another thread's new handle as soon as it is closed.
    const bool held = isRecording(handle, true) && passOrHold(FileCall::Close);
    const BOOL result = real().closeHandle(handle);
    returned(held);
    return result;
}

BOOL WINAPI deleteFileWrapper(LPCWSTR path) {
    const bool held = endsInWav(path) && passOrHold(FileCall::Remove);
    const BOOL result = real().deleteFile(path);
    returned(held);
    return result;
}

HANDLE WINAPI findFirstFileWrapper(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    // Listings count whatever their pattern, unlike the calls above, which must concern a .wav
    // file.
    const bool held = passOrHold(FileCall::List);
    const HANDLE result = real().findFirstFile(pattern, data);
    returned(held);
    return result;
}

HANDLE WINAPI findFirstFileExWrapper(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                                     FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    const bool held = passOrHold(FileCall::List);
    const HANDLE result = real().findFirstFileEx(pattern, level, data, search, filter, flags);
    returned(held);
    return result;
}

BOOL WINAPI findNextFileWrapper(HANDLE search, LPWIN32_FIND_DATAW data) {
    const bool held = passOrHold(FileCall::ListNext);
    const BOOL result = real().findNextFile(search, data);
    returned(held);
    return result;
}

struct Patch {
    const char* function;
    void* wrapper;
    FileCall call;
};

// Both ways of starting a listing map to List, so they share one counter, and importing either is
// enough for imports(List).
const Patch kPatches[] = {
    {"CreateFileW", reinterpret_cast<void*>(&createFileWrapper), FileCall::Create},
    {"WriteFile", reinterpret_cast<void*>(&writeFileWrapper), FileCall::Write},
    {"SetEndOfFile", reinterpret_cast<void*>(&setEndOfFileWrapper), FileCall::Truncate},
    {"CloseHandle", reinterpret_cast<void*>(&closeHandleWrapper), FileCall::Close},
    {"DeleteFileW", reinterpret_cast<void*>(&deleteFileWrapper), FileCall::Remove},
    {"FindFirstFileW", reinterpret_cast<void*>(&findFirstFileWrapper), FileCall::List},
    {"FindFirstFileExW", reinterpret_cast<void*>(&findFirstFileExWrapper), FileCall::List},
    {"FindNextFileW", reinterpret_cast<void*>(&findNextFileWrapper), FileCall::ListNext},
};

bool importsOf[kCalls] = {};

}  // namespace

// The names stand in the order of FileCall's values.
const char* nameOf(FileCall call) {
    static const char* const names[kCalls] = {"create", "write",  "truncate", "close",
                                              "remove", "listing", "listing's next entry"};
    return names[static_cast<int>(call)];
}

// The real functions are looked up first, since a wrapper may be called as soon as its import is
// replaced. Counts start again from zero with each hold object.
FileCallHold::FileCallHold(HMODULE module) {
    real();
    Shared& s = shared();
    for (auto& count : s.counts) count = 0;
    for (bool& imported : importsOf) imported = false;
    for (const Patch& patch : kPatches) {
        if (replaceImport(module, "kernel32.dll", patch.function, patch.wrapper) != nullptr)
            importsOf[static_cast<int>(patch.call)] = true;
    }
}

// Whether a call is held is read before the release, because the freed thread may set released at
// any moment after it. The wait then gives that thread up to ten seconds to finish the real call.
// The wrappers stay installed, and with nothing armed they only count and pass calls on.
FileCallHold::~FileCallHold() {
    Shared& s = shared();
    const bool wasHeld = s.entered && !s.released;
    release();
    if (wasHeld) waitReturned(10000);
}

bool FileCallHold::imports(FileCall call) const { return importsOf[static_cast<int>(call)]; }

// Call it when no thread is held, since the flags and events are reused. nth counts from 1 and
// starts at this call, not at the hold's construction. Disarming first and arming last keeps a
// call on another thread from meeting a half-reset state.
void FileCallHold::hold(FileCall call, int nth, DWORD releaseAfterMs) {
    Shared& s = shared();
    s.armed = -1;
    ResetEvent(s.heldEvent);
    ResetEvent(s.releaseEvent);
    ResetEvent(s.returnedEvent);
    s.entered = false;
    s.released = false;
    s.thread = 0;
    s.releaseAfterMs = releaseAfterMs;
    s.remaining = nth;
    s.armed = static_cast<int>(call);
}

bool FileCallHold::waitHeld(DWORD ms) {
    return WaitForSingleObject(shared().heldEvent, ms) == WAIT_OBJECT_0;
}

bool FileCallHold::holding() const {
    const Shared& s = shared();
    // The event is checked as well, since released stays false between release() and the moment
    // the held thread wakes. A wait of zero only looks, and leaves the event set.
    return s.entered && !s.released && WaitForSingleObject(s.releaseEvent, 0) == WAIT_TIMEOUT;
}

DWORD FileCallHold::heldThread() const { return shared().thread; }

// Also cancels a hold that no call has reached yet. The event stays set, so a thread already past
// the armed check does not wait either.
void FileCallHold::release() {
    Shared& s = shared();
    s.armed = -1;
    SetEvent(s.releaseEvent);
}

// True only after a held call's real function has returned; a call that passed without being held
// does not set the event.
bool FileCallHold::waitReturned(DWORD ms) {
    return WaitForSingleObject(shared().returnedEvent, ms) == WAIT_OBJECT_0;
}

long FileCallHold::count(FileCall call) const { return shared().counts[static_cast<int>(call)]; }

// A timer thread that releases the hold if done() has not been called within boundMs, which frees
// a test blocked behind the held call. The event must exist before the thread starts, as run()
// waits on it. The hold is kept by reference and must outlive this object.
ReleaseAfter::ReleaseAfter(FileCallHold& hold, DWORD boundMs) : hold_(hold), boundMs_(boundMs) {
    finished_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &ReleaseAfter::run, this, 0, nullptr);
}

ReleaseAfter::~ReleaseAfter() { done(); }

// Joins the timer thread before reading fired_, so the answer is final: true means the bound was
// not reached. The handles are cleared, so the destructor's second call only repeats the answer.
bool ReleaseAfter::done() {
    if (thread_ != nullptr) {
        SetEvent(finished_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(finished_);
        thread_ = nullptr;
        finished_ = nullptr;
    }
    return !fired_;
}

DWORD WINAPI ReleaseAfter::run(void* p) {
    auto* self = static_cast<ReleaseAfter*>(p);
    if (WaitForSingleObject(self->finished_, self->boundMs_) == WAIT_TIMEOUT) {
        self->fired_ = true;
        self->hold_.release();
    }
    return 0;
}

}  // namespace quelltap::testing
