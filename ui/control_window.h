// The control window: a modeless dialog (template 102) beside the host main window, with the
// folder field, Record and Stop, the file-name and status fields and the automatic-mode
// checkbox. Its procedure runs on the host's user-interface thread.
#pragma once

#include <windows.h>

#include "recording/recorder.h"
#include "ui/window_texts.h"
#include "win32/win32_platform.h"

namespace quelltap::ui {

// Creates the window owned by host, shows it at the host's top-right corner (moved just enough
// to lie on the work area of the host's monitor) and at the top of the Z order. Its buttons and
// fields work recorder; platform posts the recorder's refresh requests to it.
HWND openControlWindow(HINSTANCE instance, HWND host, Recorder& recorder,
                       Win32Platform& platform);

// Destroys the window; from then on the recorder's refresh requests go nowhere.
void closeControlWindow();

HWND controlWindow();

// What the window shows when automatic mode splits the recording at a change of track: what Stop
// shows and then what Record shows, as if both had been pressed.
void showTrackSplit(HWND window);

}  // namespace quelltap::ui
