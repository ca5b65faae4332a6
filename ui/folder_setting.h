// The destination folder, remembered in the registry as value "DefaultPath" (REG_SZ, UTF-16)
// of the machine's key HKEY_LOCAL_MACHINE\SOFTWARE\Quelltap or, for a user who may not write
// there, of the user's key HKEY_CURRENT_USER\Software\Quelltap. A user value comes first.
#pragma once

#include <windows.h>

#include "win32/registry.h"

namespace quelltap::ui {

// Loads the folder: the user's value when there is one, else the machine's. For each, a string
// (REG_SZ, or REG_EXPAND_SZ, not expanded) ending in its zero gives its text and a multi-string
// ending in its two zeros its first string; anything else (no value, empty, another type, no
// terminator, more than 259 characters) gives the empty text. Without a user value, "C:\" when
// the machine key cannot be opened. Keys are opened for reading only.
void loadFolder(Registry& registry);
void loadFolder();  // from the system's registry

// Takes text (cut at 259 characters) as the folder and writes it to the machine's key,
// creating the key if needed, then removes the user's value (and the user's key once it is
// empty), so the two never disagree. When the machine's key cannot be written, writes the
// user's key instead. A write that fails leaves that key as it was.
void storeFolder(const wchar_t* text, Registry& registry);

// storeFolder with the folder field's text, in the system's registry.
void saveFolder(HWND controlWindow);

// The folder as last loaded or saved: UTF-16, at most 259 characters.
const wchar_t* destinationFolder();

}  // namespace quelltap::ui
