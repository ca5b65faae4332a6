// Loading a DSP plug-in library and driving its module the way the player does: the export,
// module 0, the two fields the host fills in, and the four callbacks.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "host_abi/dsp_abi.h"

namespace player {

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PluginHost {
public:
    // Loads the library and takes module 0; checks the header's version and that the module's
    // callbacks are there. Throws HostError naming what is wrong.
    explicit PluginHost(const std::string& path);
    ~PluginHost();  // quit (if init ran and quit did not) and unload
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const char* description() const { return header_->description; }

    // Fills in the host window and the library's instance handle, then calls init.
    int init(HWND mainWindow);
    void configure();
    int modifySamples(void* samples, int frames, int bits, int channels, int rate);
    void quit();    // at most once
    void unload();  // FreeLibrary; quit first if it has not run

private:
    HMODULE library_ = nullptr;
    dsp::DspHeader* header_ = nullptr;
    dsp::DspModule* module_ = nullptr;
    bool initialised_ = false;
};

// The player's check of every block: modifySamples must return the frame count it was given
// and leave the bytes as they were (this player's plug-ins only listen). Throws HostError.
class CheckedDelivery {
public:
    explicit CheckedDelivery(PluginHost& host) : host_(host) {}
    // bytes: the block's size; guard: how many bytes after it the buffer holds, which must stay
    // untouched too.
    void deliver(unsigned char* samples, std::size_t bytes, std::size_t guard, int frames,
                 int bits, int channels, int rate, unsigned long long blockIndex);

private:
    PluginHost& host_;
    std::string reference_;
};

}  // namespace player
