#include "plugin/module.h"

#include <chrono>

#include "ui/entry_barrier.h"

namespace quelltap {
namespace {

// How long the end waits for the recorder's file thread to close what it was given: the end
// returns within a second even while a file call stalls.
constexpr std::chrono::milliseconds kFileThreadWait(500);

}  // namespace

Module::Module(const dsp::DspModule& host, WNDPROC hook, Module* previous)
    : recorder_(platform_),
      mode_(recorder_, hook),
      window_(recorder_, platform_, folder_, mode_) {
    ui::guarded(recorder_, [&] {
        if (previous != nullptr) mode_.takeOverChain(previous->mode_);
        recorder_.start();
        folder_.load();
        platform_.setHostWindow(host.parentWindow);
        mode_.setHookedHostWindow(host.parentWindow);
        window_.open(host.moduleInstance, host.parentWindow);
    });
}

Module::~Module() { end(); }

bool Module::end() {
    if (ended_) return finished_;
    ended_ = true;
    bool windowGone = false, hookOut = false, threadEnded = false;
    ui::guarded(recorder_, [&] { windowGone = window_.close(); });
    ui::guarded(recorder_, [&] { hookOut = mode_.letGo(); });
    ui::guarded(recorder_, [&] { threadEnded = recorder_.shutdown(kFileThreadWait); });
    finished_ = windowGone && hookOut && threadEnded;
    return finished_;
}

int Module::blockStep(void* samples, int sampleCount, int bitsPerSample, int channels,
                      int sampleRate) {
    return ui::guarded(recorder_, sampleCount, [&] {
        const AudioBlock block{samples, sampleCount, bitsPerSample, channels, sampleRate};
        return recorder_.blockStep(block);
    });
}

LRESULT Module::hostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The recorder closes the file and arms for the next one in one step, so no block from the
    // audio thread goes unrecorded; the window then shows what Stop followed by Record shows.
    ui::guarded(recorder_, [&] {
        if (mode_.splitsAt(message, wParam) && recorder_.splitAtTrackChange())
            window_.showTrackSplit();
    });
    return mode_.passOn(window, message, wParam, lParam);
}

}  // namespace quelltap
