// The plug-in's boundary with the host: the exported entry, the header and module records the
// host reads, and the callbacks through which it starts the module, shows its about box, hands
// it every audio block and shuts it down.
#include "host_abi/dsp_abi.h"
#include "recording/audio_block.h"
#include "recording/recorder.h"
#include "resources/about.h"
#include "ui/automatic_mode.h"
#include "ui/control_window.h"
#include "ui/entry_barrier.h"
#include "ui/folder_setting.h"
#include "win32/win32_platform.h"

namespace {

using namespace quelltap;

constexpr char kDescription[] = "Quelltap";

// The module's one recorder and the platform it works through, for the whole life of the DLL.
Win32Platform thePlatform;
Recorder theRecorder(thePlatform);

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
        theRecorder.reset();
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
    return ui::guarded(theRecorder, sampleCount, [&] {
        const AudioBlock block{samples, sampleCount, bitsPerSample, channels, sampleRate};
        return theRecorder.blockStep(block);
    });
}

// Each step behind a barrier of its own, so that a fault in one still lets the others run: the
// host window's procedure above all must not be left pointing into a library about to go.
void __cdecl quit(dsp::DspModule*) {
    started = false;
    ui::guarded(theRecorder, [] { ui::closeControlWindow(); });
    ui::guarded(theRecorder, [] { ui::restoreHostWindowProc(); });
    ui::guarded(theRecorder, [] { theRecorder.shutdown(); });
}

}  // namespace

extern "C" dsp::DspHeader* __cdecl winampDSPGetHeader2() { return &header; }
