// Reading back what the plug-in and the recorder wrote, and the text of the tests' paths.
//
// Paths and names in the tests' strings are written the way the side of the system a test
// works speaks them: the core tests write them in UTF-8 (they hand every name to the recorder
// in UTF-16), the plug-in's tests in the system's ANSI code page, as the plug-in's window and the
// ANSI functions they work it with show them. The plug-in's test programs get these helpers built
// for the code page (quelltap_plugin_test_support in CMakeLists.txt), every other program for
// UTF-8; natively there is no code page and paths are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quelltap::testing {

// A path written in the tests' text, as the file streams and std::filesystem take it; and back.
std::filesystem::path pathOf(const std::string& text);
std::string textOf(const std::filesystem::path& path);

// A UTF-8 path, whatever the program's text.
std::filesystem::path fromUtf8(const std::string& path);

// The whole file; empty if it cannot be read.
std::vector<unsigned char> readFile(const std::string& path);

}  // namespace quelltap::testing
