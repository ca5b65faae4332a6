/*
 * Turns script text into a playlist and a list of commands. parseScript takes the text line by
 * line, splitWords cuts a line into words, and the first word decides: track lines go to
 * parseTrack, the others are looked up in kSpecs, whose pattern both limits the number of
 * arguments and steers their conversion. The first mistake ends the parse with a ScriptError that
 * names the line, so a caller gets a whole script or none. Commands are recorded here, not carried
 * out.
 */
#include "script/script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace player {
namespace {

// Argument patterns: n a number (0 or more), t a text, b 0 or 1, o on or off (kept as 1 or 0).
// What follows '|' may be left out.
struct Spec {
    const char* name;
    Op op;
    const char* pattern;
    const char* usage;
};

// For the parser a new command is just a row here, as long as its arguments fit the existing
// pattern letters; a new letter also needs a case in parseScript. Two names may share an
// operation, as play and resume do.
constexpr Spec kSpecs[] = {
    {"play", Op::Play, "", ""},
    {"resume", Op::Play, "", ""},
    {"pause", Op::Pause, "", ""},
    {"next", Op::Next, "", ""},
    {"next-accelerator", Op::NextAccelerator, "", ""},
    {"end-track", Op::EndTrack, "", ""},
    {"wait-track-end", Op::WaitTrackEnd, "", ""},
    {"wait-end", Op::WaitEnd, "", ""},
    {"stop-playback", Op::StopPlayback, "", ""},
    {"title", Op::Title, "t", "TEXT"},
    {"record", Op::Record, "", ""},
    {"stop", Op::Stop, "", ""},
    {"auto", Op::Auto, "o", "on|off"},
    {"folder", Op::Folder, "t", "PATH"},
    {"configure", Op::Configure, "", ""},
    {"wait", Op::Wait, "n", "MS"},
    {"wait-blocks", Op::WaitBlocks, "n", "N"},
    {"expect-text", Op::ExpectText, "nt", "ID TEXT"},
    {"expect-caption", Op::ExpectCaption, "t", "TEXT"},
    {"expect-caption-prefix", Op::ExpectCaptionPrefix, "t", "TEXT"},
    {"expect-enabled", Op::ExpectEnabled, "nb", "ID 0|1"},
    {"expect-checked", Op::ExpectChecked, "nb", "ID 0|1"},
    {"expect-title", Op::ExpectTitle, "t", "TEXT"},
    {"expect-track", Op::ExpectTrack, "n", "N"},
    {"report-window", Op::ReportWindow, "t", "PATH"},
    {"wait-file", Op::WaitFile, "t|n", "PATH [MS]"},
    {"quit", Op::Quit, "", ""},
};

// Does not return, which is why callers go on without a check: parseScript uses spec right after
// the call that handles a null one.
[[noreturn]] void fail(int line, const std::string& what) {
    throw ScriptError("line " + std::to_string(line) + ": " + what);
}

long long toInteger(const std::string& word, int line, const std::string& what) {
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno == ERANGE || v < 0)
        fail(line, what + ": '" + word + "' is not a whole number of 0 or more");
    return v;
}

