// The recording core's only view of the operating system. The plug-in supplies the Win32
// implementation; tests supply fakes. Every operation here may be called from the audio thread,
// so none of them may wait for the user-interface thread.
#pragma once

#include <cstddef>

namespace quelltap {

class Platform {
public:
    virtual ~Platform() = default;

    // True when something already exists at exactly this path (no wildcard matching is ever
    // asked for: the names handed in hold no wildcard characters).
    virtual bool fileExists(const char* path) = 0;

    // True when the byte starts a double-byte character in the system's multibyte code page.
    virtual bool isLeadByte(unsigned char byte) = 0;

    // Copies the host main window's title, zero-terminated, into buffer (at most size - 1
    // characters). Must not send a message to the window.
    virtual void readHostTitle(char* buffer, std::size_t size) = 0;

    // Asks the user-interface thread to fetch and show the recorder's pending window updates
    // (Recorder::takeWindowUpdates). Must return without waiting for that thread.
    virtual void requestWindowRefresh() = 0;
};

}  // namespace quelltap
