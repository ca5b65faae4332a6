// The barrier at every entry into the plug-in from the host or from Windows: nothing thrown
// inside may leave through it, since an exception cannot be unwound through the caller's frames
// and would end the player. Whatever is caught ends the recording, as a failed write does.
#pragma once

#include "ui/module_state.h"

namespace quelltap::ui {

// Runs work and returns its result, or onFault when it threw.
template <class Result, class Work>
Result guarded(Result onFault, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        recorder().endAfterFault();
    }
    return onFault;
}

template <class Work>
void guarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        recorder().endAfterFault();
    }
}

}  // namespace quelltap::ui
