// The module's process-wide objects: the one recorder and the platform it works through.
#pragma once

#include "recording/recorder.h"
#include "win32/win32_platform.h"

namespace quelltap::ui {

Win32Platform& platform();
Recorder& recorder();

}  // namespace quelltap::ui
