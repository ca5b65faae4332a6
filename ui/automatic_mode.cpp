#include "ui/automatic_mode.h"

#include "host_abi/dsp_abi.h"
#include "resources/resource_ids.h"

namespace quelltap::ui {
namespace {

// The procedure in front on the window, as the functions of the window's present kind give it
// (the other kind's would give a stand-in for it).
LONG_PTR currentProcedure(HWND window) {
    return IsWindowUnicode(window) ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                   : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

bool isTrackChange(UINT message, WPARAM wParam) {
    return (message == WM_COMMAND && wParam == dsp::kNextTrackCommand) ||
           message == dsp::kTrackEndMessage;
}

}  // namespace

AutomaticMode::AutomaticMode(Recorder& recorder, WNDPROC hook) : recorder_(recorder), hook_(hook) {
    recorder_.setAutomaticMode(false);
}

// A hook still in a chain keeps the procedure it hands the messages on to; one no longer in a
// chain is forgotten.
void AutomaticMode::takeOverChain(AutomaticMode& previous) {
    previous.forgetDestroyedChain();
    if (!previous.hookInstalled_) return;
    savedHostWindowProc_ = previous.savedHostWindowProc_;
    hookInstalled_ = true;
    chainWindow_ = previous.chainWindow_;
    libraryPinned_ = previous.libraryPinned_;
    hostIsUnicode_ = previous.hostIsUnicode_;
}

LONG_PTR AutomaticMode::setHostProcedure(LONG_PTR procedure) {
    return hostIsUnicode_ ? SetWindowLongPtrW(chainWindow_, GWLP_WNDPROC, procedure)
                          : SetWindowLongPtrA(chainWindow_, GWLP_WNDPROC, procedure);
}

// A chain that went with its window holds the hook no more.
void AutomaticMode::forgetDestroyedChain() {
    if (hookInstalled_ && !IsWindow(chainWindow_)) hookInstalled_ = false;
}

bool AutomaticMode::splitsAt(UINT message, WPARAM wParam) const {
    return modeOn_ && isTrackChange(message, wParam);
}

LRESULT AutomaticMode::passOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
    if (hostIsUnicode_) {
        if (savedHostWindowProc_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        return CallWindowProcW(savedHostWindowProc_, window, message, wParam, lParam);
    }
    if (savedHostWindowProc_ == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(savedHostWindowProc_, window, message, wParam, lParam);
}

// A hook still in the chain (in front or not) serves again as it is: put in front a second
// time, it would hand the messages on to a procedure that leads back to itself. While it stays
// on an earlier host window, the present one gets none.
void AutomaticMode::installHook() {
    forgetDestroyedChain();
    if (hookInstalled_) return;
    chainWindow_ = hookedWindow_;
    if (savedHostWindowProc_ == nullptr) hostIsUnicode_ = IsWindowUnicode(chainWindow_) != FALSE;
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR previous = setHostProcedure(reinterpret_cast<LONG_PTR>(hook_));
    if (previous == 0) {
        // Not replaced, or replaced on a window without a procedure to hand the messages on
        // to: either way nothing is saved and the hook does not count as installed.
        if (GetLastError() == ERROR_SUCCESS) setHostProcedure(0);
        return;
    }
    savedHostWindowProc_ = reinterpret_cast<WNDPROC>(previous);
    hookInstalled_ = true;
}

// Only a hook in front is taken out. One behind another program's procedure stays where it is
// (with the mode off it passes everything on), and the library is kept loaded, so that the
// hook's address is good whenever that procedure hands a message on or puts the address back.
void AutomaticMode::removeHook() {
    forgetDestroyedChain();
    if (!hookInstalled_) return;
    if (currentProcedure(chainWindow_) == reinterpret_cast<LONG_PTR>(hook_)) {
        setHostProcedure(reinterpret_cast<LONG_PTR>(savedHostWindowProc_));
        hookInstalled_ = false;
        return;
    }
    if (libraryPinned_) return;
    HMODULE self = nullptr;
    libraryPinned_ = GetModuleHandleExW(
                         GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(hook_), &self) != FALSE;
}

void AutomaticMode::toggle(HWND controlWindow) {
    modeOn_ = IsDlgButtonChecked(controlWindow, IDC_AUTOMATIC_MODE) != BST_UNCHECKED;
    recorder_.setAutomaticMode(modeOn_);
    if (modeOn_)
        installHook();
    else
        removeHook();
}

bool AutomaticMode::letGo() {
    modeOn_ = false;
    removeHook();
    return !hookInstalled_;
}

}  // namespace quelltap::ui
