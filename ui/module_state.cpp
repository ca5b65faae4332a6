/*
 * Defines the platform first, because the recorder is constructed with it and destroyed before it.
 */
#include "ui/module_state.h"

namespace quelltap::ui {
namespace {

Win32Platform thePlatform;
Recorder theRecorder(thePlatform);

}  // namespace

Win32Platform& platform() { return thePlatform; }
Recorder& recorder() { return theRecorder; }

}  // namespace quelltap::ui
