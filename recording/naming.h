// Choosing the name of a new recording's file: from the track title the host shows, or as a
// numbered track, never the name of something that already exists in the folder.
#pragma once

#include <cstddef>

namespace quelltap {

class Platform;

// folder and title are zero-terminated texts of at most 259 characters. On success fills name
// (without folder) and path (folder plus name), both kTextSize buffers, and returns true. Returns
// false, with both set to the empty text, when no name fits within the path limit.
bool chooseOutputName(Platform& platform, const char* folder, const char* title,
                      bool automaticMode, char* name, char* path);

// True when the file name's part before its first dot, trailing spaces removed, is one of the
// device names Windows reserves (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case).
bool isReservedDeviceName(const char* fileName);

}  // namespace quelltap
