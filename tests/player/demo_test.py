#!/usr/bin/env python3
"""scripts/demo with a person's own files: names in any script, the extensible WAV format, and
the files the player cannot play, each refused before anything plays with one line naming it
as typed. One case per run, named on the command line."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

ARGS = None

EXTENSIBLE_PCM = bytes([0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                        0x00, 0x38, 0x9B, 0x71])


def write_wav(path, rate, bits, channels, frames, extensible=False, data=None):
    align = bits // 8 * channels
    if data is None:
        data = bytes((i * 29 + i // 7) % 256 for i in range(frames * align))
    if extensible:
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * align, align, bits, 22,
                          bits, (1 << channels) - 1) + EXTENSIBLE_PCM
    else:
        fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    body = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)


def fresh(name):
    d = os.path.join(ARGS.work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def demo(cwd, *args):
    cmd = [ARGS.demo, "--no-install", "--no-build", "--build-dir", ARGS.build_dir, *args]
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=240)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def require(condition, what):
    if not condition:
        raise SystemExit("FAILED: " + what)


def case_own_files():
    d = fresh("own-files")
    songs = ["Café.wav", "Тест.wav", "日本語.wav", "a — b.wav"]
    for i, name in enumerate(songs):
        write_wav(os.path.join(d, name), 8000 + 1000 * i, 16, 2, 3000)
    # What sox writes for 24-bit and 6 channels: the extensible format record.
    songs.append("Six - Channels.wav")
    write_wav(os.path.join(d, songs[-1]), 48000, 24, 6, 2000, extensible=True)
    rc, out, err = demo(d, "--out", "out", *songs)
    sys.stdout.write(out)
    sys.stderr.write(err)
    require(rc == 0, "the demo exited with %d" % rc)
    require(err == "", "the demo wrote errors: %r" % err)
    titles = ["Quelltap Demo - Café", "Quelltap Demo - Тест", "Quelltap Demo - 日本語",
              "Quelltap Demo - a — b", "Six - Channels"]
    made = sorted(n for n in os.listdir(os.path.join(d, "out")) if n.endswith(".wav"))
    require(made == sorted("%d. %s .wav" % (i + 1, t) for i, t in enumerate(titles)),
            "recordings %r" % made)
    require("%d recording(s) read back" % len(songs) in out, "not every recording was checked")
    require("note" not in out and "not compared" not in out, "a source went uncompared: %r" % out)


def case_refusals():
    d = fresh("refusals")
    write_wav(os.path.join(d, "good.wav"), 8000, 16, 1, 100)
    write_wav(os.path.join(d, "empty.wav"), 8000, 16, 1, 0)
    write_wav(os.path.join(d, 'say "hi".wav'), 8000, 16, 1, 100)
    os.makedirs(os.path.join(d, "folder.wav"))
    with open(os.path.join(d, "text.wav"), "w") as f:
        f.write("not audio\n")
    typed = ["empty.wav", "good.wav", "./folder.wav", 'say "hi".wav', "missing.wav", "text.wav"]
    rc, out, err = demo(d, "--out", "out", *typed)
    require(rc == 2, "exit %d with unusable files, expected 2" % rc)
    lines = err.splitlines()
    expected = ["demo: empty.wav: holds no audio", "demo: ./folder.wav: a folder",
                'demo: say "hi".wav: Windows file names cannot hold', "demo: missing.wav: no such file",
                "demo: text.wav: not a WAV file"]
    require(len(lines) == len(expected) and all(l.startswith(e) for l, e in zip(lines, expected)),
            "the refusals were %r, expected lines starting %r" % (lines, expected))
    require(out == "", "something was played or built before the refusal: %r" % out)
    require(not os.path.exists(os.path.join(d, "out")), "the recordings folder was made")

    # Options: one line each, exit 2.
    for args, needle in ((["--out"], "demo: --out needs a value"),
                         (["--build-dir"], "demo: --build-dir needs a value"),
                         (["--out="], "demo: --out needs a value"),
                         (["--frobnicate"], "demo: unknown option --frobnicate")):
        rc, out, err = demo(d, *args)
        require(rc == 2, "exit %d for %s, expected 2" % (rc, args))
        require(err.splitlines() == [err.strip()] and err.startswith(needle),
                "for %s the demo said %r, expected one line starting %r" % (args, err, needle))


def case_terminal():
    """In a terminal: the text the terminal gets is the UTF-8 the log gets (Wine, writing to a
    terminal itself, would turn it into the console's code page), and no line reaches the
    terminal's last column, where it would wrap."""
    import fcntl
    import pty
    import termios
    d = fresh("terminal")
    name = "Кино и 日本語 - A Title Far Too Long For A Narrow Terminal.wav"
    write_wav(os.path.join(d, name), 8000, 16, 1, 8000)
    columns = 60
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    cmd = [ARGS.demo, "--no-install", "--no-build", "--build-dir", ARGS.build_dir, "--out", "out",
           name]
    p = subprocess.Popen(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    output = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    rc = p.wait(timeout=240)
    os.close(master)
    text = output.decode("utf-8", "replace")
    sys.stdout.write(text)
    require(rc == 0, "the demo exited with %d in a terminal" % rc)
    require("\ufffd" not in text and "╨" not in text, "the terminal got text that is not UTF-8")
    require("Кино и 日本" in text, "the title is not shown as written")
    # Lines with the recordings' folder, a path, are left whole.
    for line in (l for l in re.split(r"[\r\n]", text) if l and os.path.join(d, "out") not in l):
        require(columns_of(line) < columns, "a line of %d columns in a terminal of %d: %r"
                % (columns_of(line), columns, line))
    require(re.search(r"\[#{4,}\] +1\.0 / 1\.0 s\r?\n", text), "the bar does not end at the end")


def columns_of(line):
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line
               if not unicodedata.combining(c))


CASES = {"own-files": case_own_files, "refusals": case_refusals, "terminal": case_terminal}


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--demo", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    ARGS = ap.parse_args()
    CASES[ARGS.case]()
    print("passed: " + ARGS.case)


if __name__ == "__main__":
    main()
