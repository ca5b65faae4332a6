// The running module: the platform, the recorder, the folder setting, automatic mode's hook and
// the control window, made in that order when the host starts the module and ended in the
// opposite order.
#pragma once

#include <windows.h>

#include "host_abi/dsp_abi.h"
#include "recording/audio_block.h"
#include "recording/recorder.h"
#include "ui/automatic_mode.h"
#include "ui/control_window.h"
#include "ui/folder_setting.h"
#include "win32/win32_platform.h"

namespace quelltap {

class Module {
public:
    // Starts the module for the host's record: the file thread, the folder (loaded before the
    // window opens, since the window shows it), the mode off, and the window. hook is the
    // procedure automatic mode puts on the host window. previous is the module of an earlier
    // start that had to stay alive, or null: a hook of it still in another program's chain
    // serves this module. A fault on the way is caught: the module then holds whatever of it
    // is in place, and end takes that away.
    Module(const dsp::DspModule& host, WNDPROC hook, Module* previous);
    // Ends it, if end has not.
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Each step behind a barrier of its own, so that a fault in one still lets the others run:
    // the host window's procedure above all must not be left pointing into a library about to
    // go. The window goes, the hook is let go of, and the recording ends at once; its file
    // thread gets a moment to close the files. Returns whether nothing can use the module any
    // more: false while the file thread is still inside a call, the window of another thread
    // lives on, or the hook stays behind another program's procedure. The module must then
    // stay alive (and the library loaded): those finish their calls and end by themselves.
    bool end();
    bool ended() const { return ended_; }

    // The block step, on the host's audio thread.
    int blockStep(void* samples, int sampleCount, int bitsPerSample, int channels,
                  int sampleRate);

    // A message to the host window that reached the hook: a change of track splits the
    // recording while automatic mode is on, and the message goes on to the host all the same.
    LRESULT hostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Recorder& recorder() { return recorder_; }

private:
    Win32Platform platform_;
    Recorder recorder_;
    ui::FolderSetting folder_;
    ui::AutomaticMode mode_;
    ui::ControlWindow window_;
    bool ended_ = false;
    bool finished_ = true;
};

}  // namespace quelltap
