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

With --probe FILE... it checks instead, before a session, that each file is one the player can
play (an existing file, a RIFF/WAVE file of integer PCM, plain or extensible, with at least one
frame of audio, whose name Windows can hold) and prints one line for each that is not, naming it
as given; exit status 1 when any is not.

With --draw-progress [--columns N] it copies the player's standard output (of --progress) to
its own, drawing the player's progress lines as a bar per track, redrawn in place and fitted to
a terminal of N columns (80).
"""
import argparse
import json
import os
import struct
import sys
import textwrap
import unicodedata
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


class NotPlayable(Exception):
    pass


# The tail of the extensible format record's sub-format identifier shared by the basic tags.
BASE_GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                        0x9B, 0x71])


def wav_layout(path, notes=None):
    """The format (rate, bits, channels), the data's offset and its length in whole frames of a
    WAV file, read as the player reads it: chunks in any order, odd sizes padded, integer PCM in
    a plain or an extensible record (the extensible one by its sub-format), a data size of 0 or
    0xFFFFFFFF, or one past the end, meaning the rest of the file. A data size past the end
    (a file cut short) adds a line to notes, if given, saying how much the header promised and
    how much is there. Raises NotPlayable."""
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        head = f.read(12)
        if len(head) < 12:
            raise NotPlayable("not a WAV file (too short for its header)")
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise NotPlayable("not a WAV file (no RIFF/WAVE header)")
        fmt = data = None
        at = 12
        while (fmt is None or data is None) and at + 8 <= size:
            f.seek(at)
            chunk = f.read(8)
            if len(chunk) < 8:
                break
            kind, length = chunk[:4], struct.unpack("<I", chunk[4:])[0]
            body = at + 8
            if kind == b"fmt " and fmt is None:
                fmt = parse_format(f.read(min(length, 40)), length)
            elif kind == b"data" and data is None:
                unknown = length in (0, 0xFFFFFFFF)
                data = (body, size - body if unknown or length > size - body else length)
                declared = None if unknown or length <= size - body else length
                if unknown:
                    break
            at = body + length + (length & 1)
        if fmt is None:
            raise NotPlayable("not a WAV file the player reads: no format chunk")
        if data is None:
            raise NotPlayable("not a WAV file the player reads: no data chunk")
        frame = fmt[1] // 8 * fmt[2]
        frames = data[1] // frame
        if frames == 0:
            raise NotPlayable("holds no audio (its data chunk is empty)")
        if declared is not None and notes is not None:
            notes.append("the header says %s, the file holds %s (cut short); playing what there is"
                         % (seconds_text(declared // frame / fmt[0]), seconds_text(frames / fmt[0])))
        return fmt, data[0], frames


def seconds_text(seconds):
    """A duration as a person reads it: 3.0 s, 0.03 s, 0.002 s."""
    if seconds >= 1:
        return "%.1f s" % seconds
    text = "%.2g" % seconds
    return ("%f" % float(text)).rstrip("0") + " s" if "e" in text else text + " s"


def parse_format(record, length):
    if length < 16 or len(record) < 16:
        raise NotPlayable("not a WAV file the player reads: its format chunk is too short")
    tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", record[:16])
    if tag == 0xFFFE:
        if len(record) < 40 or record[26:40] != BASE_GUID_TAIL:
            raise NotPlayable("an extensible WAV file of an unknown sub-format")
        tag = struct.unpack("<H", record[24:26])[0]
    if tag != 1:
        kind = {3: "floating-point samples"}.get(tag, "compressed audio (format tag %d)" % tag)
        raise NotPlayable("%s, not integer PCM" % kind)
    if bits not in (8, 16, 24, 32):
        raise NotPlayable("%d-bit samples (the player plays 8, 16, 24 or 32 bits)" % bits)
    if not 1 <= channels <= 32:
        raise NotPlayable("%d channels (the player plays 1 to 32)" % channels)
    if not 1 <= rate <= 1000000:
        raise NotPlayable("a sample rate of %d Hz" % rate)
    if align != bits // 8 * channels:
        raise NotPlayable("a block align of %d, which does not match %d channels of %d bits"
                          % (align, channels, bits))
    return rate, bits, channels


WINDOWS_FORBIDDEN = set('"*:<>?|\\') | {chr(c) for c in range(1, 32)}


def probe(path, notes=None):
    """Why the player cannot play the file at path, or None; what it plays of a damaged one that
    it can play goes into notes."""
    name = os.path.basename(path)
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return "its name is not UTF-8, which Wine needs to show it to the player"
    bad = sorted(set(name) & WINDOWS_FORBIDDEN)
    if bad:
        return "Windows file names cannot hold %s; rename the file" % " ".join(
            repr(c) if c.isprintable() else "control characters" for c in bad)
    if os.path.isdir(path):
        return "a folder, not a WAV file"
    if not os.path.exists(path):
        return "no such file"
    try:
        wav_layout(path, notes)
    except NotPlayable as e:
        return str(e)
    except OSError as e:
        return "cannot read it (%s)" % (e.strerror or e)
    return None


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


def check_sources(trace, tap, faults):
    """Tracks played from WAV files: what the player fed must be the file's own frames."""
    tracks = {i["track"]: i for i in trace if i.get("event") == "track" and i.get("path")}
    for number, track in tracks.items():
        blocks = [b for b in trace if "block" in b and b["track"] == number]
        if not blocks:
            continue
        try:
            fmt, offset, total = wav_layout(local_path(track["path"]))
            frame = fmt[1] // 8 * fmt[2]
            first = blocks[0]["frame"]
            frames = min(sum(b["frames"] for b in blocks), total - first)
            with open(local_path(track["path"]), "rb") as f:
                f.seek(offset + first * frame)
                want = f.read(frames * frame)
        except (NotPlayable, OSError) as e:
            faults.append("track %d: the source cannot be compared (%s)" % (number, e))
            continue
        if played_bytes(tap, blocks) != want:
            faults.append("track %d: the blocks played differ from the frames of %s"
                          % (number, track["path"]))