double toReal(const std::string& word, int line, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away.
    if (word.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        fail(line, what + ": '" + word + "' is not a number");
    return v;
}

TrackSpec parseTrack(const std::vector<std::string>& w, int line, std::uint32_t seed) {
    const std::string toneUsage = "track tone RATE BITS CHANNELS SECONDS TITLE [FREQUENCY]";
    const std::string wavUsage = "track wav PATH TITLE";
    if (w.size() < 2) fail(line, "usage: " + toneUsage + " | " + wavUsage);
    TrackSpec track;
    if (w[1] == "wav") {
        if (w.size() != 4) fail(line, "usage: " + wavUsage);
        track.kind = TrackSpec::Kind::Wav;
        track.path = w[2];
        track.title = w[3];
        return track;
    }
    if (w[1] != "tone") fail(line, "track kind '" + w[1] + "' is neither tone nor wav");
    if (w.size() != 7 && w.size() != 8) fail(line, "usage: " + toneUsage);
    PcmFormat& f = track.tone.format;
    const long long rate = toInteger(w[2], line, "rate");
    const long long bits = toInteger(w[3], line, "bits");
    const long long channels = toInteger(w[4], line, "channels");
    // Checked while the values are still wide: a bit depth of 65552 cast to 16 bits would become
    // 16 and pass as a normal format.
    if (rate > 1000000 || bits > 64 || channels > 64)
        fail(line, "tone format " + w[2] + " Hz " + w[3] + "-bit " + w[4] + " ch is out of range");
    f.sampleRate = static_cast<std::uint32_t>(rate);
    f.bitsPerSample = static_cast<std::uint16_t>(bits);
    f.channels = static_cast<std::uint16_t>(channels);
    const std::string unplayable = checkPlayable(f);
    if (!unplayable.empty()) fail(line, unplayable);
    const double seconds = toReal(w[5], line, "seconds");
    track.tone.frames = framesFor(seconds, f.sampleRate);
    // A very short tone rounds to nothing: 0.00001 seconds at 44100 Hz is 0.441 frames, so 0.
    if (track.tone.frames == 0) fail(line, "a tone of " + w[5] + " seconds has no frames");
    track.title = w[6];
    if (w.size() == 8) {
        track.tone.frequency = toReal(w[7], line, "frequency");
        if (!(track.tone.frequency > 0)) fail(line, "frequency must be above 0 Hz");
    }
    track.tone.seed = seed;
    return track;
}

}  // namespace

std::vector<std::string> splitWords(const std::string& line, int lineNumber) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // A # starts a comment only where a word would begin; in a#b it is part of the word.
        if (i >= n || line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash escapes only a quote or another backslash and
                // otherwise stays, so "C:\dir" needs no doubling. A quoted path that ends in a
                // backslash does need it, or the closing quote is taken as text.
                if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                } else {
                    word += c;
                }
            }
            if (!closed) fail(lineNumber, "unterminated quote");
            if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                fail(lineNumber, "text right after a closing quote");
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        // A quoted empty text is kept too, so "" counts as an argument.
        words.push_back(word);
    }
    return words;
}

Script parseScript(const std::string& text, std::uint32_t seed) {
    Script script;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the script.
        ++lineNumber;
        const std::vector<std::string> w = splitWords(line, lineNumber);
        if (w.empty()) continue;
        if (w[0] == "track") {
            // A track's seed is the base seed plus its place in the playlist: with seed 1 the
            // third track gets 3. Tracks of kind wav count as well, though parseTrack leaves the
            // seed unused for them.
            script.playlist.push_back(parseTrack(
                w, lineNumber, seed + static_cast<std::uint32_t>(script.playlist.size())));
            continue;
        }
        const Spec* spec = nullptr;
        for (const Spec& s : kSpecs)
            if (w[0] == s.name) spec = &s;
        if (!spec) fail(lineNumber, "unknown command '" + w[0] + "'");

        const std::string pattern = spec->pattern;
        const std::size_t bar = pattern.find('|');
        const std::size_t required = bar == std::string::npos ? pattern.size() : bar;
        // The bar itself is no argument: "t|n" has its bar at 1, so 1 argument is required and 3 -
        // 1 = 2 are allowed; "nt" has none, so both limits are 2.
        const std::size_t most = pattern.size() - (bar == std::string::npos ? 0 : 1);
        const std::size_t given = w.size() - 1;
        if (given < required || given > most)
            fail(lineNumber, "usage: " + w[0] + (*spec->usage ? " " : "") + spec->usage);

        Command c;
        c.op = spec->op;
        c.line = lineNumber;
        c.name = w[0];
        std::size_t arg = 1;
        for (char kind : pattern) {
            if (kind == '|') continue;
            // Reached when an optional argument was left out; its value is then missing from the
            // command's vectors rather than set to a default.
            if (arg >= w.size()) break;
            const std::string& word = w[arg++];
            switch (kind) {
                case 'n': c.number.push_back(toInteger(word, lineNumber, w[0])); break;
                case 't': c.text.push_back(word); break;
                case 'b':
                    if (word != "0" && word != "1")
                        fail(lineNumber, w[0] + ": '" + word + "' is neither 0 nor 1");
                    c.number.push_back(word == "1");
                    break;
                case 'o':
                    if (word != "on" && word != "off")
                        fail(lineNumber, w[0] + ": '" + word + "' is neither on nor off");
                    c.number.push_back(word == "on");
                    break;
            }
        }
        script.commands.push_back(std::move(c));
    }
    return script;
}

}  // namespace player
