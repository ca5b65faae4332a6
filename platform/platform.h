// Everything the recorder reaches outside the process through: files, the code page and the
// player's window, each an interface of its own; the recorder is given one object that is all
// three. The plug-in supplies the Win32 implementation (win32/), tests a fake that can fail on
// demand.
#pragma once

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/player_window.h"

namespace quelltap {

class Platform : public FileSystem, public CodePage, public PlayerWindow {};

}  // namespace quelltap
