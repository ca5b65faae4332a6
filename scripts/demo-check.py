#!/usr/bin/env python3
"""Checks the WAV files a session of the stand-in player left in a folder against what it played.

The player's trace (--trace) lists every block it handed to the plug-in and every user action,
in order; its tap (--tap) holds the bytes of those blocks. From them this script works out which
files the plug-in should have written, under which names and holding which blocks, and then
reads each file with Python's own wave module (a reader this project did not write): the format
must be the track's and the sample data must equal the played audio byte for byte. Files that
appeared but were not expected count as faults too.

The recorder it expects: Record arms, the next block names the file after the main window's
title (the text before "- Winamp", characters a file name cannot hold turned into "_", ".wav"
added; numbered NN-Track.wav names in automatic mode or for a title shorter than two
characters), a name already taken gets "01-", "02-", ... in front (NN-Track.wav names count on
instead); Stop ends the file; in automatic mode, while recording, the next-track command
(exactly 40048) and the end-of-track message start a new file; a block of another format starts
a new file as well. Every action must have happened between two blocks (the trace says
"parked"), which the player's scripts arrange by pausing.

Prints a table of the files and exits 1 when any check fails (2 on bad input).
"""
import argparse
import json
import os
import sys
import wave

FORBIDDEN = set('\\/:*?"<>|') | {chr(c) for c in range(1, 32)}


class Expected:
    def __init__(self, name, first_block):
        self.name = name
        self.blocks = [first_block]
        self.format = (first_block["rate"], first_block["bits"], first_block["channels"])
        self.tracks = []


def title_stem(title):
    cut = title.find("- Winamp")
    if cut >= 0:
        title = title[:cut]
    return "".join("_" if ch in FORBIDDEN else ch for ch in title)


def choose_name(title, automatic, taken):
    if automatic or len(title) < 2:
        i = 0
        while ("%02d-Track.wav" % i).lower() in taken:
            i += 1
        return "%02d-Track.wav" % i
    base = title_stem(title) + ".wav"
    name, i = base, 0
    while name.lower() in taken:
        i += 1
        name = "%02d-%s" % (i, base)
    return name


def model(trace, before):
    """Replays the trace through the recorder's rules; returns (expected files, faults)."""
    faults = []
    files = []
    taken = {n.lower() for n in before}
    title = ""
    automatic = False
    state = "idle"
    current = None
    next_while_playing = False

    def close():
        nonlocal current
        current = None

    for item in trace:
        if "block" in item:
            fmt = (item["rate"], item["bits"], item["channels"])
            if state == "armed" or (state == "recording" and current is not None and fmt != current.format):
                name = choose_name(title, automatic, taken)
                taken.add(name.lower())
                current = Expected(name, item)
                files.append(current)
                state = "recording"
            elif state == "recording" and current is not None:
                current.blocks.append(item)
            if current is not None and item["track"] not in current.tracks:
                current.tracks.append(item["track"])
            continue
        kind = item.get("event")
        if kind == "title":
            title = item["text"]
            continue
        if kind == "next-sent":
            next_while_playing = not item.get("parkedBefore", False)
        splits = kind == "next-received" and automatic and state == "recording" and (
            item.get("wparam") == 40048)
        if (kind in ("record", "stop") and not item.get("parkedBefore", False)) or (
                splits and next_while_playing):
            faults.append("%s came while a block was playing, so where a file starts or ends is "
                          "known only to within a block (pause before it)" % kind)
        if kind == "record":
            close()
            state = "armed"
        elif kind == "stop":
            close()
            state = "idle"
        elif kind == "auto-on":
            automatic = True
        elif kind == "auto-off":
            automatic = False
        elif kind in ("next-received", "end-received"):
            exactly_next = kind == "end-received" or item.get("wparam") == 40048
            if automatic and state == "recording" and exactly_next:
                close()
                state = "armed"
        elif kind == "quit":
            close()
    return files, faults


def read_trace(path):
    items = []
    # The player writes its texts in UTF-8.
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            try:
                items.append(json.loads(line))
            except ValueError as e:
                raise SystemExit("%s:%d: not JSON: %s" % (path, number, e))
    return items


def local_path(path):
    """A path as the player saw it under Wine, as seen here: Z:\\ is the root of this system."""
    if len(path) > 2 and path[0] in "zZ" and path[1] == ":":
        return path[2:].replace("\\", "/")
    return path.replace("\\", "/")


def played_bytes(tap, blocks):
    out = bytearray()
    for b in blocks:
        tap.seek(b["tap"])
        chunk = tap.read(b["bytes"])
        if len(chunk) != b["bytes"]:
            raise SystemExit("the tap file is shorter than the trace says")
        out += chunk
    return bytes(out)


