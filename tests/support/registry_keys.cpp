/*
 * Creates, deletes, writes and reads the two keys directly through the registry API, so that a
 * test can set up a state and inspect what is left. The Key argument selects root and path through
 * rootOf and pathOf, and both value writers open their key with openForSetting. Those writers
 * report a failure to the running test, while the readers return what they found as flags in a
 * Value. What is written outlives the process until removeKey deletes it.
 */
#include "tests/support/registry_keys.h"

#include <gtest/gtest.h>

namespace quelltap::testing::registry {
namespace {

constexpr char kMachineKeyPath[] = "SOFTWARE\\Quelltap";
constexpr char kUserKeyPath[] = "Software\\Quelltap";
constexpr char kValueName[] = "DefaultPath";

HKEY rootOf(Key key) { return key == Key::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const char* pathOf(Key key) { return key == Key::User ? kUserKeyPath : kMachineKeyPath; }

// The key, created if needed, open for setting values; nullptr (and a failure) if it cannot be.
HKEY openForSetting(Key key) {
    HKEY handle = nullptr;
    const LONG result = RegCreateKeyExA(rootOf(key), pathOf(key), 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &handle, nullptr);
    // EXPECT_EQ records the failure without ending the test, so callers must still check for
    // nullptr. A handle that is returned is theirs to close.
    EXPECT_EQ(result, ERROR_SUCCESS) << "cannot create " << pathOf(key);
    return result == ERROR_SUCCESS ? handle : nullptr;
}

}  // namespace

void removeKey() {
    removeKey(Key::Machine);
    removeKey(Key::User);
}

// The result is dropped, so removing an absent key is no failure. RegDeleteKeyA refuses a key that
// has subkeys.
void removeKey(Key key) { RegDeleteKeyA(rootOf(key), pathOf(key)); }

void createKey(Key key) {
    HKEY handle;
    if (RegCreateKeyExA(rootOf(key), pathOf(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &handle, nullptr) == ERROR_SUCCESS)
        RegCloseKey(handle);
}

void setValue(DWORD type, const void* data, DWORD size, Key key) {
    HKEY handle = openForSetting(key);
    if (handle == nullptr) return;
    EXPECT_EQ(RegSetValueExA(handle, kValueName, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

void setValueW(DWORD type, const void* data, DWORD size, Key key) {
    HKEY handle = openForSetting(key);
    if (handle == nullptr) return;
    EXPECT_EQ(RegSetValueExW(handle, L"DefaultPath", 0, type, static_cast<const BYTE*>(data),
                             size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

void setFolder(const std::string& folder) {
    removeKey(Key::User);
    setValue(REG_SZ, folder.c_str(), static_cast<DWORD>(folder.size() + 1));
}

void setFolderW(const std::wstring& folder, Key key) {
    // The size is in bytes, zero included: four characters give (4 + 1) * 2 = 10.
    setValueW(REG_SZ, folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)),
              key);
}

Value read() {
    Value v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    v.keyPresent = true;
    DWORD size = 0;
    // Without a buffer the query gives only type and size; the second call then fills the buffer,
    // and the last resize cuts it to the size that call reports.
    if (RegQueryValueExA(key, kValueName, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.valuePresent = true;
        v.data.resize(size);
        RegQueryValueExA(key, kValueName, nullptr, &v.type, v.data.data(), &size);
        v.data.resize(size);
    }
    RegCloseKey(key);
    return v;
}

Value readW(Key which) {
    Value v;
    HKEY key;
    if (RegOpenKeyExA(rootOf(which), pathOf(which), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    v.keyPresent = true;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"DefaultPath", nullptr, &v.type, nullptr, &size) ==
        ERROR_SUCCESS) {
        v.valuePresent = true;
        v.data.resize(size);
        RegQueryValueExW(key, L"DefaultPath", nullptr, &v.type, v.data.data(), &size);
        v.data.resize(size);
    }
    RegCloseKey(key);
    return v;
}

}  // namespace quelltap::testing::registry
