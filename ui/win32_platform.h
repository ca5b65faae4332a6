// The recording core's platform on Win32. Every operation returns without waiting for the
// user-interface thread: the host stops playback by blocking that thread until its audio thread
// has left modifySamples, so a synchronous window call from the block step would hang the host.
#pragma once

#include <windows.h>

#include <atomic>

#include "recording/platform.h"

namespace quelltap {

// Posted to the control window to have it fetch and show the recorder's pending updates.
constexpr UINT kRefreshMessage = WM_APP + 1;

class Win32Platform : public Platform {
public:
    // Existence by a directory search for exactly the path; the search is closed at once.
    bool fileExists(const char* path) override;

    // Lead bytes of the system's multibyte (ANSI) code page.
    bool isLeadByte(unsigned char byte) override;

    // The host window's title in the ANSI code page, cut at a character boundary to fit. Read
    // from the window manager's copy of the text, without a message to the window.
    void readHostTitle(char* buffer, std::size_t size) override;

    // Posts kRefreshMessage to the control window, if there is one.
    void requestWindowRefresh() override;

    void setHostWindow(HWND window) { hostWindow_.store(window); }
    void setControlWindow(HWND window) { controlWindow_.store(window); }

private:
    std::atomic<HWND> hostWindow_{nullptr};
    std::atomic<HWND> controlWindow_{nullptr};
};

}  // namespace quelltap
