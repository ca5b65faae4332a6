// The barrier at every entry into the plug-in from the host or from Windows: nothing thrown
// inside may leave through it, since an exception cannot be unwound through the caller's frames
// and would end the player. Whatever is caught ends the recording, as a failed write does.
#pragma once

#include "recording/recorder.h"

namespace quelltap::ui {

// Runs work and returns its result, or onFault when it threw; what was thrown ends the
// recorder's recording.
template <class Result, class Work>
Result guarded(Recorder& recorder, Result onFault, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        recorder.endAfterFault();
    }
    return onFault;
}

template <class Work>
void guarded(Recorder& recorder, Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        recorder.endAfterFault();
    }
}

// As above, for an entry that may come when there is no recorder (before the module starts).
template <class Work>
void guarded(Recorder* recorder, Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        if (recorder != nullptr) recorder->endAfterFault();
    }
}

}  // namespace quelltap::ui
