// Fitting titles into a terminal's columns: cut between whole characters, wide characters
// counted twice, the rest padded.
#include <gtest/gtest.h>

#include <string>

#include "script/columns.h"

namespace player {
namespace {

struct FitCase {
    const char* text;
    int columns;
    const char* fitted;
};

TEST(Columns, FitCutsBetweenWholeCharacters) {
    const FitCase cases[] = {
        {"Tonewerk - Sine", 8, "Tonewerk"},
        {"abc", 6, "abc   "},
        {"", 2, "  "},
        {"abc", 0, ""},
        // Cyrillic: two bytes a character, one column each.
        {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - X", 5, "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE "},
        {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", 2, "\xD0\x9A\xD0\xB8"},
        // Japanese: two columns a character; one that would stand half outside is left out.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 5, "\xE6\x97\xA5\xE6\x9C\xAC "},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        // A combining accent takes no column of its own and stays with its letter.
        {"e\xCC\x81" "e", 1, "e\xCC\x81"},
        // A byte that starts no character counts as one and is never split from nothing.
        {"\xFF" "ab", 2, "\xFF" "a"},
        {"a\xE2\x80", 3, "a\xE2\x80"},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(fitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
        EXPECT_LE(columnsOf(fitColumns(c.text, c.columns)), c.columns) << c.text;
    }
}

TEST(Columns, CountsWideCharactersTwice) {
    EXPECT_EQ(columnsOf("a \xE2\x80\x94 b"), 5);
    EXPECT_EQ(columnsOf("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav"), 10);
    EXPECT_EQ(columnsOf("Caf\xC3\xA9"), 4);
}

}  // namespace
}  // namespace player
