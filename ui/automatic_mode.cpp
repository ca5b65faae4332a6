#include "ui/automatic_mode.h"

#include "host_abi/dsp_abi.h"
#include "resources/resource_ids.h"
#include "ui/control_window.h"
#include "ui/entry_barrier.h"

namespace quelltap::ui {
namespace {

// All of this is touched on the host's user-interface thread only.
Recorder* theRecorder = nullptr;  // handed over at the start of the module
bool modeOn = false;
HWND hookedWindow = nullptr;
WNDPROC savedHostWindowProc = nullptr;  // kept after the hook is taken away
// Whether the hook is in the chain of procedures of chainWindow: in front, or behind a
// procedure another program put in front of it later. Such a procedure hands the messages on
// to the hook, and may put the hook's address back when it goes: the hook then stays in the
// chain, passing everything on, and the library stays loaded for good.
bool hookInstalled = false;
HWND chainWindow = nullptr;
bool libraryPinned = false;
// Whether the host window takes its texts in UTF-16. The hook is put in and taken out with the
// functions of the window's own kind, since the other kind's would turn it into a window of that
// kind: a Unicode host would then lose every title outside the code page.
bool hostIsUnicode = false;

LONG_PTR setHostProcedure(LONG_PTR procedure) {
    return hostIsUnicode ? SetWindowLongPtrW(chainWindow, GWLP_WNDPROC, procedure)
                         : SetWindowLongPtrA(chainWindow, GWLP_WNDPROC, procedure);
}

// The procedure in front on the window, as the functions of the window's present kind give it
// (the other kind's would give a stand-in for it).
LONG_PTR currentProcedure(HWND window) {
    return IsWindowUnicode(window) ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                   : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

// A chain that went with its window holds the hook no more.
void forgetDestroyedChain() {
    if (hookInstalled && !IsWindow(chainWindow)) hookInstalled = false;
}

bool isTrackChange(UINT message, WPARAM wParam) {
    return (message == WM_COMMAND && wParam == dsp::kNextTrackCommand) ||
           message == dsp::kTrackEndMessage;
}

// Whatever the split throws is caught here; the message goes on to the host all the same.
LRESULT CALLBACK hostWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    guarded(*theRecorder, [&] {
        // The recorder closes the file and arms for the next one in one step, so no block from
        // the audio thread goes unrecorded; the window then shows what Stop followed by Record
        // shows.
        if (modeOn && isTrackChange(message, wParam) && theRecorder->splitAtTrackChange())
            showTrackSplit(controlWindow());
    });
    if (hostIsUnicode) {
        if (savedHostWindowProc == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        return CallWindowProcW(savedHostWindowProc, window, message, wParam, lParam);
    }
    if (savedHostWindowProc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(savedHostWindowProc, window, message, wParam, lParam);
}

// A hook still in the chain (in front or not) serves again as it is: put in front a second
// time, it would hand the messages on to a procedure that leads back to itself. While it stays
// on an earlier host window, the present one gets none.
void installHook() {
    forgetDestroyedChain();
    if (hookInstalled) return;
    chainWindow = hookedWindow;
    if (savedHostWindowProc == nullptr) hostIsUnicode = IsWindowUnicode(chainWindow) != FALSE;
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

// Only a hook in front is taken out. One behind another program's procedure stays where it is
// (with the mode off it passes everything on), and the library is kept loaded, so that the
// hook's address is good whenever that procedure hands a message on or puts the address back.
void removeHook() {
    forgetDestroyedChain();
    if (!hookInstalled) return;
    if (currentProcedure(chainWindow) == reinterpret_cast<LONG_PTR>(&hostWindowHook)) {
        setHostProcedure(reinterpret_cast<LONG_PTR>(savedHostWindowProc));
        hookInstalled = false;
        return;
    }
    if (libraryPinned) return;
    HMODULE self = nullptr;
    libraryPinned = GetModuleHandleExW(
                        GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                        reinterpret_cast<LPCWSTR>(&hostWindowHook), &self) != FALSE;
}

}  // namespace

void resetAutomaticMode(Recorder& recorder) {
    theRecorder = &recorder;
    modeOn = false;
    recorder.setAutomaticMode(false);
}

// A hook still in a chain keeps the procedure it hands the messages on to.
void forgetHostWindowProc() {
    forgetDestroyedChain();
    if (hookInstalled) return;
    savedHostWindowProc = nullptr;
}

void setHookedHostWindow(HWND host) { hookedWindow = host; }

void toggleAutomaticMode(HWND controlWindow) {
    modeOn = IsDlgButtonChecked(controlWindow, IDC_AUTOMATIC_MODE) != BST_UNCHECKED;
    theRecorder->setAutomaticMode(modeOn);
    if (modeOn)
        installHook();
    else
        removeHook();
}

bool automaticMode() { return modeOn; }

void restoreHostWindowProc() {
    modeOn = false;
    removeHook();
}

}  // namespace quelltap::ui
