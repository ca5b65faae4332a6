// The destination folder, remembered in the registry as value "DefaultPath" (REG_SZ, UTF-16)
// of the machine's key HKEY_LOCAL_MACHINE\SOFTWARE\Quelltap.
#pragma once

#include <windows.h>

#include "ui/registry.h"

namespace quelltap::ui {

// Loads the folder: a string (REG_SZ, or REG_EXPAND_SZ, not expanded) ending in its zero gives
// its text and a multi-string ending in its two zeros its first string; anything else (no
// value, empty, another type, no terminator, more than 259 characters) gives the empty text,
// and "C:\" when the key cannot be opened. The key is opened for reading only.
void loadFolder(Registry& registry);
void loadFolder();  // from the system's registry

// Takes text (cut at 259 characters) as the folder and writes it to the key, creating the key
// if needed. Failures leave the registry as it was.
void storeFolder(const wchar_t* text, Registry& registry);

// storeFolder with the folder field's text, in the system's registry.
void saveFolder(HWND controlWindow);

// The folder as last loaded or saved: UTF-16, at most 259 characters.
const wchar_t* destinationFolder();

}  // namespace quelltap::ui
