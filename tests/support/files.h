// Reading back what the plug-in and the recorder wrote. Paths in the tests are UTF-8, on every
// system: a Windows test that needs a name outside ASCII passes it to the wide functions itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quelltap::testing {

// A UTF-8 path in the form the file streams and std::filesystem take.
std::filesystem::path fromUtf8(const std::string& path);

// The whole file; empty if it cannot be read.
std::vector<unsigned char> readFile(const std::string& path);

}  // namespace quelltap::testing
