// Holds one chosen file call of the real plug-in DLL until the test lets it go, as a share that
// reconnects or a drive that spins up would: the DLL's imports of kernel32's file functions are
// pointed at wrappers in the test program (replaceImport), which pass every call straight on
// but the one chosen. That one waits on an event before it is made, on whichever thread of the
// DLL makes it (the audio thread, the user-interface thread or a thread of the DLL's own), and
// the test is told when it is being held and when it has returned.
//
// Only calls that concern a recording count: a create of a path that ends in ".wav", a write, a
// truncate or a close of a handle such a create returned, a removal of a ".wav" path, and any
// listing of a folder. One hold at a time, in the whole process.
#pragma once

#include <windows.h>

namespace quelltap::testing {

enum class FileCall { Create, Write, Truncate, Close, Remove, List, ListNext };

const char* nameOf(FileCall call);

class FileCallHold {
public:
    // Puts the wrappers in front of module's imports (again, if it was loaded anew). Calls that
    // module does not import are never seen: imports(call) says which are.
    explicit FileCallHold(HMODULE module);
    // Lets a call that is still held go and waits a while for it to return.
    ~FileCallHold();
    FileCallHold(const FileCallHold&) = delete;
    FileCallHold& operator=(const FileCallHold&) = delete;

    bool imports(FileCall call) const;

    // Chooses the call to hold: the nth call of that kind (1 for the next) from now on. It waits
    // until release(), or until releaseAfterMs have passed if that is given; a call held longer
    // than a minute without either goes on by itself (with a note on standard error), so that
    // a test that never releases fails rather than hangs.
    void hold(FileCall call, int nth = 1, DWORD releaseAfterMs = INFINITE);
    // Waits until the chosen call is being held; false if it was not made within ms.
    bool waitHeld(DWORD ms);
    // The chosen call has come and has not been released yet.
    bool holding() const;
    // The thread that makes the held call (0 before it came).
    DWORD heldThread() const;
    // Lets the held call go on (and disarms a hold whose call has not come).
    void release();
    // Waits until the held call has returned to the DLL; false if it has not within ms.
    bool waitReturned(DWORD ms);

    // How many calls of that kind that concern a recording were made since this object was made.
    long count(FileCall call) const;
};

// Makes a user-interface entry (Stop, Record, a command, quit) while a call is held, or about
// to be. If the entry has not returned within boundMs, another thread releases the held call,
// so that a DLL whose entry waits for the call makes the test fail rather than hang. Returns
// whether the entry returned without that: within the bound, the call not released.
template <typename Entry>
bool returnsWhileHeld(FileCallHold& hold, Entry&& entry, DWORD boundMs);

// The guard returnsWhileHeld uses: from construction until done(), releases the hold once
// boundMs have passed.
class ReleaseAfter {
public:
    ReleaseAfter(FileCallHold& hold, DWORD boundMs);
    ~ReleaseAfter();
    ReleaseAfter(const ReleaseAfter&) = delete;
    ReleaseAfter& operator=(const ReleaseAfter&) = delete;
    // Ends the guard; returns whether it ended before the bound (and so released nothing).
    bool done();

private:
    static DWORD WINAPI run(void* self);
    FileCallHold& hold_;
    DWORD boundMs_;
    HANDLE finished_ = nullptr;
    HANDLE thread_ = nullptr;
    bool fired_ = false;
};

template <typename Entry>
bool returnsWhileHeld(FileCallHold& hold, Entry&& entry, DWORD boundMs) {
    ReleaseAfter guard(hold, boundMs);
    entry();
    return guard.done();
}

}  // namespace quelltap::testing
