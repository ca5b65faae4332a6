/*
 * Finds the slot in a loaded module's import table that holds a function's address and overwrites
 * it, so only calls made through that slot change course.
 */
#include "tests/support/import_patch.h"

#include <cstring>

namespace quelltap::testing {

void* replaceImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    // Table positions are offsets from the load address, hence base + throughout; a descriptor
    // with a zero Name ends the list.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        // Parallel arrays: the loader fills addresses with resolved pointers while names still
        // identifies them, so names[3] describes addresses[3] and both must advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // An import by ordinal holds a number here, not an offset to a name.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            // The slot's page may be read-only once loaded, and writing to it would then fault.
            DWORD protection;
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function,
                           PAGE_READWRITE, &protection);
            void* previous = reinterpret_cast<void*>(addresses->u1.Function);
            using Address = decltype(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<Address>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection,
                           &protection);
            return previous;
        }
    }
    return nullptr;
}

}  // namespace quelltap::testing
