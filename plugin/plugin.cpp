// The plug-in's boundary with the host: the exported entry, the header and module records the
// host reads, and the callbacks through which it starts the module, shows its about box, hands
// it every audio block and shuts it down.
#include "plugin/dsp_abi.h"
#include "recording/audio_block.h"
#include "resources/about.h"
#include "ui/automatic_mode.h"
#include "ui/control_window.h"
#include "ui/folder_setting.h"
#include "ui/module_state.h"

namespace {

using namespace quelltap;

constexpr char kDescription[] = "Quelltap";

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

void __cdecl configure(dsp::DspModule* module) {
    MessageBoxA(module->parentWindow, kAboutText, kAboutCaption, MB_OK);
}

// Whether init has run and quit has not since.
bool started = false;

// The folder is loaded before the window opens, since the window shows it. A second init while
// the module runs changes nothing: its window and its recording stay as they are.
int __cdecl init(dsp::DspModule* module) {
    if (started) return 0;
    started = true;
    ui::recorder().reset();
    ui::loadFolder();
    ui::resetAutomaticMode();
    ui::platform().setHostWindow(module->parentWindow);
    ui::setHookedHostWindow(module->parentWindow);
    ui::openControlWindow(module->moduleInstance, module->parentWindow);
    ui::forgetHostWindowProc();
    return 0;
}

// Runs on the host's audio thread. The samples are only read.
int __cdecl modifySamples(dsp::DspModule*, void* samples, int sampleCount, int bitsPerSample,
                          int channels, int sampleRate) {
    const AudioBlock block{samples, sampleCount, bitsPerSample, channels, sampleRate};
    return ui::recorder().blockStep(block);
}

void __cdecl quit(dsp::DspModule*) {
    started = false;
    ui::closeControlWindow();
    ui::restoreHostWindowProc();
    ui::recorder().shutdown();
}

}  // namespace

extern "C" dsp::DspHeader* __cdecl winampDSPGetHeader2() { return &header; }
