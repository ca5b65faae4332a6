// The destination folder, remembered in the registry: HKEY_LOCAL_MACHINE, key
// "SOFTWARE\Quelltap", value "DefaultPath" (REG_SZ).
#pragma once

#include <windows.h>

namespace quelltap::ui {

// Loads the folder from the registry: "C:\" when the key cannot be opened, the empty text when
// the value is missing or unusable. The key is opened for reading only.
void loadFolder();

// Takes the folder field's text (at most 259 characters) as the folder and writes it to the
// registry, creating the key if needed. Failures leave the registry as it was.
void saveFolder(HWND controlWindow);

// The folder as last loaded or saved.
const char* destinationFolder();

}  // namespace quelltap::ui
