/*
 * Turns the tests' narrow strings into filesystem paths and back, and reads whole files through
 * such paths. A build-time macro decides whether that narrow text is in the ANSI code page or in
 * UTF-8, so callers look the same in both builds.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

#ifdef QUELLTAP_TEST_TEXT_IN_CODE_PAGE
#include <windows.h>
#endif

namespace quelltap::testing {

#ifdef QUELLTAP_TEST_TEXT_IN_CODE_PAGE

std::filesystem::path pathOf(const std::string& text) {
    const int size = static_cast<int>(text.size());
    // Called without an output buffer, it only returns the length to allocate.
    std::wstring wide(static_cast<std::size_t>(
                          MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], static_cast<int>(wide.size()));
    return wide;
}

std::string textOf(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const int size = static_cast<int>(wide.size());
    // A character the code page lacks is replaced, so such a path does not survive the trip back
    // through pathOf.
    std::string text(static_cast<std::size_t>(WideCharToMultiByte(
                         CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &text[0], static_cast<int>(text.size()),
                        nullptr, nullptr);
    return text;
}

#else

std::filesystem::path pathOf(const std::string& text) { return fromUtf8(text); }
std::string textOf(const std::filesystem::path& path) { return path.u8string(); }

#endif

std::filesystem::path fromUtf8(const std::string& path) { return std::filesystem::u8path(path); }

std::vector<unsigned char> readFile(const std::string& path) {
    // Binary mode keeps Windows from altering line ends in the data.
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

}  // namespace quelltap::testing
