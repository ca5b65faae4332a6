// Files as the recording core sees them: created new (never over something that exists),
// written at explicit offsets, truncated, removed, and a folder's names listed. The plug-in
// supplies the Win32 implementation; tests supply fakes that can fail on demand. Every operation
// but the listing may be called from the audio thread, so none of them waits for the
// user-interface thread; the listing and the closing of files (a File's destruction) happen on
// the recorder's file thread, possibly at the same time as the audio thread's calls; none is
// made on the user-interface thread while that thread serves. Paths and names are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quelltap {

// One open file. Every position is explicit and nothing is buffered: what a write has taken is
// in the operating system's hands when it returns. Destruction closes the file.
//
// Another program may rename a file of its own onto the path of ours while it is open: the path
// then leads to that file, and ours goes on without a name. So nothing is removed by its path
// alone: the open file removes itself (discard) if its path still leads to it, which it can
// tell (isAt).
class File {
public:
    virtual ~File() = default;

    // Writes size bytes at offset. Returns how many were written: fewer than size when the
    // write failed there (an error, a full disk).
    virtual std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;

    // Reads up to size bytes at offset. Returns how many were read: fewer than size at the end
    // of the file or on an error.
    virtual std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) = 0;

    // Cuts the file to size bytes.
    virtual bool truncate(std::uint64_t size) = 0;

    // Closes this file and removes it, if the path it was created at still leads to it: a file
    // another program has put there is left alone. Nothing is read or written after it.
    // Returns whether the file was removed.
    virtual bool discard() = 0;

    // Whether path leads to this very file (the same volume and file index), and not to
    // another one or to nothing.
    virtual bool isAt(const char16_t* path) = 0;
};

enum class CreateResult {
    Created,      // a new file, empty, open for writing
    NameTaken,    // something already has this name: nothing was opened or changed
    NameRefused,  // the file system will not take this name (not a valid name, too long, a
                  // device): another name may still make a file in the folder
    Failed,       // no file, and the folder is the cause (no such folder, no access, no room,
                  // ...): no name would do better
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates a file at path that did not exist before, shared for reading and writing with
    // other programs. Never opens, and so never empties, something that exists, and never
    // opens what is not a file on a disk (a console, a pipe): such a name is refused. When
    // another file takes the path while the new one is being opened, the name counts as
    // taken: the new file goes again, and the other is not touched.
    virtual CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) = 0;

    // Removes a closed file by its path.
    virtual bool removeFile(const char16_t* path) = 0;

    // Calls found with the name (without folder) of every entry of the folder; folder ends in a
    // backslash. Returns false when the folder cannot be read. Takes time in proportion to the
    // folder: never called on the audio thread.
    virtual bool listFolder(const char16_t* folder,
                            const std::function<void(const char16_t* name)>& found) = 0;
};

}  // namespace quelltap
