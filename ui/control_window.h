// The control window: a modeless dialog (template 102) beside the host main window, with the
// folder field, Record and Stop, the file-name and status fields and the automatic-mode
// checkbox. Its procedure runs on the host's user-interface thread.
#pragma once

#include <windows.h>

#include <atomic>

#include "recording/recorder.h"
#include "ui/automatic_mode.h"
#include "ui/folder_setting.h"
#include "ui/window_texts.h"
#include "win32/win32_platform.h"

namespace quelltap::ui {

class ControlWindow {
public:
    // Its buttons and fields work recorder, folder and mode; platform posts the recorder's
    // refresh requests to it.
    ControlWindow(Recorder& recorder, Win32Platform& platform, FolderSetting& folder,
                  AutomaticMode& mode);
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;

    // Creates the window owned by host, shows it at the host's top-right corner (moved just
    // enough to lie on the work area of the host's monitor) and at the top of the Z order.
    HWND open(HINSTANCE instance, HWND host);

    // Destroys the window; from then on the recorder's refresh requests go nowhere. Returns
    // false when the window lives on (its thread did not take the request in time): its
    // procedure then answers nothing but the request to go, and uses this object until then.
    bool close();

    HWND handle() const { return window_; }

    // What the window shows when automatic mode splits the recording at a change of track:
    // what Stop shows and then what Record shows, as if both had been pressed.
    void showTrackSplit();

private:
    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(HWND window, UINT message, WPARAM wParam);
    void giveRecorderFolder();
    void onInitDialog(HWND window);
    void onFolderChanged(HWND window);
    void onRecord(HWND window);
    void onStop(HWND window);
    void onCommand(HWND window, WPARAM wParam);
    void onRefresh(HWND window);

    Recorder& recorder_;
    Win32Platform& platform_;
    FolderSetting& folder_;
    AutomaticMode& mode_;
    HWND window_ = nullptr;
    // Set while the window fills in its fields at opening: showing the loaded folder is not an
    // edit and saves nothing.
    bool opening_ = false;
    DWORD lastRefresh_ = 0;
    bool refreshTimerSet_ = false;
    // Set when the end of the module could not take the window away: it lives on, and its
    // procedure answers nothing more but the request to go. Read on the window's thread.
    std::atomic<bool> outlivedModule_{false};
};

}  // namespace quelltap::ui
