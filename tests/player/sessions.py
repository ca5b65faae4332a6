#!/usr/bin/env python3
"""Whole sessions of the stand-in player under Wine: one case per run, named on the command line.

Each case writes a script of user actions, runs quelltap-player.exe on it with the real plug-in
(the script's expect-* lines check the control window as it goes), and then has
scripts/demo-check.py read every recording with Python's wave module and compare it, byte for
byte, with the audio the player's tap says was played.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

ARGS = None


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Run:
    def __init__(self, rc, out, err, trace, tap):
        self.rc, self.out, self.err, self.trace, self.tap = rc, out, err, trace, tap


def fresh_dir(name):
    path = os.path.join(ARGS.work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def play(case_dir, script, plugin=None, extra=()):
    """Runs the player on the script ({out} stands for the recordings folder, as Windows sees it)."""
    out = os.path.join(case_dir, "out")
    os.makedirs(out, exist_ok=True)
    script_path = os.path.join(case_dir, "session.txt")
    with open(script_path, "w") as f:
        f.write(script.replace("{out}", winpath(out)).replace("{dir}", winpath(case_dir)))
    trace = os.path.join(case_dir, "trace.jsonl")
    tap = os.path.join(case_dir, "tap.raw")
    cmd = [ARGS.wine_run, ARGS.prefix, ARGS.player, "--plugin", plugin or ARGS.plugin,
           "--script", script_path, "--trace", trace, "--tap", tap, *extra]
    p = subprocess.run(cmd, capture_output=True, timeout=150)
    # Decoded as written: the line ends and carriage returns are part of what is checked.
    out = p.stdout.decode("utf-8", "replace")
    err = p.stderr.decode("utf-8", "replace")
    sys.stdout.write(out)
    sys.stderr.write(err)
    return Run(p.returncode, out, err, trace, tap)


def check(run, case_dir, expect, before=None):
    cmd = [sys.executable, ARGS.checker, "--trace", run.trace, "--tap", run.tap,
           "--out", os.path.join(case_dir, "out")]
    if before is not None:
        listing = os.path.join(case_dir, "before.txt")
        with open(listing, "w") as f:
            f.write("".join(n + "\n" for n in before))
        cmd += ["--before", listing]
    for name in expect:
        cmd += ["--expect", name]
    return subprocess.run(cmd).returncode


def require(condition, what):
    if not condition:
        raise SystemExit("FAILED: " + what)


def expect_clean(run):
    require(run.rc == 0, "the player exited with %d" % run.rc)


WELCOME = "Welcome to Dorwen's taplet"


def case_typical():
    """Record, one block, more blocks, Stop: the window's states at each step and the file."""
    d = fresh_dir("typical")
    run = play(d, r'''
track tone 44100 16 2 1.0 "Artist One - Song One"
folder "{out}"
expect-text 1002 "{out}"
expect-enabled 1003 1
expect-enabled 1004 0
expect-text 1005 "''' + WELCOME + r'''"
expect-checked 1007 0
expect-enabled 1007 0
expect-caption "Quelltap"
record
expect-enabled 1003 0
expect-enabled 1004 1
expect-text 1005 "''' + WELCOME + r'''"
expect-text 1001 ""
play
wait-blocks 1
pause
expect-text 1001 "1. Artist One - Song One .wav"
expect-text 1005 "nCh : 2 | Freq : 44100 | nBits : 16 | Recording..."
play
wait-blocks 20
pause
expect-caption-prefix "Quelltap"
stop
expect-enabled 1003 1
expect-enabled 1004 0
expect-text 1005 "Recording Stopped"
expect-caption "Quelltap"
expect-text 1001 "1. Artist One - Song One .wav"
configure
quit
''')
    expect_clean(run)
    require(check(run, d, ["1. Artist One - Song One .wav"]) == 0, "the recording does not check")
    # The checker itself must notice a single changed byte.
    path = os.path.join(d, "out", "1. Artist One - Song One .wav")
    with open(path, "r+b") as f:
        f.seek(44 + 1001)
        byte = f.read(1)
        f.seek(44 + 1001)
        f.write(bytes([byte[0] ^ 1]))
    require(check(run, d, []) == 1, "the checker passed a recording with a changed byte")


def case_titles():
    """Stop and Record between tracks: names from the real window title, of every format."""
    d = fresh_dir("titles")
    os.makedirs(os.path.join(d, "out"))
    taken = "1. Artist One - Song One .wav"
    open(os.path.join(d, "out", taken), "wb").write(b"not to be overwritten")
    run = play(d, r'''
track tone 44100 16 2 0.4 "Artist One - Song One"
track tone 48000 24 2 0.4 "Artist Two - Song Two"
track tone 22050 8 1 0.4 "AC/DC - Back: In Black?"
track tone 8000 32 1 0.2 "Short"
folder "{out}"
record
play
wait-track-end
stop
next
expect-title "2. Artist Two - Song Two - Winamp"
record
play
wait-track-end
stop
next
expect-title "3. AC/DC - Back: In Black? - Winamp"
record
play
wait-track-end
expect-text 1001 "3. AC_DC - Back_ In Black_ .wav"
stop
next
title "X"
record
play
wait-end
stop
quit
''', extra=["--fast"])
    expect_clean(run)
    require(open(os.path.join(d, "out", taken), "rb").read() == b"not to be overwritten",
            "an existing file was overwritten")
    require(check(run, d, ["01-1. Artist One - Song One .wav", "2. Artist Two - Song Two .wav",
                           "3. AC_DC - Back_ In Black_ .wav", "00-Track.wav"],
                  before=[taken]) == 0, "the recordings do not check")


