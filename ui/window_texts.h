// What the control window shows, made from the recorder's view: the caption with its progress
// marker, the status line and which of Record and Stop can be pressed. Pure functions, with no
// window in them, so that they are built and tested on any system.
#pragma once

#include <string>

#include "recording/recorder.h"

namespace quelltap::ui {

// The window's caption, also the module's name in the host's list.
constexpr char kCaption[] = "Quelltap";
// After the caption while recording: the progress bar, a '*' at the marker's position.
constexpr char kProgressTemplate[] = " - -----------------------------------";
constexpr char kWaveInfoFormat[] = "nCh : %d | Freq : %d | nBits : %d | Recording...";
constexpr char kWelcomeText[] = "Welcome to Dorwen's taplet";
constexpr char kStoppedText[] = "Recording Stopped";
constexpr char kCannotCreateText[] = "Error: cannot create file";
constexpr char kUnsupportedFormatText[] = "Error: unsupported audio format";
constexpr char kBlockTooLargeText[] = "Error: block too large for a WAV file";
constexpr char kCannotWriteText[] = "Error: cannot write file";
constexpr char kOutOfMemoryText[] = "Error: out of memory";
constexpr char kRecordingStoppedText[] = "Error: recording stopped";
constexpr char kFolderNotFullPathText[] = "Error: folder is not a full path";
constexpr char kFolderTooLongText[] = "Error: folder path too long";
constexpr char kRecordingLostText[] = "Error: recording lost, its file was replaced";

// The caption for a marker position (kNoMarker: the plain caption).
std::string captionText(int marker);

// The status line for the view's problem, or when there is none, for its format.
std::string statusText(const WindowUpdates& view);

// Which buttons can be pressed.
struct Buttons {
    bool record;
    bool stop;
};
constexpr Buttons kRecordingButtons{false, true};
constexpr Buttons kStoppedButtons{true, false};

// What the window changes for a view taken from the recorder: only the fields whose bit is
// set change.
struct WindowChange {
    bool setFileName = false;
    std::u16string fileName;
    bool setStatus = false;
    std::string status;
    bool setCaption = false;
    std::string caption;
    bool setButtons = false;  // the recording ended by itself: the buttons go back to Record
    Buttons buttons = kStoppedButtons;
};
WindowChange windowChange(const WindowUpdates& view);

}  // namespace quelltap::ui
