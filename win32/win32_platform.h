// The recording core's platform on Win32. Every operation returns without waiting for the
// user-interface thread: the host stops playback by blocking that thread until its audio thread
// has left modifySamples, so a synchronous window call from the block step would hang the host.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "win32/win32_file_system.h"

namespace quelltap {

// Posted to the control window to have it fetch and show the recorder's pending updates.
constexpr UINT kRefreshMessage = WM_APP + 1;

class Win32Platform : public Platform {
public:
    CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) override {
        return files_.createNewFile(path, file);
    }
    bool removeFile(const char16_t* path) override { return files_.removeFile(path); }
    bool listFolder(const char16_t* folder,
                    const std::function<void(const char16_t* name)>& found) override {
        return files_.listFolder(folder, found);
    }

    // Lead bytes of the system's multibyte (ANSI) code page.
    bool isLeadByte(unsigned char byte) override;

    // The host window's title, read from the window manager's copy of the text, without a
    // message to the window.
    void readHostTitle(char16_t* buffer, std::size_t size) override;

    // Conversions with the ANSI code page; no best-fit mapping counts as exact, and neither
    // does anything when that code page is UTF-8.
    bool toCodePage(const char16_t* text, char* out, std::size_t size) override;
    void fromCodePage(const char* text, char16_t* out, std::size_t size) override;

    // Posts kRefreshMessage to the control window, if there is one. False when the post failed
    // (the window's queue is full, say).
    bool requestWindowRefresh() override;

    void setHostWindow(HWND window) { hostWindow_.store(window); }
    void setControlWindow(HWND window) { controlWindow_.store(window); }

private:
    Win32FileSystem files_;
    std::atomic<HWND> hostWindow_{nullptr};
    std::atomic<HWND> controlWindow_{nullptr};
};

}  // namespace quelltap
