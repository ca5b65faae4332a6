// Fitting a UTF-8 text into a number of terminal columns.
#pragma once

#include <string>

namespace player {

// The columns a terminal gives the UTF-8 text: one per character, two for the wide characters
// of East Asian scripts, none for combining marks.
int columnsOf(const std::string& utf8);

// The text cut, between whole characters, to at most `columns` columns and padded with spaces
// to exactly that many.
std::string fitColumns(const std::string& utf8, int columns);

}  // namespace player
