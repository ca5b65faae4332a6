// Points a module's import of a function at another function, so that a test can put a
// replacement (one that fails, or one that waits) between the real DLL and the system.
#pragma once

#include <windows.h>

namespace quelltap::testing {

// Points module's import of dll!function at replacement; returns what it pointed at, or null
// when the module imports no such function (by name).
void* replaceImport(HMODULE module, const char* dll, const char* function, void* replacement);

}  // namespace quelltap::testing
