// Scripts of user actions for the stand-in player: one command per line, words separated by
// blanks, "double quotes" around a word holding blanks, # outside quotes to the end of the
// line a comment. Inside quotes \" stands for a quote and \\ for one backslash; any other
// backslash is itself, so Windows paths need no doubling except before a closing quote. `track` lines make up the playlist, in order, wherever they stand; every other
// line is an action, run in order.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/source.h"

namespace player {

enum class Op {
    Play, Pause, Next, NextAccelerator, EndTrack, WaitTrackEnd, WaitEnd, StopPlayback, Title,
    Record, Stop, Auto, Folder, Configure, Wait, WaitBlocks, ExpectText, ExpectCaption,
    ExpectCaptionPrefix, ExpectEnabled, ExpectChecked, ExpectTitle, ExpectTrack, ReportWindow,
    WaitFile, Quit
};

struct Command {
    Op op;
    int line = 0;
    std::string name;               // as written
    std::vector<std::string> text;  // the text arguments, in order
    std::vector<long long> number;  // the numeric arguments, in order
};

struct Script {
    std::vector<TrackSpec> playlist;
    std::vector<Command> commands;
};

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits one line into words (quotes removed, escapes resolved); throws ScriptError on an
// unterminated quote or text stuck to a closing quote.
std::vector<std::string> splitWords(const std::string& line, int lineNumber);

// Parses a whole script. Tone tracks get seeds seed, seed + 1, ... in playlist order. Throws
// ScriptError ("line N: ...") on the first fault.
Script parseScript(const std::string& text, std::uint32_t seed = 1);

}  // namespace player
