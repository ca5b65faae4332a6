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
// boundary. The texts are UTF-16. The path limit counts UTF-16 units, or, when the system's code
// page holds the title and the folder exactly, their bytes in it (so that such names are what
// they always were there).
#pragma once

#include <cstddef>
#include <string>

#include "recording/characters.h"

namespace quelltap {

// The longest name a file system of the platform takes, in UTF-16 units.
constexpr std::size_t kMaxNameLength = 255;
// And in bytes of UTF-8, for file systems that keep names so.
constexpr std::size_t kMaxNameBytes = 255;

// The folder as names are put into it: a backslash is appended unless it ends in one.
std::u16string folderWithSeparator(const char16_t* folder);

// The candidate names for one new file, in the order the rule tries them.
class OutputNames {
public:
    using String = std::u16string;

    // folder and title are zero-terminated texts of at most 259 units. With a code page, the
    // path limit counts bytes of it when it holds both texts exactly; else UTF-16 units.
    OutputNames(const char16_t* folder, const char16_t* title, bool automaticMode,
                CodePage* codePage);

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

    String folder_;
    std::size_t folderLength_ = 0;  // of folder_, against the path limit
    String extension_;
    String stem_;
    PathLengths stemPath_;                       // path length of the character at each unit
    std::basic_string<unsigned char> stemUtf8_;  // UTF-8 bytes of the character at each unit
    bool numbered_ = false;
    int next_ = 0;
    bool done_ = false;
};

// True when the file name's part before its first dot, trailing spaces removed, is one of the
// device names Windows reserves (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a
// superscript one, two or three, and the console's CONIN$ and CONOUT$; any case).
bool isReservedDeviceName(const char16_t* fileName);

}  // namespace quelltap
