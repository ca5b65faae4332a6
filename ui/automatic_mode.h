// Automatic mode: while it is on and a recording runs, the host's next-track command (and its
// end-of-track message) close the current file and arm the next one, through a procedure put in
// front of the host main window's own.
#pragma once

#include <windows.h>

#include "recording/recorder.h"

namespace quelltap::ui {

// Start of the module: mode off; the splits go to recorder.
void resetAutomaticMode(Recorder& recorder);

// Start of the module, once the control window is open: no host procedure saved.
void forgetHostWindowProc();

// The window the hook goes on (the control window's owner).
void setHookedHostWindow(HWND host);

// The handler of the checkbox's command (1007): takes the mode from the checkbox, then puts the
// hook in place or takes it away.
void toggleAutomaticMode(HWND controlWindow);

// Whether automatic mode is on.
bool automaticMode();

// End of the module: puts the saved host procedure back, if one was ever saved.
void restoreHostWindowProc();

}  // namespace quelltap::ui
