#!/usr/bin/env python3
"""The demo's progress bar, drawn by scripts/demo-check.py --draw-progress from the player's
progress lines: one bar per track redrawn in place, its title cut to the terminal's width and
its figures never; no line reaches the terminal's last column, where it would wrap; every other
line of the player comes through whole, on a line of its own."""
import re
import subprocess
import sys
import unicodedata

checker = sys.argv[1]
faults = []


def columns_of(text):
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF"
               else 1 for c in text)


def draw(lines, columns):
    p = subprocess.run([sys.executable, checker, "--draw-progress", "--columns", str(columns)],
                       input="".join(l + "\n" for l in lines).encode("utf-8"),
                       capture_output=True, timeout=30)
    if p.returncode != 0 or p.stderr:
        faults.append("exit %d, errors %r" % (p.returncode, p.stderr))
    return p.stdout.decode("utf-8")


# Two tracks: the first played out, the second left early; a line of the player's own between.
session = ["progress 1 2 0 4000 8000 A - One", "progress 1 2 2000 4000 8000 A - One",
           "progress 1 2 4000 4000 8000 A - One", "progress-end",
           "progress 2 2 1200 4000 8000 B - Two", "  playlist finished"]
out = draw(session, 80)
for want, what in ((r"^\r  1/2  A - One {24} \[\.{24}\]   0\.0 / 0\.5 s"
                    r"\r  1/2  A - One {24} \[#{12}\.{12}\]   0\.2 / 0\.5 s", "the first bar, redrawn"),
                   (r"\r  1/2  A - One +\[#{24}\]   0\.5 / 0\.5 s\n", "the full bar at the track's end"),
                   (r"\n\r  2/2  B - Two +\[#{7}\.{17}\]   0\.1 / 0\.5 s\n  playlist finished\n$",
                    "the bar left early, ended by the player's next line")):
    if not re.search(want, out):
        faults.append("%s: %r" % (what, out))

# Narrow terminals and a long title in wide characters: the title gives way, the figures stay.
title = "Квартет 日本語の歌 - A Title Far Too Long For Any Narrow Terminal Window"
for columns in (80, 50, 30):
    out = draw(["progress 1 1 4000 4000 8000 " + title], columns)
    pieces = [p for p in re.split(r"[\r\n]", out) if p]
    if not pieces or any(columns_of(p) >= columns for p in pieces):
        faults.append("lines of %d columns or more: %r" % (columns, pieces))
    if not re.search(r"\[#+\]   0\.5 / 0\.5 s\n$", out):
        faults.append("the figures are cut in %d columns: %r" % (columns, out))

# Before the format is known the figure is a share of the track; a track of no frames is empty.
out = draw(["progress 3 4 50 200 0 T", "progress 4 4 0 0 0 U"], 80)
if " 25%" not in out or "[" + "." * 24 + "]   0%" not in out:
    faults.append("shares: %r" % out)

for f in faults:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if faults else 0)
