#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>

#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quelltap::testing {
namespace fs = std::filesystem;
namespace {

unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Removes what it can, going on past what it cannot (a file another process still holds), and
// never follows a link out of the folder.
void removeTree(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory)
            removeTree(it->path());
        else
            fs::remove(it->path(), kind);
    }
    fs::remove(folder, ec);
}

// stripBackslash: natively, where the recorder's files are the entries that start with one.
std::vector<std::string> sortedNames(const fs::path& folder, bool stripBackslash) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = textOf(it->path().filename());
        if (stripBackslash && !name.empty() && name[0] == '\\') name.erase(0, 1);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32
constexpr bool kBackslashIsAByte = false;
#else
constexpr bool kBackslashIsAByte = true;
#endif

}  // namespace

// A folder that did not exist before: process numbers come round again (under Wine soon), and a
// folder left by an earlier run must not hand its files to a new test.
ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter{0};
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        folder_ = base / ("quelltap-test-" + std::to_string(processId()) + "-" +
                          std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(folder_, ec) || ec) break;
    }
    path_ = textOf(folder_);
    if (kBackslashIsAByte) path_ += "/";
}

ScratchFolder::~ScratchFolder() { removeTree(folder_); }

std::vector<std::string> ScratchFolder::names() const {
    return sortedNames(folder_, kBackslashIsAByte);
}

void ScratchFolder::touch(const std::string& name) const {
    std::ofstream(pathOf(file(name)), std::ios::binary);
}

std::vector<std::string> namesIn(const std::string& folder) {
    return sortedNames(pathOf(folder), false);
}

}  // namespace quelltap::testing
