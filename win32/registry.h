// The few registry operations the plug-in's settings need, behind an interface so that a test
// can stand in for parts of the registry (a machine key that refuses writing, for one). Every
// operation returns the registry's own result code (ERROR_SUCCESS, ERROR_ACCESS_DENIED, ...).
// Texts are UTF-16.
#pragma once

#include <windows.h>

namespace quelltap {

class Registry {
public:
    virtual ~Registry() = default;

    // Opens an existing key with the given access.
    virtual LONG openKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) = 0;
    // Opens the key with the given access, creating it (and the keys above it) if needed.
    virtual LONG createKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) = 0;
    virtual void closeKey(HKEY key) = 0;

    // Reads a value as stored: data and size as for RegQueryValueExW (size in bytes; on
    // ERROR_MORE_DATA it is set to the size the data needs).
    virtual LONG queryValue(HKEY key, const wchar_t* name, DWORD* type, void* data,
                            DWORD* size) = 0;
    virtual LONG setValue(HKEY key, const wchar_t* name, DWORD type, const void* data,
                          DWORD size) = 0;
    virtual LONG deleteValue(HKEY key, const wchar_t* name) = 0;

    // Whether the open key has neither values nor subkeys (false when that cannot be told).
    virtual bool keyIsEmpty(HKEY key) = 0;
    // Removes a key that has no subkeys, its values with it.
    virtual LONG deleteKey(HKEY root, const wchar_t* path) = 0;
};

// The system's registry, through its Unicode functions.
Registry& systemRegistry();

// One key opened or created through a Registry, closed through it when the owner goes (or
// before it holds another). Holds no key until an open or a create succeeds.
class RegistryKey {
public:
    explicit RegistryKey(Registry& registry) : registry_(registry) {}
    ~RegistryKey() { close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Registry::openKey and Registry::createKey, for this key.
    LONG open(HKEY root, const wchar_t* path, REGSAM access) {
        close();
        HKEY key = nullptr;
        const LONG result = registry_.openKey(root, path, access, &key);
        if (result == ERROR_SUCCESS) key_ = key;
        return result;
    }
    LONG create(HKEY root, const wchar_t* path, REGSAM access) {
        close();
        HKEY key = nullptr;
        const LONG result = registry_.createKey(root, path, access, &key);
        if (result == ERROR_SUCCESS) key_ = key;
        return result;
    }

    void close() {
        if (key_ != nullptr) registry_.closeKey(key_);
        key_ = nullptr;
    }

    HKEY get() const { return key_; }

private:
    Registry& registry_;
    HKEY key_ = nullptr;
};

}  // namespace quelltap
