/*
 * Loads a plug-in library, calls its module's callbacks and checks the buffer after a block has
 * been delivered. The constructor either yields a module with its four callbacks present or
 * throws; init, configure and modifySamples then go straight to that module, so they need a
 * PluginHost that has not been unloaded. CheckedDelivery calls through the host and compares the
 * buffer with a copy taken before the call.
 */
#include "host/plugin_host.h"

#include <cstring>

namespace player {

PluginHost::PluginHost(const std::string& path) {
    library_ = LoadLibraryA(path.c_str());
    if (!library_)
        throw HostError("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    auto entry = reinterpret_cast<dsp::GetHeaderFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, dsp::kEntryName)));
    // A constructor that throws gets no destructor call, so the library has to be released here.
    try {
        if (!entry) throw HostError(path + " does not export " + dsp::kEntryName);
        header_ = entry();
        if (!header_) throw HostError(std::string(dsp::kEntryName) + " returned no header");
        if (header_->version != dsp::kHeaderVersion)
            throw HostError("header version " + std::to_string(header_->version) +
                            ", this player speaks " + std::to_string(dsp::kHeaderVersion));
        if (!header_->getModule) throw HostError("the header has no module getter");
        module_ = header_->getModule(0);
        if (!module_) throw HostError("the library has no module 0");
        if (!module_->init || !module_->modifySamples || !module_->quit || !module_->configure)
            throw HostError("module 0 lacks one of its callbacks");
    } catch (...) {
        FreeLibrary(library_);
        library_ = nullptr;
        throw;
    }
}

PluginHost::~PluginHost() { unload(); }

int PluginHost::init(HWND mainWindow) {
    module_->parentWindow = mainWindow;
    module_->moduleInstance = library_;
    // Set before the call, so quit still reaches the module whatever init returns.
    initialised_ = true;
    return module_->init(module_);
}

void PluginHost::configure() { module_->configure(module_); }

int PluginHost::modifySamples(void* samples, int frames, int bits, int channels, int rate) {
    return module_->modifySamples(module_, samples, frames, bits, channels, rate);
}

void PluginHost::quit() {
    if (!initialised_) return;
    // Cleared before the call, so that a quit entered again from inside the callback returns at
    // once.
    initialised_ = false;
    module_->quit(module_);
}

void PluginHost::unload() {
    if (!library_) return;
    // The callback's code lives in the library, so quit has to come before FreeLibrary.
    quit();
    FreeLibrary(library_);
    library_ = nullptr;
    module_ = nullptr;
    header_ = nullptr;
}

void CheckedDelivery::deliver(unsigned char* samples, std::size_t bytes, std::size_t guard,
                              int frames, int bits, int channels, int rate,
                              unsigned long long blockIndex) {
    // Copies the guard bytes as well: for a block of 2304 bytes and a guard of 16, bytes 0 to 2303
    // are compared as samples and 2304 to 2319 as the guard.
    reference_.assign(reinterpret_cast<const char*>(samples), bytes + guard);
    const int returned = host_.modifySamples(samples, frames, bits, channels, rate);
    const std::string where = "block " + std::to_string(blockIndex) + ": ";
    if (returned != frames)
        throw HostError(where + "modifySamples returned " + std::to_string(returned) +
                        " for a block of " + std::to_string(frames) + " frames");
    if (std::memcmp(reference_.data(), samples, bytes) != 0) {
        // This search ends inside the block, because memcmp has just found a difference there.
        std::size_t at = 0;
        while (reference_[at] == static_cast<char>(samples[at])) ++at;
        throw HostError(where + "modifySamples changed the samples (first at byte " +
                        std::to_string(at) + " of " + std::to_string(bytes) + ")");
    }
    if (std::memcmp(reference_.data() + bytes, samples + bytes, guard) != 0)
        throw HostError(where + "modifySamples wrote past the end of the block");
}

}  // namespace player
