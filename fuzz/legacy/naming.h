// The naming rule as it stood with two forms (code page text and UTF-16), kept unchanged for
// fuzz_naming_diff, which holds the one UTF-16 rule of recording/naming.h to its names.
// Choosing the name of a new recording's file: from the track title the host shows, or as a
// numbered track, never the name of something that already exists in the folder.
//
// The rule: the title is cut where the host's own name begins and ".wav" is appended; every
// character a file name cannot hold becomes "_"; a reserved device name is guarded with a "_" in
// front; a taken name gets "01-", "02-", ... in front; without a usable title (or in automatic
// mode, or when the title's name part is empty or only spaces and dots, which Windows strips from
// the end of a name) names run "00-Track.wav", "01-Track.wav", ...; folder plus name stays within
// 259 characters and the name itself within 255 UTF-16 units and 255 bytes of UTF-8 (a system
// that keeps names in UTF-8 cuts a longer one), the title being shortened at a character
// boundary. It applies alike to code page text (where the path limit counts bytes,
// and each character is one UTF-16 unit of the name) and to UTF-16 text (where both count UTF-16
// units).
#pragma once

#include <cstddef>
#include <string>

#include "fuzz/legacy/characters.h"

namespace quelltap::legacy {

// The longest name a file system of the platform takes, in UTF-16 units.
constexpr std::size_t kMaxNameLength = 255;
// And in bytes of UTF-8, for file systems that keep names so.
constexpr std::size_t kMaxNameBytes = 255;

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

    // The next candidate: name (without folder) and path (folder plus name). Returns false when
    // no further name fits within the path limit.
    bool next(String& name, String& path);

    // The numbered track names for the same folder, from "00-Track.wav" on: the names for a file
    // whose title name the file system would not take.
    OutputNames numbered() const;

private:
    // name holds the number prefix (prefixLength units); the rest is composed after it. kept
    // receives how much of the stem went in.
    bool composeTitleName(std::size_t prefixLength, String& name, std::size_t& kept) const;

    Chars chars_;
    String folder_;
    String extension_;
    String stem_;
    std::basic_string<unsigned char> stemUtf8_;  // UTF-8 bytes of the character at each unit
    bool numbered_;
    int next_ = 0;
    bool done_ = false;
};

extern template class OutputNames<CodePageCharacters>;
extern template class OutputNames<Utf16Characters>;

// True when the file name's part before its first dot, trailing spaces removed, is one of the
// device names Windows reserves (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a
// superscript one, two or three, and the console's CONIN$ and CONOUT$; any case).
template <class Chars>
bool isReservedDeviceName(const Chars& chars, const typename Chars::Char* fileName);

extern template bool isReservedDeviceName(const CodePageCharacters&, const char*);
extern template bool isReservedDeviceName(const Utf16Characters&, const char16_t*);

}  // namespace quelltap::legacy
