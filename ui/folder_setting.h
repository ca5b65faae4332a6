// The destination folder, remembered in the registry as value "DefaultPath" (REG_SZ, UTF-16)
// of the machine's key HKEY_LOCAL_MACHINE\SOFTWARE\Quelltap or, for a user who may not write
// there, of the user's key HKEY_CURRENT_USER\Software\Quelltap. A usable user value comes
// first. A value of type REG_EXPAND_SZ is shown as stored and recorded into expanded.
#pragma once

#include <windows.h>

#include <string>

#include "win32/registry.h"

namespace quelltap::ui {

constexpr DWORD kFolderSize = 260;  // characters: at most 259 plus the terminating zero
constexpr DWORD kMaxFolderLength = kFolderSize - 1;

// The module's folder: what was last loaded or saved, and the type it is written back with.
class FolderSetting {
public:
    // Loads the folder: the user's value when it is usable, else the machine's. For each, a
    // string (REG_SZ, or REG_EXPAND_SZ) ending in its zero gives its text and a multi-string
    // ending in its two zeros its first string; anything else (no value, empty, another type,
    // no terminator, more than 259 characters) is unusable: as the user's value it counts as
    // none, as the machine's it gives the empty text. Without a usable user value, "C:\" when
    // the machine key cannot be opened. Keys are opened for reading only.
    void load(Registry& registry);
    void load();  // from the system's registry

    // Takes text (cut at 259 characters) as the folder and writes it to the machine's key,
    // creating the key if needed, as a value of the type loaded (REG_EXPAND_SZ stays so,
    // anything else is written as REG_SZ), then removes the user's value (and the user's key
    // once it is empty), so the two never disagree. When the machine's key cannot be written,
    // writes the user's key instead. A write that fails leaves that key as it was.
    void store(const wchar_t* text, Registry& registry);

    // store with the folder field's text, in the system's registry.
    void save(HWND controlWindow);

    // The folder as last loaded or saved: UTF-16, at most 259 characters, as stored.
    const wchar_t* destination() const { return folder_; }

    // The folder the recordings go to: destination(), with the environment's variables
    // expanded when it is of type REG_EXPAND_SZ (and then possibly longer than 259 characters).
    std::wstring recording() const;

private:
    bool readValue(Registry& registry, HKEY key);
    bool loadUser(Registry& registry);
    void loadMachine(Registry& registry);
    bool writeValue(Registry& registry, HKEY root, const wchar_t* path);

    wchar_t folder_[kFolderSize] = L"";
    // The type the folder is written back with: REG_EXPAND_SZ when it was loaded so.
    DWORD type_ = REG_SZ;
};

// The folder field holds at most 259 characters, so that what it shows is what is used: a limit
// for typing, set as the window opens, and a cut of whatever else put a longer text there (a
// paste, WM_SETTEXT), called as the field changes. Returns whether it cut the text.
void limitFolderField(HWND controlWindow);
bool keepFolderFieldWithinLimit(HWND controlWindow);

}  // namespace quelltap::ui
