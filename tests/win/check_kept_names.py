#!/usr/bin/env python3
"""Checks, from this system's side, the names the plug-in gave files under Wine: Wine keeps a
Windows name as UTF-8, so each must read back as the title's own characters."""
import os
import re
import sys

folder = os.path.join(sys.argv[1], "\u041c\u0443\u0437\u044b\u043a\u0430")
expected = {
    "3. \u041a\u0438\u043d\u043e - \u0413\u0440\u0443\u043f\u043f\u0430 \u043a\u0440\u043e\u0432\u0438 .wav",
    "\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae .wav",
    "\u6771\u4eac\u4e8b\u5909 .wav",
    "Song \U0001F3B5 .wav",
    "\u041a_\u6771_\U0001F3B5_x .wav",
    "Caf\u00e9 .wav",
    "\u8868" * 83 + ".wav",
}
names = set(os.fsdecode(n) for n in os.listdir(os.fsencode(folder)))
shortened = {n for n in names if re.fullmatch("x+\\.wav", n)}
problems = []
if names - shortened != expected:
    problems.append(f"names differ: missing {sorted(expected - names)}, unexpected {sorted(names - shortened - expected)}")
if len(shortened) != 1:
    problems.append(f"the shortened name is not there once: {sorted(shortened)}")
for n in names:
    if os.path.getsize(os.path.join(folder, n)) != 44 + 2304:
        problems.append(f"{n}: not one block")
if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(names)} names read back as UTF-8")
