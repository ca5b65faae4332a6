// The recording core's file operations on Win32, by UTF-16 paths: files created with
// CREATE_NEW (so an existing file is never opened, let alone emptied), shared for reading and
// writing, and written with WriteFile at the offsets asked for, unbuffered by the program.
#pragma once

#include "platform/files.h"

namespace quelltap {

class Win32FileSystem : public FileSystem {
public:
    CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) override;
    bool removeFile(const char16_t* path) override;
    bool listFolder(const char16_t* folder,
                    const std::function<void(const char16_t* name)>& found) override;
};

}  // namespace quelltap
