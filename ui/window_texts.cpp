#include "ui/window_texts.h"

#include <cstdio>

namespace quelltap::ui {

std::string captionText(int marker) {
    std::string caption = kCaption;
    if (marker < 0 || marker >= static_cast<int>(sizeof kProgressTemplate - 1)) return caption;
    std::string bar = kProgressTemplate;
    bar[static_cast<std::size_t>(marker)] = '*';
    return caption + bar;
}

std::string statusText(const WindowUpdates& view) {
    switch (view.problem) {
        case Problem::None: {
            char info[kTextSize];
            std::snprintf(info, sizeof info, kWaveInfoFormat, view.format.channels,
                          view.format.sampleRate, view.format.bitsPerSample);
            return info;
        }
        case Problem::CannotCreate:
            return kCannotCreateText;
        case Problem::UnsupportedFormat:
            return kUnsupportedFormatText;
        case Problem::BlockTooLarge:
            return kBlockTooLargeText;
        case Problem::CannotWrite:
            return kCannotWriteText;
        case Problem::OutOfMemory:
            return kOutOfMemoryText;
        case Problem::RecordingStopped:
            return kRecordingStoppedText;
        case Problem::FolderNotFullPath:
            return kFolderNotFullPathText;
        case Problem::FolderTooLong:
            return kFolderTooLongText;
        case Problem::RecordingLost:
            return kRecordingLostText;
    }
    return kRecordingStoppedText;
}

WindowChange windowChange(const WindowUpdates& view) {
    WindowChange change;
    if (view.changed & WindowUpdates::FileName) {
        change.setFileName = true;
        change.fileName = view.fileName;
    }
    if (view.changed & WindowUpdates::Status) {
        change.setStatus = true;
        change.status = statusText(view);
    }
    if (view.changed & WindowUpdates::Caption) {
        change.setCaption = true;
        change.caption = captionText(view.marker);
    }
    if (view.endedByItself()) {
        change.setButtons = true;
        change.buttons = kStoppedButtons;
    }
    return change;
}

}  // namespace quelltap::ui
