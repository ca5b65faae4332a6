#include "ui/folder_setting.h"

#include <cwchar>

#include "resources/resource_ids.h"

namespace quelltap::ui {
namespace {

constexpr wchar_t kMachineKeyPath[] = L"SOFTWARE\\Quelltap";
constexpr wchar_t kUserKeyPath[] = L"Software\\Quelltap";
constexpr wchar_t kValueName[] = L"DefaultPath";
constexpr wchar_t kDefaultFolder[] = L"C:\\";
constexpr REGSAM kWriteAccess = KEY_READ | KEY_WRITE;
constexpr REGSAM kRemoveAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;

// Whether size bytes of data are a folder text: a string ending in its zero character, or a
// multi-string ending in its two zero characters (whose first string is then the folder).
bool isUsableFolderData(DWORD type, const wchar_t* data, DWORD size) {
    if (size % sizeof(wchar_t) != 0) return false;
    const DWORD length = size / sizeof(wchar_t);
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            return length >= 1 && data[length - 1] == L'\0';
        case REG_MULTI_SZ:
            return length >= 2 && data[length - 1] == L'\0' && data[length - 2] == L'\0';
        default:
            return false;
    }
}

// Removes the user's value, and the user's key when nothing else is left in it.
void removeUserFolder(Registry& registry) {
    RegistryKey key(registry);
    if (key.open(HKEY_CURRENT_USER, kUserKeyPath, kRemoveAccess) != ERROR_SUCCESS) return;
    registry.deleteValue(key.get(), kValueName);
    const bool empty = registry.keyIsEmpty(key.get());
    // The key is closed before it is removed.
    key.close();
    if (empty) registry.deleteKey(HKEY_CURRENT_USER, kUserKeyPath);
}

}  // namespace

// Reads the value of the open key into the folder, or the empty text when there is no usable
// value. Returns whether it was usable.
bool FolderSetting::readValue(Registry& registry, HKEY key) {
    DWORD type = REG_NONE;
    DWORD size = sizeof folder_;
    const LONG result = registry.queryValue(key, kValueName, &type, folder_, &size);
    const bool usable = result == ERROR_SUCCESS && size <= sizeof folder_ &&
                        isUsableFolderData(type, folder_, size);
    if (!usable) folder_[0] = L'\0';
    folder_[kMaxFolderLength] = L'\0';
    type_ = usable && type == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
    return usable;
}

// Reads the user's value; false when there is none or it is unusable (it then counts as none).
bool FolderSetting::loadUser(Registry& registry) {
    RegistryKey key(registry);
    if (key.open(HKEY_CURRENT_USER, kUserKeyPath, KEY_READ) != ERROR_SUCCESS) return false;
    return readValue(registry, key.get());
}

void FolderSetting::loadMachine(Registry& registry) {
    RegistryKey key(registry);
    if (key.open(HKEY_LOCAL_MACHINE, kMachineKeyPath, KEY_READ) != ERROR_SUCCESS) {
        std::wcscpy(folder_, kDefaultFolder);
        type_ = REG_SZ;
        return;
    }
    readValue(registry, key.get());
}

// Writes the folder as the key's value (a string of its type, with its zero), creating the key if
// needed.
bool FolderSetting::writeValue(Registry& registry, HKEY root, const wchar_t* path) {
    RegistryKey key(registry);
    if (key.create(root, path, kWriteAccess) != ERROR_SUCCESS) return false;
    const DWORD size = static_cast<DWORD>((std::wcslen(folder_) + 1) * sizeof(wchar_t));
    return registry.setValue(key.get(), kValueName, type_, folder_, size) == ERROR_SUCCESS;
}

void FolderSetting::load(Registry& registry) {
    if (loadUser(registry)) return;
    loadMachine(registry);
}

void FolderSetting::load() { load(systemRegistry()); }

void FolderSetting::store(const wchar_t* text, Registry& registry) {
    if (text != folder_) std::wcsncpy(folder_, text, kMaxFolderLength);
    folder_[kMaxFolderLength] = L'\0';
    if (writeValue(registry, HKEY_LOCAL_MACHINE, kMachineKeyPath))
        removeUserFolder(registry);
    else
        writeValue(registry, HKEY_CURRENT_USER, kUserKeyPath);
}

void FolderSetting::save(HWND controlWindow) {
    wchar_t text[kFolderSize] = L"";
    GetDlgItemTextW(controlWindow, IDC_FOLDER, text, static_cast<int>(kFolderSize));
    store(text, systemRegistry());
}

std::wstring FolderSetting::recording() const {
    if (type_ != REG_EXPAND_SZ) return folder_;
    // An environment block holds at most 32,767 characters, and so does what they expand to.
    std::wstring expanded(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(folder_, &expanded[0],
                                                   static_cast<DWORD>(expanded.size()));
    if (length == 0 || length > expanded.size()) return folder_;
    expanded.resize(length - 1);  // the count includes the zero
    return expanded;
}

void limitFolderField(HWND controlWindow) {
    SendDlgItemMessageW(controlWindow, IDC_FOLDER, EM_LIMITTEXT, kMaxFolderLength, 0);
}

bool keepFolderFieldWithinLimit(HWND controlWindow) {
    const HWND field = GetDlgItem(controlWindow, IDC_FOLDER);
    const int length = GetWindowTextLengthW(field);
    if (length <= static_cast<int>(kMaxFolderLength)) return false;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(field, &text[0], length + 1);
    std::size_t keep = kMaxFolderLength;
    // Never half of a surrogate pair.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    text.resize(keep);
    SetWindowTextW(field, text.c_str());
    SendMessageW(field, EM_SETSEL, keep, keep);
    return true;
}

}  // namespace quelltap::ui
