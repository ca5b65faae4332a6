// The names already taken in the destination folder, as listed once when Record is pressed (on
// the recorder's file thread) and added to by every file the recorder makes or finds taken. The
// block that starts a file consults it instead of asking the file system about each candidate,
// so starting a file costs the same however full the folder is. The set is only a guide: the
// file itself is created with an operation that never opens an existing file, so a name taken
// after the listing is found taken then.
//
// Names are compared with ASCII letters folded, as the file system compares them. Other letters
// the file system may fold too are not folded here: such a name is found taken only when its
// file is created, which costs a try and changes no name.
#pragma once

#include <string>
#include <unordered_set>

namespace quelltap {

class FileSystem;

class TakenNames {
public:
    // Lists the folder (a text without or with its final backslash, as the naming rule takes
    // it; folderWithSeparator is the folder with that backslash). Takes time in proportion to
    // the folder.
    static TakenNames list(FileSystem& files, const std::u16string& folder,
                           const std::u16string& folderWithSeparator);

    // Nothing known of the folder yet: every name is tried.
    explicit TakenNames(std::u16string folder = std::u16string()) : folder_(std::move(folder)) {}

    bool isFor(const char16_t* folder) const { return folder_ == folder; }
    bool contains(const std::u16string& name) const;
    void add(const std::u16string& name);

private:
    const std::u16string& key(const std::u16string& name) const;

    std::u16string folder_;
    std::unordered_set<std::u16string> names_;
    mutable std::u16string key_;  // the last key made, kept to spare an allocation per lookup
};

}  // namespace quelltap
