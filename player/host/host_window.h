// The player's main window, whose title carries the track title and whose procedure takes the
// player's own commands (next track, end of track), and the plug-in's windows as the player
// finds them.
#pragma once

#include <windows.h>

#include <string>

namespace player {

class HostWindowHandler {
public:
    virtual ~HostWindowHandler() = default;
    virtual void onNextTrack(WPARAM wParam) = 0;  // WM_COMMAND 40048, any notification code
    virtual void onTrackEnd() = 0;                // the end-of-track message, 1026
};

// Creates the visible top-level main window at (x, y). Throws std::runtime_error.
HWND createHostWindow(HostWindowHandler* handler, const std::string& title, int x, int y);

// The procedure the main window was created with.
WNDPROC hostWindowProcedure();

// The first visible-or-not top-level window owned by `owner` whose caption starts with
// `captionPrefix`, or null.
HWND findOwnedWindow(HWND owner, const std::string& captionPrefix);

// Window texts in UTF-8, the player's text everywhere (scripts, traces, output).
std::string windowText(HWND window);
void setWindowText(HWND window, const std::string& text);
std::wstring utf16(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// Dispatches every message waiting for this thread (sent and posted), the dialog's keyboard
// handling included.
void pumpPending(HWND dialog);

}  // namespace player