def columns_of(text):
    """The columns a terminal gives the text: two for East Asian wide characters, none for
    combining marks."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF"
               else 1 for c in text)


def wrap_to_columns(text, width):
    """The text in pieces of at most width columns each (at least one character a piece), broken
    after a space where one is near, so that nothing of it is lost."""
    pieces = []
    while columns_of(text) > width:
        cut = 0
        while cut < len(text) and columns_of(text[:cut + 1]) <= width:
            cut += 1
        cut = max(cut, 1)
        space = text.rfind(" ", 0, cut)
        if space >= cut // 2:
            cut = space + 1
        pieces.append(text[:cut].rstrip(" "))
        text = text[cut:].lstrip(" ") or text[cut:]
    pieces.append(text)
    return pieces


def fit_columns(text, width):
    """The text cut, between whole characters, to at most width columns, and padded with spaces
    to exactly that many."""
    out = ""
    for c in text:
        if columns_of(out + c) > width:
            break
        out += c
    return out + " " * (width - columns_of(out))


def bar_of(track, count, position, frames, rate, title, columns):
    """The progress bar of a track, for a terminal of the given width: the title is cut to fit,
    the figures never, and the last column stays free (a terminal moves to the next line once
    it is written)."""
    number = "  %d/%d  " % (track, count)
    if rate > 0:
        figures = "%5.1f / %.1f s" % (position / rate, frames / rate)
    else:
        figures = "%3d%%" % (100 * position // frames if frames else 0)
    room = columns - 1 - len(number) - len(figures) - 4
    width = 24
    title_width = min(room - width, 36)
    if title_width < 0:
        width = max(room, 4)
        title_width = 0
    filled = width * position // frames if frames else 0
    bar = "#" * filled + "." * (width - filled)
    return "\r%s%s [%s] %s" % (number, fit_columns(title, title_width), bar, figures)


def draw_progress(columns):
    """Copies the player's standard output to this one, drawing its progress lines
    ("progress TRACK COUNT POSITION FRAMES RATE TITLE", and "progress-end") as a bar redrawn in
    place; every other line ends the bar's line first."""
    out = sys.stdout.buffer
    drawn = False
    try:
        for raw in iter(sys.stdin.buffer.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            fields = line.split(" ", 6)
            if fields[0] == "progress" and len(fields) == 7 and all(f.isdigit() for f in fields[1:6]):
                n = [int(f) for f in fields[1:6]]
                out.write(bar_of(*n, fields[6], columns).encode("utf-8"))
                drawn = True
            elif line == "progress-end":
                if drawn:
                    out.write(b"\n")
                drawn = False
            else:
                if drawn:
                    out.write(b"\n")
                drawn = False
                out.write(raw if raw.endswith(b"\n") else raw + b"\n")
            out.flush()
        if drawn:
            out.write(b"\n")
            out.flush()
    except KeyboardInterrupt:
        # Ctrl-C: the demo ends the line and says what was recorded.
        return 130
    except BrokenPipeError:
        return 1
    return 0


def describe(fmt):
    rate, bits, channels = fmt
    return "%d Hz %d-bit %s" % (rate, bits, {1: "mono", 2: "stereo"}.get(channels, "%d ch" % channels))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    if len(sys.argv) > 1 and sys.argv[1] == "--draw-progress":
        columns = 80
        if len(sys.argv) == 4 and sys.argv[2] == "--columns" and sys.argv[3].isdigit():
            columns = max(int(sys.argv[3]), 20)
        return draw_progress(columns)
    if len(sys.argv) > 1 and sys.argv[1] == "--probe":
        failed = 0
        for path in sys.argv[2:]:
            notes = []
            why = probe(path, notes)
            if why:
                print("demo: %s: %s" % (path, why), file=sys.stderr, flush=True)
                failed = 1
            for note in notes:
                print("demo: %s: %s" % (path, note), file=sys.stderr, flush=True)
        return failed
    ap.add_argument("--trace", required=True)
    ap.add_argument("--tap", required=True)
    ap.add_argument("--out", required=True, help="the folder the plug-in recorded into")
    ap.add_argument("--columns", type=int, default=0,
                    help="the terminal's width, which the table fits into (long file names are "
                         "wrapped onto further lines)")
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
    rows = []
    with open(args.tap, "rb") as tap:
        check_sources(trace, tap, faults)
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
        header = ["file", "format", "duration", "bytes", "check"]
        widths = [max(columns_of(r[i]) for r in rows + [header]) for i in range(5)]
        # Without a terminal's width, a log's 80 columns.
        room = (args.columns or 80) - 1 - 2 - 2 * 4 - sum(widths[1:])
        # The file names, which are what a person looks for, wrap onto lines of their own; the
        # figures stay whole. The last column stays free.
        if widths[0] > room:
            widths[0] = max(room, 8)

        def pad(text, width, right=False):
            fill = " " * (width - columns_of(text))
            return fill + text if right else text + fill
        for r in [header] + rows:
            names = wrap_to_columns(r[0], widths[0])
            first = [names[0]] + r[1:]
            print("  " + "  ".join(pad(c, w, i == 3) for i, (c, w) in enumerate(zip(first, widths))).rstrip())
            for more in names[1:]:
                print("  " + more)
    sys.stdout.flush()
    for f in faults:
        print("FAIL: " + f, file=sys.stderr)
    if not faults and not args.quiet:
        summary = ("%d recording(s) read back with Python's wave module: format and data as "
                   "played, byte for byte" % len(rows))
        print(textwrap.fill(summary, width=(args.columns or 80) - 1, initial_indent="  ",
                            subsequent_indent="  "))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
