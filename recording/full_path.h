// Whether a folder text names one place whatever the process's current directory and drive: a
// drive, a colon and a separator ("C:\", "C:/"), a share ("\\server\share", with "\" or "/"), or
// either of these behind "\\?\" ("\\?\C:\", "\\?\UNC\server\share", backslashes only). Anything
// else depends on where the process happens to stand: the empty text and "\Music" (the current
// drive's root), "Music" and "C:Music" (the current directory). Device paths ("\\.\...") are
// no folders for recordings.
#pragma once

namespace quelltap {

bool isFullWindowsPath(const char16_t* folder);

// The rule of the system the core is built for: the one above on Windows. Built natively (for
// the core's tests, fuzzers and benchmarks, whose files are POSIX ones), a path from the root
// ("/tmp/...") is full as well.
bool isFullPath(const char16_t* folder);

}  // namespace quelltap