def check_sources(trace, tap, faults, notes):
    """Tracks played from WAV files: what the player fed must be the file's own frames."""
    tracks = {i["track"]: i for i in trace if i.get("event") == "track" and i.get("path")}
    for number, track in tracks.items():
        blocks = [b for b in trace if "block" in b and b["track"] == number]
        if not blocks:
            continue
        try:
            with wave.open(local_path(track["path"]), "rb") as w:
                first = blocks[0]["frame"]
                w.setpos(first)
                frames = sum(b["frames"] for b in blocks)
                want = w.readframes(frames)
        except (wave.Error, OSError, EOFError) as e:
            notes.append("track %d: source not compared (%s)" % (number, e))
            continue
        if played_bytes(tap, blocks) != want:
            faults.append("track %d: the blocks played differ from the frames of %s"
                          % (number, track["path"]))


def describe(fmt):
    rate, bits, channels = fmt
    return "%d Hz %d-bit %s" % (rate, bits, {1: "mono", 2: "stereo"}.get(channels, "%d ch" % channels))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--trace", required=True)
    ap.add_argument("--tap", required=True)
    ap.add_argument("--out", required=True, help="the folder the plug-in recorded into")
    ap.add_argument("--before", help="file listing the folder's names before the session")
    ap.add_argument("--expect", action="append", default=[],
                    help="a file name that must be among the recordings, in order (repeatable)")
    ap.add_argument("--expect-none", action="store_true", help="no recording may have been made")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()

    before = []
    if args.before:
        with open(args.before, encoding="utf-8") as f:
            before = [line.rstrip("\n") for line in f if line.strip()]
    trace = read_trace(args.trace)
    expected, faults = model(trace, before)
    notes = []
    rows = []
    with open(args.tap, "rb") as tap:
        check_sources(trace, tap, faults, notes)
        for e in expected:
            path = os.path.join(args.out, e.name)
            data = played_bytes(tap, e.blocks)
            seconds = sum(b["frames"] for b in e.blocks) / e.format[0]
            row = [e.name, describe(e.format), "%.2f s" % seconds, "-", "ok"]
            rows.append(row)
            if not os.path.exists(path):
                row[4] = "MISSING"
                faults.append("%s: not written (tracks %s)" % (e.name, e.tracks))
                continue
            row[3] = str(os.path.getsize(path))
            try:
                with wave.open(path, "rb") as w:
                    got = (w.getframerate(), 8 * w.getsampwidth(), w.getnchannels())
                    frames = w.getnframes()
                    recorded = w.readframes(frames)
            except (wave.Error, EOFError) as err:
                row[4] = "UNREADABLE"
                faults.append("%s: not a WAV file the wave module reads: %s" % (e.name, err))
                continue
            if got != e.format:
                row[4] = "WRONG FORMAT"
                faults.append("%s: %s, but the audio was %s" % (e.name, describe(got), describe(e.format)))
            elif recorded != data:
                row[4] = "DIFFERS"
                at = next((i for i, (a, b) in enumerate(zip(recorded, data)) if a != b),
                          min(len(recorded), len(data)))
                faults.append("%s: data differs from the audio played (%d bytes recorded, %d played, "
                              "first difference at byte %d)" % (e.name, len(recorded), len(data), at))
            elif os.path.getsize(path) != 44 + len(data):
                row[4] = "BAD SIZE"
                faults.append("%s: %d bytes, expected a 44-byte header and %d bytes of data"
                              % (e.name, os.path.getsize(path), len(data)))

    names = [e.name for e in expected]
    if args.expect and names != args.expect:
        faults.append("recordings %s, expected %s" % (names, args.expect))
    if args.expect_none and names:
        faults.append("recordings %s, expected none" % names)
    present = set(os.listdir(args.out)) if os.path.isdir(args.out) else set()
    strays = sorted(present - set(before) - set(names) - {n for n in present if n.endswith(".png")})
    for stray in strays:
        faults.append("%s: written, but no recording should have made it" % stray)

    if not args.quiet and rows:
        widths = [max(len(r[i]) for r in rows + [["file", "format", "duration", "bytes", "check"]])
                  for i in range(5)]
        header = ["file", "format", "duration", "bytes", "check"]
        for r in [header] + rows:
            print("  " + "  ".join(c.ljust(w) if i != 3 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
    for n in notes:
        print("note: " + n)
    for f in faults:
        print("FAIL: " + f, file=sys.stderr)
    if not faults and not args.quiet:
        print("  %d recording(s) checked with Python's wave module: formats match, data equals the "
              "audio played byte for byte" % len(rows))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
