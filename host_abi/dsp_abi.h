// The records through which a DSP host and a DSP plug-in meet: the header the exported entry
// returns and the module the host drives. Both follow the host's 32-bit layout, word by word.
// Shared by the plug-in and by the stand-in player, which plays the host's part in tests.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dsp {

constexpr int kHeaderVersion = 0x20;
constexpr const char kEntryName[] = "winampDSPGetHeader2";

struct DspModule;

using ConfigureFn = void(__cdecl*)(DspModule* module);
using InitFn = int(__cdecl*)(DspModule* module);
using ModifySamplesFn = int(__cdecl*)(DspModule* module, void* samples, int sampleCount,
                                      int bitsPerSample, int channels, int sampleRate);
using QuitFn = void(__cdecl*)(DspModule* module);
using GetModuleFn = DspModule*(__cdecl*)(int index);

struct DspModule {
    const char* description;
    HWND parentWindow;         // filled in by the host: its main window
    HINSTANCE moduleInstance;  // filled in by the host: the library's instance handle
    ConfigureFn configure;
    InitFn init;
    ModifySamplesFn modifySamples;
    QuitFn quit;
    void* userData;
};

struct DspHeader {
    int version;
    const char* description;
    GetModuleFn getModule;
};

using GetHeaderFn = DspHeader*(__cdecl*)();

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DspModule) == 32, "module record is eight 32-bit words");
static_assert(offsetof(DspModule, description) == 0);
static_assert(offsetof(DspModule, parentWindow) == 4);
static_assert(offsetof(DspModule, moduleInstance) == 8);
static_assert(offsetof(DspModule, configure) == 12);
static_assert(offsetof(DspModule, init) == 16);
static_assert(offsetof(DspModule, modifySamples) == 20);
static_assert(offsetof(DspModule, quit) == 24);
static_assert(offsetof(DspModule, userData) == 28);
static_assert(sizeof(DspHeader) == 12, "header record is three 32-bit words");
static_assert(offsetof(DspHeader, version) == 0);
static_assert(offsetof(DspHeader, description) == 4);
static_assert(offsetof(DspHeader, getModule) == 8);
#endif

// Messages the host's main window understands (sent by the player, watched by the plug-in).
constexpr WPARAM kNextTrackCommand = 40048;    // WM_COMMAND first parameter: next track
constexpr UINT kTrackEndMessage = WM_USER + 2;  // 1026: the host moves on at a track's end

}  // namespace dsp
