// What a program of the system beneath Wine can do to our files that no Windows program may:
// rename a file of its own onto the name of a file that is open here without being shared for
// deletion. The test reaches the system's rename(2) directly (the i386 system call), past Wine's
// own checks, by the file's Unix name, which Wine's kernel32 gives.
#pragma once

#include <windows.h>

namespace quelltap::testing {

// Whether the test runs under Wine, where the rename below is possible.
inline bool underWine() {
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

// Renames from onto to (replacing it) as rename(2) does. False if it could not.
inline bool renameBeneathWine(const wchar_t* from, const wchar_t* to) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return false;
    char* source = unixName(from);
    char* target = unixName(to);
    long result = -1;
    if (source != nullptr && target != nullptr) {
        constexpr long kRename = 38;  // __NR_rename on i386
        asm volatile("int $0x80"
                     : "=a"(result)
                     : "a"(kRename), "b"(source), "c"(target)
                     : "memory");
    }
    HeapFree(GetProcessHeap(), 0, source);
    HeapFree(GetProcessHeap(), 0, target);
    return result == 0;
}

}  // namespace quelltap::testing
