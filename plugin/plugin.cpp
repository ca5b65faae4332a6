// The plug-in's boundary with the host: the exported entry, the header and module records the
// host reads, and the callbacks through which it starts the module, shows its about box, hands
// it every audio block and shuts it down.
#include <atomic>

#include "host_abi/dsp_abi.h"
#include "plugin/module.h"
#include "resources/about.h"
#include "ui/entry_barrier.h"
#include "ui/window_texts.h"

namespace {

using namespace quelltap;

constexpr const char* kDescription = ui::kCaption;

// The module the callbacks without a context of their own reach (the block step and the host
// window's hook): the running one, or after quit one that had to stay alive, or none. Set and
// cleared on the host's user-interface thread.
std::atomic<Module*> theModule{nullptr};

// Host threads inside modifySamples right now, and calls of the hook under way (on the host's
// user-interface thread; one may hold another, and quit may come from another thread, or from
// a message that went through the hook).
std::atomic<int> blockStepsInside{0};
std::atomic<int> hooksInside{0};

dsp::DspModule* __cdecl getModule(int index);
void __cdecl configure(dsp::DspModule* module);
int __cdecl init(dsp::DspModule* module);
int __cdecl modifySamples(dsp::DspModule* module, void* samples, int sampleCount,
                          int bitsPerSample, int channels, int sampleRate);
void __cdecl quit(dsp::DspModule* module);

dsp::DspHeader header = {dsp::kHeaderVersion, kDescription, getModule};

dsp::DspModule hostRecord = {
    kDescription,  // description
    nullptr,       // parentWindow, filled in by the host
    nullptr,       // moduleInstance, filled in by the host
    configure, init, modifySamples, quit,
    nullptr,  // userData
};

dsp::DspModule* __cdecl getModule(int index) { return index == 0 ? &hostRecord : nullptr; }

Recorder* currentRecorder() {
    Module* module = theModule.load();
    return module != nullptr ? &module->recorder() : nullptr;
}

// Every callback runs its work behind the barrier: nothing thrown reaches the host.
void __cdecl configure(dsp::DspModule* module) {
    ui::guarded(currentRecorder(),
                [&] { MessageBoxA(module->parentWindow, kAboutText, kAboutCaption, MB_OK); });
}

// The procedure automatic mode puts in front of the host window's.
// The count of calls under way goes up before the module is read, as in modifySamples.
LRESULT CALLBACK hostWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    hooksInside.fetch_add(1);
    Module* module = theModule.load();
    const LRESULT result =
        module != nullptr ? module->hostMessage(window, message, wParam, lParam)
        : IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                  : DefWindowProcA(window, message, wParam, lParam);
    hooksInside.fetch_sub(1);
    return result;
}

// A second init while the module runs changes nothing: its window and its recording stay as
// they are. A fault on the way still counts as started (0), so that the host calls quit, which
// takes away whatever of the module is in place.
int __cdecl init(dsp::DspModule* module) {
    Module* previous = theModule.load();
    if (previous != nullptr && !previous->ended()) return 0;
    try {
        theModule.store(new Module(*module, hostWindowHook, previous));
    } catch (...) {
    }
    return 0;
}

// Runs on the host's audio thread. The samples are only read, and their count comes back
// whatever happens. The count of threads inside goes up before the module is read, so that
// quit, which forgets the module before it reads the count, either sees this thread or is
// never reached by it.
int __cdecl modifySamples(dsp::DspModule*, void* samples, int sampleCount, int bitsPerSample,
                          int channels, int sampleRate) {
    blockStepsInside.fetch_add(1);
    Module* module = theModule.load();
    const int result =
        module != nullptr
            ? module->blockStep(samples, sampleCount, bitsPerSample, channels, sampleRate)
            : sampleCount;
    blockStepsInside.fetch_sub(1);
    return result;
}

// Keeps the DLL loaded for the rest of the process, for a thread that may still be inside it.
void pinLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&modifySamples), &self);
}

// The module ends; it is freed unless something may still use it: its file thread still inside
// a file call, its window on another thread, its hook behind another program's procedure (it
// then stays the module the callbacks reach), the host's audio thread in modifySamples, or a
// call of the hook under way.
// Then it stays alive for the rest of the process, and the library stays loaded with it.
void __cdecl quit(dsp::DspModule*) {
    Module* module = theModule.load();
    if (module == nullptr || module->ended()) return;
    const bool finished = module->end();
    if (finished) theModule.store(nullptr);
    if (!finished || blockStepsInside.load() > 0 || hooksInside.load() > 0) {
        pinLibrary();
        return;
    }
    delete module;
}

}  // namespace

extern "C" dsp::DspHeader* __cdecl winampDSPGetHeader2() { return &header; }