def case_automatic():
    """Automatic mode: 40048 and the end of a track split, an accelerator's 40048 does not."""
    d = fresh_dir("automatic")
    run = play(d, r'''
track tone 44100 16 2 2 "A - One"
track tone 44100 16 2 2 "B - Two"
track tone 48000 24 2 0.3 "C - Three"
track tone 22050 8 1 0.3 "D - Four"
folder "{out}"
auto on
expect-checked 1007 1
auto off
auto on
record
play
wait-blocks 5
pause
next-accelerator
expect-track 2
play
wait-blocks 5
pause
next
expect-track 3
play
wait-end
stop
auto off
quit
''')
    expect_clean(run)
    require(check(run, d, ["00-Track.wav", "01-Track.wav", "02-Track.wav"]) == 0,
            "the recordings do not check")


def write_odd_layout_wav(path, rate, channels, frames_bytes):
    """16-bit PCM with an odd-sized LIST chunk before "fmt " and a chunk between fmt and data."""
    info = b"INFOISFT" + struct.pack("<I", 3) + b"ab\0"
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = (b"LIST" + struct.pack("<I", len(info)) + info + b"\0" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt +
            b"fact" + struct.pack("<I", 4) + struct.pack("<I", len(frames_bytes) // (2 * channels)) +
            b"data" + struct.pack("<I", len(frames_bytes)) + frames_bytes)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)


