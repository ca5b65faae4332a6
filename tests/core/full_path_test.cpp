#include <gtest/gtest.h>

#include "recording/full_path.h"
#include "utf.h"

namespace quelltap::testing {
namespace {

// Which folder texts name one place whatever the process's current drive and directory.
TEST(FullPath, Table) {
    const struct {
        const char* folder;
        bool full;
    } cases[] = {
        {"C:\\Music", true},
        {"c:\\", true},
        {"C:/Music", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\Music", true},
        {"//server/share/Music", true},
        {"\\\\?\\C:\\Music", true},
        {"\\\\?\\UNC\\server\\share\\Music", true},
        {"\\\\?\\unc\\server\\share", true},
        // The current drive's root, or the current directory.
        {"", false},
        {"\\", false},
        {"\\Music", false},
        {"/Music", false},
        {"Music", false},
        {"out", false},
        {".\\out", false},
        {"..\\out", false},
        {"C:", false},
        {"C:Music", false},
        {"Y:out", false},
        // Neither a drive nor a share.
        {"1:\\Music", false},
        {"CC:\\Music", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\\\share", false},
        {"\\\\server\\\\share", false},
        // Devices, and the long-path prefix before something else.
        {"\\\\.\\C:\\Music", false},
        {"\\\\.\\pipe\\x", false},
        {"//./C:/Music", false},
        {"\\\\?\\C:/Music", false},
        {"\\\\?\\C:", false},
        {"\\\\?\\Volume{0}\\", false},
        {"\\\\?\\UNC\\server", false},
        {"\\\\?\\", false},
        {"\\??\\C:\\Music", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFullWindowsPath(u16(c.folder).c_str()), c.full) << "\"" << c.folder << "\"";
    EXPECT_FALSE(isFullWindowsPath(nullptr));
}

}  // namespace
}  // namespace quelltap::testing
