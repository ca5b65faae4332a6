// Automatic mode: while it is on and a recording runs, the host's next-track command (and its
// end-of-track message) close the current file and arm the next one, through a procedure put in
// front of the host main window's own.
#pragma once

#include <windows.h>

#include "recording/recorder.h"

namespace quelltap::ui {

class AutomaticMode {
public:
    // Off; the splits go to recorder. hook is the procedure put in front of the host window's:
    // it hands each message to hostMessage of the module's automatic mode.
    AutomaticMode(Recorder& recorder, WNDPROC hook);
    AutomaticMode(const AutomaticMode&) = delete;
    AutomaticMode& operator=(const AutomaticMode&) = delete;

    // The start of a module after one that left its hook in another program's chain: the hook
    // serves this module now, handing the messages on to the procedure it saved.
    void takeOverChain(AutomaticMode& previous);

    // The window the hook goes on (the control window's owner).
    void setHookedHostWindow(HWND host) { hookedWindow_ = host; }

    // The handler of the checkbox's command (1007): takes the mode from the checkbox, then puts
    // the hook in place or takes it away.
    void toggle(HWND controlWindow);

    bool on() const { return modeOn_; }

    // Whether message is a change of track that splits the recording while the mode is on.
    bool splitsAt(UINT message, WPARAM wParam) const;

    // Hands a message that reached the hook on to the procedure it replaced.
    LRESULT passOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;

    // End of the module: the mode off, and the hook taken out when it is in front. Returns
    // false when the hook stays in another program's chain (the library is then kept loaded).
    bool letGo();

private:
    LONG_PTR setHostProcedure(LONG_PTR procedure);
    void forgetDestroyedChain();
    void installHook();
    void removeHook();

    Recorder& recorder_;
    const WNDPROC hook_;
    // All of this is touched on the host's user-interface thread only.
    bool modeOn_ = false;
    HWND hookedWindow_ = nullptr;
    WNDPROC savedHostWindowProc_ = nullptr;  // kept after the hook is taken away
    // Whether the hook is in the chain of procedures of chainWindow_: in front, or behind a
    // procedure another program put in front of it later. Such a procedure hands the messages
    // on to the hook, and may put the hook's address back when it goes: the hook then stays in
    // the chain, passing everything on, and the library stays loaded for good.
    bool hookInstalled_ = false;
    HWND chainWindow_ = nullptr;
    bool libraryPinned_ = false;
    // Whether the host window takes its texts in UTF-16. The hook is put in and taken out with
    // the functions of the window's own kind, since the other kind's would turn it into a
    // window of that kind: a Unicode host would then lose every title outside the code page.
    bool hostIsUnicode_ = false;
};

}  // namespace quelltap::ui
