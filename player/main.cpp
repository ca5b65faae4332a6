// quelltap-player: a stand-in for the media player, for running a DSP plug-in under test. It
// loads the plug-in, opens its own main window, plays a playlist of WAV files and generated
// tones through the plug-in and carries out a script of user actions. See usage() below.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "script/script.h"
#include "script/session.h"

namespace {

// Goes to stderr, so stdout carries none of it. The defaults in parentheses are plain text: the
// seed's 1 is set in main, and a change there has to be repeated here.
void usage() {
    std::fputs(
        "usage: quelltap-player --plugin DLL --script FILE [options]\n"
        "  --block-frames N   frames per block handed to the plug-in (576)\n"
        "  --fast             play as fast as possible instead of in real time\n"
        "  --seed N           seed of the generated tones' noise (1)\n"
        "  --trace FILE       JSON lines: every block played and every action\n"
        "  --tap FILE         the bytes of every block played, in order\n"
        "  --progress         progress lines for a program that draws a bar of them (for a\n"
        "                     terminal: scripts/demo-check.py --draw-progress)\n"
        "  --progress-lines   a line per track when it has been played, and every 10 s while\n"
        "                     it plays (for a log or a pipe)\n"
        "  --stop-timeout MS  how long stop-playback waits for the audio thread (10000)\n"
        "  --verbose          tell more\n"
        "exit status: 0 all checks passed, 1 a check failed, 2 the session could not run\n",
        stderr);
}

// Accepts text only when strtoul consumes it to the end: "12x" stops at the x and is refused. The
// test of *text refuses "", which would otherwise pass as 0. out is written even on refusal, so
// callers use it only after true.
bool toNumber(const char* text, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return *text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    // What the player prints goes to the build machine's terminals, logs and pipes: its lines
    // end in a line feed alone.
    _setmode(_fileno(stdout), _O_BINARY);
    player::SessionOptions options;
    std::string scriptPath;
    unsigned long seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch below and ends as a bad
        // argument.
        const bool hasValue = i + 1 < argc;
        unsigned long n = 0;
        // Number options look at argv[i + 1] first and step over it only once it is accepted. So
        // "--block-frames 0" falls through to the last branch, and the message names the option,
        // not the value. A repeated option overwrites the earlier one.
        if (a == "--plugin" && hasValue) options.pluginPath = argv[++i];
        else if (a == "--script" && hasValue) scriptPath = argv[++i];
        else if (a == "--block-frames" && hasValue && toNumber(argv[i + 1], n) && n > 0 && n <= 1000000) {
            options.blockFrames = static_cast<std::uint32_t>(n);
            ++i;
        } else if (a == "--seed" && hasValue && toNumber(argv[i + 1], n)) {
            // Kept aside because the seed goes to parseScript, not into the session's options.
            seed = n;
            ++i;
        } else if (a == "--stop-timeout" && hasValue && toNumber(argv[i + 1], n)) {
            options.stopTimeoutMs = static_cast<int>(n);
            ++i;
        } else if (a == "--trace" && hasValue) options.tracePath = argv[++i];
        else if (a == "--tap" && hasValue) options.tapPath = argv[++i];
        else if (a == "--fast") options.fast = true;
        else if (a == "--progress") options.progress = player::Progress::Events;
        else if (a == "--progress-lines") options.progress = player::Progress::Lines;
        else if (a == "--verbose") options.verbose = true;
        else {
            std::fprintf(stderr, "quelltap-player: bad argument '%s'\n", a.c_str());
            usage();
            return 2;
        }
    }
    // Tested after the loop, so options may come in any order; an empty value counts as missing.
    if (options.pluginPath.empty() || scriptPath.empty()) {
        usage();
        return 2;
    }
    // Binary mode hands the parser the file's bytes with line ends untranslated.
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quelltap-player: cannot read %s\n", scriptPath.c_str());
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    player::Script script;
    try {
        script = player::parseScript(text.str(), static_cast<std::uint32_t>(seed));
    } catch (const player::ScriptError& e) {
        std::fprintf(stderr, "%s: %s\n", scriptPath.c_str(), e.what());
        return 2;
    }
    // The script is moved into the session and must not be used here afterwards.
    player::Session session(std::move(script), options);
    const int status = session.run();
    // Flushed while session still exists, before its destructor runs at the return.
    std::fflush(stdout);
    return status;
}
