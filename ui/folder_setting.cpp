#include "ui/folder_setting.h"

#include <cstring>

#include "recording/text.h"
#include "resources/resource_ids.h"

namespace quelltap::ui {
namespace {

constexpr char kKeyPath[] = "SOFTWARE\\Quelltap";
constexpr char kValueName[] = "DefaultPath";
constexpr char kDefaultFolder[] = "C:\\";
constexpr REGSAM kSaveAccess = 0x2001F;  // KEY_READ | KEY_WRITE

char folder[kTextSize] = "";

// Whether the data read for the value is a folder text: a string ending in its zero byte, or a
// multi-string ending in its two zero bytes (whose first string is then the folder).
bool isUsableFolderData(DWORD type, const char* data, DWORD size) {
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return size >= 1 && data[size - 1] == '\0';
        case REG_MULTI_SZ:
            return size >= 2 && data[size - 1] == '\0' && data[size - 2] == '\0';
        default:
            return false;
    }
}

}  // namespace

void loadFolder() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        copyText(folder, sizeof folder, kDefaultFolder);
        return;
    }
    DWORD type = REG_NONE;
    DWORD size = sizeof folder;
    const LONG result = RegQueryValueExA(key, kValueName, nullptr, &type,
                                         reinterpret_cast<BYTE*>(folder), &size);
    if (result != ERROR_SUCCESS || size > sizeof folder || !isUsableFolderData(type, folder, size))
        folder[0] = '\0';
    folder[kMaxTextLength] = '\0';
    RegCloseKey(key);
}

void saveFolder(HWND controlWindow) {
    GetDlgItemTextA(controlWindow, IDC_FOLDER, folder, static_cast<int>(sizeof folder));
    folder[kMaxTextLength] = '\0';
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        kSaveAccess, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                   static_cast<DWORD>(std::strlen(folder) + 1));
    RegCloseKey(key);
}

const char* destinationFolder() { return folder; }

}  // namespace quelltap::ui
