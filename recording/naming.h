// Choosing the name of a new recording's file: from the track title the host shows, or as a
// numbered track, never the name of something that already exists in the folder.
//
// The rule: the title is cut where the host's own name begins and ".wav" is appended; every
// character a file name cannot hold becomes "_"; a reserved device name is guarded with a "_" in
// front; a taken name gets "01-", "02-", ... in front; without a usable title (or in automatic
// mode) names run "00-Track.wav", "01-Track.wav", ...; folder plus name stays within 259
// characters, the title being shortened at a character boundary. It applies alike to code page
// text (where the limit counts bytes) and to UTF-16 text (where it counts UTF-16 units).
#pragma once

#include <cstddef>
#include <string>

#include "recording/characters.h"

namespace quelltap {

class Platform;

// The folder as names are put into it: a backslash is appended unless it ends in one.
template <class Chars>
std::basic_string<typename Chars::Char> folderWithSeparator(const Chars& chars,
                                                            const typename Chars::Char* folder);

extern template std::string folderWithSeparator(const CodePageCharacters&, const char*);
extern template std::u16string folderWithSeparator(const Utf16Characters&, const char16_t*);

// The candidate names for one new file, in the order the rule tries them.
template <class Chars>
class OutputNames {
public:
    using Char = typename Chars::Char;
    using String = std::basic_string<Char>;

    // folder and title are zero-terminated texts of at most 259 characters.
    OutputNames(const Chars& chars, const Char* folder, const Char* title, bool automaticMode);

    // The folder as names are put into it: with a backslash at its end.
    const String& folder() const { return folder_; }

    // The next candidate: name (without folder) and path (folder plus name). Returns false when
    // no further name fits within the path limit.
    bool next(String& name, String& path);

private:
    // name holds the number prefix (prefixLength units); the rest is composed after it.
    bool composeTitleName(std::size_t prefixLength, String& name) const;

    Chars chars_;
    String folder_;
    String extension_;
    String stem_;
    bool numbered_;
    int next_ = 0;
    bool done_ = false;
};

extern template class OutputNames<CodePageCharacters>;
extern template class OutputNames<Utf16Characters>;

// The first candidate for which the platform's existence test finds nothing, for code page
// texts. On success fills name (without folder) and path (folder plus name), both kTextSize
// buffers, and returns true. Returns false, with both set to the empty text, when no name fits
// within the path limit.
bool chooseOutputName(Platform& platform, const char* folder, const char* title,
                      bool automaticMode, char* name, char* path);

// True when the file name's part before its first dot, trailing spaces removed, is one of the
// device names Windows reserves (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case).
template <class Char>
bool isReservedDeviceName(const Char* fileName);

extern template bool isReservedDeviceName<char>(const char*);
extern template bool isReservedDeviceName<char16_t>(const char16_t*);

}  // namespace quelltap
