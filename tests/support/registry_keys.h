// The folder setting's registry keys, as the tests set and read them: the machine's,
// HKEY_LOCAL_MACHINE\SOFTWARE\Quelltap, and the user's, HKEY_CURRENT_USER\Software\Quelltap,
// each with the value "DefaultPath".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quelltap::testing::registry {

enum class Key { Machine, User };
struct Value {
    bool keyPresent = false;
    bool valuePresent = false;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
};
void removeKey();  // both keys
void removeKey(Key key);
void createKey(Key key = Key::Machine);
// Writes the value with the ANSI function, which takes string data as 8-bit text in the ANSI
// code page and stores it as UTF-16.
void setValue(DWORD type, const void* data, DWORD size, Key key = Key::Machine);
// Writes the value with the Unicode function: data stored exactly as given.
void setValueW(DWORD type, const void* data, DWORD size, Key key = Key::Machine);
// The machine's value (REG_SZ with its zero byte), and no user key, so the plug-in loads it.
void setFolder(const std::string& folder);
void setFolderW(const std::wstring& folder, Key key);  // REG_SZ, UTF-16 with its zero
Value read();  // the machine's value, as the ANSI functions give it
Value readW(Key key);  // the value as stored (UTF-16 for strings)

}  // namespace quelltap::testing::registry
