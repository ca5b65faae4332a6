// The plug-in's boundary with the host: the exported entry, the header and module records the
// host reads, and the callbacks through which it starts the module, shows its about box, hands
// it every audio block and shuts it down.
#include <atomic>
#include <chrono>

#include "host_abi/dsp_abi.h"
#include "recording/audio_block.h"
#include "recording/recorder.h"
#include "resources/about.h"
#include "ui/automatic_mode.h"
#include "ui/control_window.h"
#include "ui/entry_barrier.h"
#include "ui/folder_setting.h"
#include "ui/window_texts.h"
#include "win32/win32_platform.h"

namespace {

using namespace quelltap;

constexpr const char* kDescription = ui::kCaption;

// The module's one recorder and the platform it works through, for the whole life of the DLL.
Win32Platform thePlatform;
Recorder theRecorder(thePlatform);

// How long quit waits for the recorder's file thread to close what it was given: quit returns
// within a second even while a file call stalls.
constexpr std::chrono::milliseconds kFileThreadWait(500);

// Host threads inside modifySamples right now.
std::atomic<int> blockStepsInside{0};

dsp::DspModule* __cdecl getModule(int index);
void __cdecl configure(dsp::DspModule* module);
int __cdecl init(dsp::DspModule* module);
int __cdecl modifySamples(dsp::DspModule* module, void* samples, int sampleCount,
                          int bitsPerSample, int channels, int sampleRate);
void __cdecl quit(dsp::DspModule* module);

dsp::DspHeader header = {dsp::kHeaderVersion, kDescription, getModule};

dsp::DspModule theModule = {
    kDescription,  // description
    nullptr,       // parentWindow, filled in by the host
    nullptr,       // moduleInstance, filled in by the host
    configure, init, modifySamples, quit,
    nullptr,  // userData
};

dsp::DspModule* __cdecl getModule(int index) { return index == 0 ? &theModule : nullptr; }

// Every callback runs its work behind the barrier: nothing thrown reaches the host.
void __cdecl configure(dsp::DspModule* module) {
    ui::guarded(theRecorder, [&] { MessageBoxA(module->parentWindow, kAboutText, kAboutCaption, MB_OK); });
}

// Whether init has run and quit has not since.
bool started = false;

// The folder is loaded before the window opens, since the window shows it. A second init while
// the module runs changes nothing: its window and its recording stay as they are. A fault on the
// way still counts as started (0), so that the host calls quit, which takes away whatever of
// the module is in place.
int __cdecl init(dsp::DspModule* module) {
    if (started) return 0;
    started = true;
    ui::guarded(theRecorder, [&] {
        theRecorder.start();
        ui::loadFolder();
        ui::resetAutomaticMode(theRecorder);
        thePlatform.setHostWindow(module->parentWindow);
        ui::setHookedHostWindow(module->parentWindow);
        ui::openControlWindow(module->moduleInstance, module->parentWindow, theRecorder,
                              thePlatform);
        ui::forgetHostWindowProc();
    });
    return 0;
}

// Runs on the host's audio thread. The samples are only read, and their count comes back
// whatever happens.
int __cdecl modifySamples(dsp::DspModule*, void* samples, int sampleCount, int bitsPerSample,
                          int channels, int sampleRate) {
    blockStepsInside.fetch_add(1);
    const int result = ui::guarded(theRecorder, sampleCount, [&] {
        const AudioBlock block{samples, sampleCount, bitsPerSample, channels, sampleRate};
        return theRecorder.blockStep(block);
    });
    blockStepsInside.fetch_sub(1);
    return result;
}

// Keeps the DLL loaded for the rest of the process, for a thread that may still be inside it.
void pinLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&modifySamples), &self);
}

// Each step behind a barrier of its own, so that a fault in one still lets the others run: the
// host window's procedure above all must not be left pointing into a library about to go. The
// recording ends at once; its file thread gets a moment to close the files. A thread still
// inside a file call then (the file thread, or the host's audio thread in modifySamples) keeps
// the library loaded, and with it everything that thread uses: it finishes its call and ends
// by itself.
void __cdecl quit(dsp::DspModule*) {
    started = false;
    ui::guarded(theRecorder, [] { ui::closeControlWindow(); });
    ui::guarded(theRecorder, [] { ui::restoreHostWindowProc(); });
    bool ended = false;
    ui::guarded(theRecorder, [&] { ended = theRecorder.shutdown(kFileThreadWait); });
    if (!ended || blockStepsInside.load() > 0) pinLibrary();
}

}  // namespace

extern "C" dsp::DspHeader* __cdecl winampDSPGetHeader2() { return &header; }
