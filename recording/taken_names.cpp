/*
 * Collects a folder's names and answers lookups, folding both alike so they meet in one set.
 */
#include "recording/taken_names.h"

#include "platform/files.h"

namespace quelltap {

TakenNames TakenNames::list(FileSystem& files, const std::u16string& folder,
                            const std::u16string& folderWithSeparator) {
    // Keeps the folder as passed, since isFor() compares the exact text.
    TakenNames taken(folder);
    files.listFolder(folderWithSeparator.c_str(), [&](const char16_t* name) {
        taken.add(name);
    });
    return taken;
}

// The result refers to key_, which the next call overwrites, so even const lookups must not run
// concurrently.
const std::u16string& TakenNames::key(const std::u16string& name) const {
    key_.assign(name);
    for (char16_t& c : key_)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return key_;
}

bool TakenNames::contains(const std::u16string& name) const {
    return names_.count(key(name)) != 0;
}

void TakenNames::add(const std::u16string& name) { names_.insert(key(name)); }

}  // namespace quelltap
