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
// Whether the host window takes its texts in UTF-16. The hook is put in and taken out with the
// functions of the window's own kind, since the other kind's would turn it into a window of that
// kind: a Unicode host would then lose every title outside the code page.
bool hostIsUnicode = false;

LONG_PTR setHostProcedure(LONG_PTR procedure) {
    return hostIsUnicode ? SetWindowLongPtrW(hookedWindow, GWLP_WNDPROC, procedure)
                         : SetWindowLongPtrA(hookedWindow, GWLP_WNDPROC, procedure);
}

bool isTrackChange(UINT message, WPARAM wParam) {
    return (message == WM_COMMAND && wParam == dsp::kNextTrackCommand) ||
           message == dsp::kTrackEndMessage;
}

LRESULT CALLBACK hostWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The recorder closes the file and arms for the next one in one step, so no block from the
    // audio thread goes unrecorded; the window then shows what Stop followed by Record shows.
    if (modeOn && isTrackChange(message, wParam) && recorder().splitAtTrackChange())
        showTrackSplit(controlWindow());
    if (hostIsUnicode) {
        if (savedHostWindowProc == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        return CallWindowProcW(savedHostWindowProc, window, message, wParam, lParam);
    }
    if (savedHostWindowProc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(savedHostWindowProc, window, message, wParam, lParam);
}

void installHook() {
    if (hookInstalled) return;  // already in front: saving the hook as the host's would loop
    if (savedHostWindowProc == nullptr) hostIsUnicode = IsWindowUnicode(hookedWindow) != FALSE;
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR previous = setHostProcedure(reinterpret_cast<LONG_PTR>(&hostWindowHook));
    if (previous == 0) {
        // Not replaced, or replaced on a window without a procedure to hand the messages on
        // to: either way nothing is saved and the hook does not count as installed.
        if (GetLastError() == ERROR_SUCCESS) setHostProcedure(0);
        return;
    }
    savedHostWindowProc = reinterpret_cast<WNDPROC>(previous);
    hookInstalled = true;
}

void removeHook() {
    if (savedHostWindowProc != nullptr)
        setHostProcedure(reinterpret_cast<LONG_PTR>(savedHostWindowProc));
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