def case_wav_files():
    """WAV files as the playlist: 8-bit, 24-bit, and an unusual chunk layout."""
    d = fresh_dir("wav-files")
    sources = []
    for name, rate, width, channels, frames in (("eight.wav", 11025, 1, 1, 3000),
                                               ("twentyfour.wav", 48000, 3, 2, 2500)):
        path = os.path.join(d, name)
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            w.writeframes(bytes((i * 7 + i // 3) % 256 for i in range(frames * width * channels)))
        sources.append(path)
    odd = os.path.join(d, "odd-layout.wav")
    write_odd_layout_wav(odd, 16000, 1, bytes((i * 13) % 256 for i in range(2 * 1999)))
    sources.append(odd)
    script = "".join('track wav "%s" "File %d - From Disk"\n' % (winpath(p), i + 1)
                     for i, p in enumerate(sources))
    script += r'''
folder "{out}"
record
play
wait-track-end
stop
next
record
play
wait-track-end
stop
next
record
play
wait-end
stop
quit
'''
    run = play(d, script, extra=["--fast", "--block-frames", "1000"])
    expect_clean(run)
    require(check(run, d, ["1. File 1 - From Disk .wav", "2. File 2 - From Disk .wav",
                           "3. File 3 - From Disk .wav"]) == 0, "the recordings do not check")


def case_hang():
    """The player stops as players do: its window thread waits for the audio thread without
    handling messages, while the audio thread is inside modifySamples of a recording."""
    d = fresh_dir("hang")
    run = play(d, r'''
track tone 44100 16 2 30 "Long - Track"
folder "{out}"
record
play
wait-blocks 10
stop-playback
expect-enabled 1004 1
stop
quit
''', extra=["--stop-timeout", "10000"])
    expect_clean(run)
    require(check(run, d, ["1. Long - Track .wav"]) == 0, "the recording does not check")


def case_quit_recording():
    """quit while recording leaves a complete file."""
    d = fresh_dir("quit-recording")
    run = play(d, r'''
track tone 48000 24 2 5 "Still - Recording"
folder "{out}"
record
play
wait-blocks 15
pause
quit
''')
    expect_clean(run)
    require(check(run, d, ["1. Still - Recording .wav"]) == 0, "the recording does not check")


def case_failing_check():
    """Expectations that do not hold, and a press of a disabled button, fail the session."""
    d = fresh_dir("failing-check")
    run = play(d, r'''
track tone 8000 16 1 0.2 "A - B"
expect-text 1005 "Something else"
stop
expect-enabled 1003 0
quit
''')
    require(run.rc == 1, "the player exited with %d, expected 1" % run.rc)
    for needle in ('FAIL line 3 (expect-text): field 1005 is "%s", expected "Something else"' % WELCOME,
                   "FAIL line 4 (stop): Stop is disabled",
                   "FAIL line 5 (expect-enabled): control 1003 is enabled",
                   "3 check(s) failed"):
        require(needle in run.err, "missing from the player's errors: " + needle)


def case_progress_long():
    """--progress-lines, for a log, also writes a line every 10 s while a track plays, so that
    a long track does not leave the log silent."""
    d = fresh_dir("progress-long")
    run = play(d, r'''
track tone 8000 16 1 12 "Twelve - Seconds"
folder "{out}"
play
wait-end
quit
''', extra=["--progress-lines"])
    expect_clean(run)
    expected = [r"  1/1  Twelve - Seconds  (9|10|11)\.[0-9] of 12\.0 s",
                r"  1/1  Twelve - Seconds  12\.0 s  done",
                r"  playlist finished"]
    got = run.out.split("\n")
    require(got[-1] == "" and len(got) - 1 == len(expected) and
            all(re.fullmatch(e, g) for e, g in zip(expected, got)),
            "--progress-lines wrote %r, expected lines matching %r" % (got[:-1], expected))


def case_progress():
    """--progress-lines writes one line per track as the player leaves it, for a log; --progress
    writes how far each track has got, for the demo to draw a bar of in a terminal."""
    d = fresh_dir("progress")
    playlist = r'''
track tone 8000 16 1 0.5 "A - One"
track tone 8000 16 1 0.5 "B - Two"
track tone 8000 16 1 0.5 "C - Three"
folder "{out}"
play
wait-track-end
next
play
wait-blocks 2
next
wait-end
quit
'''
    left_early = r'''
track tone 8000 16 1 30 "Long - Left Early"
track tone 8000 16 1 1 "Never - Played"
folder "{out}"
play
wait-blocks 3
pause
quit
'''
    lines = [
        # played to its end (held there by wait-track-end), left early by the user's next,
        # played to its end and the playlist's
        (playlist, [r"  1/3  A - One  0\.5 s  done",
                    r"  2/3  B - Two  0\.[1-4] of 0\.5 s  stopped",
                    r"  3/3  C - Three  0\.5 s  done",
                    r"  playlist finished"]),
        # the session ends inside a track; a track never played gets no line
        (left_early, [r"  1/2  Long - Left Early  0\.[2-4] of 30\.0 s  stopped"]),
    ]
    for script, expected in lines:
        run = play(d, script, extra=["--progress-lines"])
        expect_clean(run)
        require("\r" not in run.out, "carriage returns in --progress-lines output: %r" % run.out)
        got = run.out.split("\n")
        require(got[-1] == "", "the output does not end with a line feed: %r" % run.out)
        require(len(got) - 1 == len(expected) and
                all(re.fullmatch(e, g) for e, g in zip(expected, got)),
                "--progress-lines wrote %r, expected lines matching %r" % (got[:-1], expected))

    # --progress: the lines the demo draws its bar of, the last of each track where the track
    # was left: at its end when it played out, where the user's next left it otherwise.
    run = play(d, playlist, extra=["--progress"])
    expect_clean(run)
    got = run.out.split("\n")
    require(got[-2:] == ["  playlist finished", ""], "--progress does not end as it should: %r"
            % run.out)
    last = {}
    for line in got[:-2]:
        m = re.fullmatch(r"progress (\d) 3 (\d+) 4000 8000 (.*)", line)
        require(m or line == "progress-end", "not a progress line: %r" % line)
        if m:
            last[m.group(1)] = (int(m.group(2)), m.group(3))
    require(last.get("1") == (4000, "A - One") and last.get("3") == (4000, "C - Three"),
            "the tracks played out do not end at their end: %r" % last)
    require("2" in last and 400 <= last["2"][0] < 3600 and last["2"][1] == "B - Two",
            "the track left early does not end where it was left: %r" % last)
    require(got[:-2].count("progress-end") == 3, "not every bar is ended: %r" % run.out)


def case_refusals():
    """What the player refuses before it plays anything."""
    d = fresh_dir("refusals")
    not_wav = os.path.join(d, "not.wav")
    open(not_wav, "wb").write(b"RIFF\x04\x00\x00\x00AVI ")
    cases = [
        ("track tone 44100 16 2 1 \"a\"\nplay\nrecrod\n", None, "line 3: unknown command 'recrod'"),
        ("play\n", "no-such-plugin.dll", "cannot load no-such-plugin.dll"),
        ("play\n", "kernel32.dll", "does not export winampDSPGetHeader2"),
        ('track wav "%s" "x"\nplay\n' % winpath(not_wav), "kernel32.dll", "RIFF form is not WAVE"),
    ]
    for script, plugin, needle in cases:
        run = play(d, script, plugin=plugin or "kernel32.dll")
        require(run.rc == 2, "exit %d for %r, expected 2" % (run.rc, script))
        require(needle in run.err, "missing from the player's errors: " + needle)


CASES = {
    "typical": case_typical,
    "titles": case_titles,
    "automatic": case_automatic,
    "wav-files": case_wav_files,
    "hang": case_hang,
    "quit-recording": case_quit_recording,
    "failing-check": case_failing_check,
    "progress": case_progress,
    "progress-long": case_progress_long,
    "refusals": case_refusals,
}


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--player", required=True)
    ap.add_argument("--plugin", default="kernel32.dll")
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--checker", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    ARGS = ap.parse_args()
    CASES[ARGS.case]()
    print("passed: " + ARGS.case)


if __name__ == "__main__":
    main()
