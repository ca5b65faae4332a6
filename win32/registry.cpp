/*
 * Forwards each registry operation straight to one Unicode Win32 call and hands its result code
 * back unchanged, except that closing returns nothing and the emptiness test folds its code into a
 * bool. The object holds no keys, so whoever opens or creates one must close it.
 */
#include "win32/registry.h"

namespace quelltap {
namespace {

class SystemRegistry final : public Registry {
public:
    LONG openKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) override {
        return RegOpenKeyExW(root, path, 0, access, key);
    }

    LONG createKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) override {
        // The null disposition argument means the caller is not told whether the key was new or
        // already there.
        return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                               key, nullptr);
    }

    void closeKey(HKEY key) override { RegCloseKey(key); }

    LONG queryValue(HKEY key, const wchar_t* name, DWORD* type, void* data,
                    DWORD* size) override {
        // Stored strings may lack a terminating zero, so callers must go by the returned size.
        return RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data), size);
    }

    LONG setValue(HKEY key, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) override {
        return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    }

    LONG deleteValue(HKEY key, const wchar_t* name) override {
        return RegDeleteValueW(key, name);
    }

    bool keyIsEmpty(HKEY key) override {
        DWORD subkeys = 0, values = 0;
        // A key opened without KEY_QUERY_VALUE fails here and so counts as not empty.
        return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
    }

    LONG deleteKey(HKEY root, const wchar_t* path) override { return RegDeleteKeyW(root, path); }
};

}  // namespace

Registry& systemRegistry() {
    // Built on the first call, and the same object is returned ever after.
    static SystemRegistry registry;
    return registry;
}

}  // namespace quelltap
