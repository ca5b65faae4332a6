// Script parsing: the words of a line, the playlist and the actions, and the faults a script
// writer makes, each reported with its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script.h"

namespace player {
namespace {

using Words = std::vector<std::string>;

// Inside quotes a backslash changes meaning only before a quote or another backslash: C:\Rec Dir\x
// keeps both of its backslashes, while the doubled one before a closing quote yields a single one.
// Without that doubling, a quoted path could not end in a backslash. A hash inside quotes is text,
// and an empty pair of quotes still counts as a word.
TEST(ScriptWords, QuotesCommentsAndBackslashes) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"  play  ", {"play"}},
        {"wait 100 # a comment", {"wait", "100"}},
        {"title \"a # b\"", {"title", "a # b"}},
        {"title \"\"", {"title", ""}},
        {"title \"say \\\"hi\\\"\"", {"title", "say \"hi\""}},
        {"folder \"C:\\Rec Dir\\x\"", {"folder", "C:\\Rec Dir\\x"}},
        {"folder \"C:\\\\\"", {"folder", "C:\\"}},
        {"folder C:\\plain", {"folder", "C:\\plain"}},
        {"wait\t5\r", {"wait", "5"}},
        {"# only a comment", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitWords(c.line, 1), c.words) << c.line;
}

TEST(ScriptParse, PlaylistAndActionsInOrder) {
    // The 7 passed after the script is the seed of playlist position 0. The wav track at position
    // 1 uses up 8 although it makes no tone, so the tone at position 2 gets 9.
    const Script s = parseScript(
        "# a session\n"
        "track tone 44100 16 2 1.5 \"Artist - Song\"\n"
        "record\n"
        "track wav \"Z:\\music\\a b.wav\" \"Band - Tune\"\n"
        "track tone 22050 8 1 0.5 \"AC/DC - Back: In Black?\" 220\n"
        "\n"
        "expect-text 1005 \"Welcome to Dorwen's taplet\"\n"
        "auto on\n"
        "expect-enabled 1004 0\n"
        "wait-file out.txt\n"
        "wait-file out.txt 500\n",
        7);
    // A fatal check, since the lines below index the playlist and would read past its end if it
    // were short.
    ASSERT_EQ(s.playlist.size(), 3u);
    EXPECT_EQ(s.playlist[0].kind, TrackSpec::Kind::Tone);
    EXPECT_EQ(s.playlist[0].tone.format, (PcmFormat{44100, 16, 2}));
    // 1.5 seconds at 44100 frames a second are 66150 frames.
    EXPECT_EQ(s.playlist[0].tone.frames, 66150u);
    EXPECT_EQ(s.playlist[0].tone.seed, 7u);
    EXPECT_EQ(s.playlist[0].title, "Artist - Song");
    EXPECT_EQ(s.playlist[1].kind, TrackSpec::Kind::Wav);
    EXPECT_EQ(s.playlist[1].path, "Z:\\music\\a b.wav");
    EXPECT_EQ(s.playlist[1].title, "Band - Tune");
    EXPECT_EQ(s.playlist[2].tone.frequency, 220.0);
    EXPECT_EQ(s.playlist[2].tone.seed, 9u);  // seeds follow the playlist position

    // The three track lines go to the playlist and the comment and blank lines yield nothing,
    // which leaves six actions.
    ASSERT_EQ(s.commands.size(), 6u);
    EXPECT_EQ(s.commands[0].op, Op::Record);
    EXPECT_EQ(s.commands[0].line, 3);
    EXPECT_EQ(s.commands[1].op, Op::ExpectText);
    EXPECT_EQ(s.commands[1].number, std::vector<long long>{1005});
    EXPECT_EQ(s.commands[1].text, Words{"Welcome to Dorwen's taplet"});
    EXPECT_EQ(s.commands[2].op, Op::Auto);
    // The word "on" is stored as the number 1.
    EXPECT_EQ(s.commands[2].number, std::vector<long long>{1});
    EXPECT_EQ(s.commands[3].number, (std::vector<long long>{1004, 0}));
    // An omitted optional number leaves the list empty, so whoever runs the command can tell it
    // from a given 0.
    EXPECT_TRUE(s.commands[4].number.empty());
    EXPECT_EQ(s.commands[5].number, std::vector<long long>{500});
}

TEST(ScriptParse, FaultsNameTheLineAndTheProblem) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"play\nfly\n", "line 2: unknown command 'fly'"},
        {"wait\n", "line 1: usage: wait MS"},
        {"wait 1 2\n", "line 1: usage: wait MS"},
        {"wait soon\n", "'soon' is not a whole number"},
        {"wait -5\n", "'-5' is not a whole number"},
        {"wait 5ms\n", "'5ms' is not a whole number"},
        {"auto maybe\n", "'maybe' is neither on nor off"},
        {"expect-enabled 1003 yes\n", "'yes' is neither 0 nor 1"},
        {"title \"open\n", "line 1: unterminated quote"},
        {"title \"a\"b\n", "text right after a closing quote"},
        {"track\n", "usage: track tone"},
        {"track mp3 x y\n", "neither tone nor wav"},
        {"track wav only-a-path\n", "usage: track wav PATH TITLE"},
        {"\n\ntrack tone 44100 12 2 1 \"t\"\n", "line 3: unsupported sample size 12 bits"},
        {"track tone 44100 16 0 1 \"t\"\n", "unsupported channel count 0"},
        {"track tone 0 16 2 1 \"t\"\n", "unsupported sample rate 0"},
        {"track tone 44100 16 2 0 \"t\"\n", "has no frames"},
        {"track tone 44100 16 2 x \"t\"\n", "'x' is not a number"},
        {"track tone 44100 16 2 1 \"t\" -3\n", "frequency must be above 0"},
        {"track tone 44100 16 2 1\n", "usage: track tone"},
    };
    for (const auto& c : cases) {
        try {
            parseScript(c.script);
            // This failure is not fatal, so one wrongly accepted script does not hide the results
            // of the cases after it.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "script: " << c.script << "\nmessage: " << e.what();
        }
    }
}

}  // namespace
}  // namespace player
