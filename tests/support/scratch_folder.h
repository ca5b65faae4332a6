// A folder of a test's own: new and empty under the system's temporary folder, removed with
// everything in it at the end. Paths and names are in the tests' text (tests/support/files.h).
//
// Its path is the folder as the recorder and the plug-in's folder field take it: no final
// backslash, a file of the recorder's naming at path() + "\\" + name. Natively the recorder's
// backslash is an ordinary byte, so there path() is "dir/" and the file the recorder names
// "x.wav" is the entry "\x.wav" of dir; names() gives it as "x.wav" all the same, so that a test
// reads alike on both systems.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quelltap::testing {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    std::vector<std::string> names() const;     // sorted, of every entry, named as above
    void touch(const std::string& name) const;  // an empty file

private:
    std::filesystem::path folder_;  // the real folder
    std::string path_;
};

// The sorted names of the entries of a folder (no final backslash).
std::vector<std::string> namesIn(const std::string& folder);

}  // namespace quelltap::testing
