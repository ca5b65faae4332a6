#include "ui/automatic_mode.h"

#include "plugin/dsp_abi.h"
#include "resources/resource_ids.h"
#include "ui/control_window.h"
#include "ui/module_state.h"

namespace quelltap::ui {
namespace {

// All of this is touched on the host's user-interface thread only.
bool modeOn = false;
HWND hookedWindow = nullptr;
WNDPROC savedHostWindowProc = nullptr;  // kept after the hook is taken away
bool hookInstalled = false;

bool isTrackChange(UINT message, WPARAM wParam) {
    return (message == WM_COMMAND && wParam == dsp::kNextTrackCommand) ||
           message == dsp::kTrackEndMessage;
}

LRESULT CALLBACK hostWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (modeOn && isTrackChange(message, wParam) &&
        recorder().state() == RecorderState::Recording) {
        // Stop, then Record, as the buttons would; the recorder leaves no gap between the two
        // in which a block from the audio thread would go unrecorded.
        const HWND control = controlWindow();
        recorder().beginSplit();
        SendMessageA(control, WM_COMMAND, IDC_STOP, 0);
        SendMessageA(control, WM_COMMAND, IDC_RECORD, 0);
        recorder().endSplit();
    }
    if (savedHostWindowProc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(savedHostWindowProc, window, message, wParam, lParam);
}

void installHook() {
    if (hookInstalled) return;  // already in front: saving the hook as the host's would loop
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR previous = SetWindowLongPtrA(hookedWindow, GWLP_WNDPROC,
                                                reinterpret_cast<LONG_PTR>(&hostWindowHook));
    if (previous == 0) {
        // Not replaced, or replaced on a window without a procedure to hand the messages on
        // to: either way nothing is saved and the hook does not count as installed.
        if (GetLastError() == ERROR_SUCCESS) SetWindowLongPtrA(hookedWindow, GWLP_WNDPROC, 0);
        return;
    }
    savedHostWindowProc = reinterpret_cast<WNDPROC>(previous);
    hookInstalled = true;
}

void removeHook() {
    if (savedHostWindowProc != nullptr)
        SetWindowLongPtrA(hookedWindow, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(savedHostWindowProc));
    hookInstalled = false;
}

}  // namespace

void resetAutomaticMode() {
    modeOn = false;
    recorder().setAutomaticMode(false);
}

void forgetHostWindowProc() {
    savedHostWindowProc = nullptr;
    hookInstalled = false;
}

void setHookedHostWindow(HWND host) { hookedWindow = host; }

void toggleAutomaticMode(HWND controlWindow) {
    modeOn = IsDlgButtonChecked(controlWindow, IDC_AUTOMATIC_MODE) != BST_UNCHECKED;
    recorder().setAutomaticMode(modeOn);
    if (modeOn)
        installHook();
    else
        removeHook();
}

bool automaticMode() { return modeOn; }

void restoreHostWindowProc() { removeHook(); }

}  // namespace quelltap::ui
