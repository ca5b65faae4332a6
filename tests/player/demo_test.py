#!/usr/bin/env python3
"""scripts/demo with a person's own files: names in any script, the extensible WAV format, a
file cut short (played as far as it goes, and said so), a long file recorded faster than real
time, and the files the player cannot play, each refused before anything plays with one line
naming it as typed. One case per run, named on the command line."""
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


def write_wav(path, rate, bits, channels, frames, extensible=False, data=None, declared=None):
    """A WAV file; declared, if given, is the data length its header claims instead."""
    align = bits // 8 * channels
    if data is None:
        data = bytes((i * 29 + i // 7) % 256 for i in range(frames * align))
    if extensible:
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * align, align, bits, 22,
                          bits, (1 << channels) - 1) + EXTENSIBLE_PCM
    else:
        fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    length = len(data) if declared is None else declared
    body = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", length) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body) - len(data) + length) + b"WAVE" + body)


def fresh(name):
    d = os.path.join(ARGS.work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def demo(cwd, *args, env=None):
    cmd = [ARGS.demo, "--no-install", "--no-build", "--build-dir", ARGS.build_dir, *args]
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=240, env=env)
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
    # A header that says 3 s over 0.03 s of audio (a copy broken off, say).
    songs.append("cut.wav")
    write_wav(os.path.join(d, songs[-1]), 8000, 16, 1, 240, declared=3 * 8000 * 2)
    # A name as long as file names get, which the table wraps rather than cuts.
    songs.append("A Rather Long Artist Name - A Title That Goes On And On Past The Edge.wav")
    write_wav(os.path.join(d, songs[-1]), 8000, 16, 1, 800)
    rc, out, err = demo(d, "--out", "out", *songs)
    sys.stdout.write(out)
    sys.stderr.write(err)
    require(rc == 0, "the demo exited with %d" % rc)
    require(err == "demo: cut.wav: the header says 3.0 s, the file holds 0.03 s (cut short); "
                   "playing what there is\n", "the demo wrote %r" % err)
    titles = [s[:-4] for s in songs]
    made = sorted(n for n in os.listdir(os.path.join(d, "out")) if n.endswith(".wav"))
    require(made == sorted("%d. %s .wav" % (i + 1, t) for i, t in enumerate(titles)),
            "recordings %r" % made)
    require("%d recording(s) read back" % len(songs) in out, "not every recording was checked")
    require("note" not in out and "not compared" not in out, "a source went uncompared: %r" % out)
    # The picture goes beside the build, not among the recordings, and the demo says where.
    require(sorted(os.listdir(os.path.join(d, "out"))) == made,
            "the recordings folder holds more than the recordings: %r" % os.listdir(os.path.join(d, "out")))
    picture = os.path.join(ARGS.build_dir, "demo", "control-window.png")
    require(os.path.isfile(picture), "no picture at %s" % picture)
    require(re.search(r"picture of the control window: \S*demo/control-window\.png$", out, re.M),
            "the demo does not say where the picture went: %r" % out)
    # The demo's own lines fit 80 columns (but for those that name the recordings' folder, a
    # path, and the player's line of each track, which gives its title whole), and in the table
    # every name stands whole, on as many lines as it needs.
    for line in (l for l in out.splitlines()
                 if "demo-test/own-files/out" not in l and not re.match(r"  \d+/\d+  ", l)):
        require(columns_of(line) < 80, "a line of %d columns: %r" % (columns_of(line), line))
    # The names column, read back: the first field of each of the table's lines.
    table = "".join(re.split(r"\s{2,}", line.strip())[0]
                    for line in out.split("== Files written")[1].splitlines() if line.strip())
    for name in made:
        require(name.replace(" ", "") in table.replace(" ", ""), "the table cuts %r" % name)


def case_long():
    """A file of 30 minutes, recorded faster than real time with --fast: played to its end, in
    a log, with progress lines, and the table of files written."""
    d = fresh("long")
    name = "Half - Hour.wav"
    write_wav(os.path.join(d, name), 8000, 8, 1, 0, data=bytes(i % 251 for i in range(30 * 60 * 8000)))
    rc, out, err = demo(d, "--fast", "--out", "out", "--picture", os.path.join(d, "window.png"), name)
    sys.stdout.write(out)
    sys.stderr.write(err)
    require(rc == 0, "the demo exited with %d" % rc)
    require(err == "", "the demo wrote errors: %r" % err)
    require(re.search(r"^  1\. Half - Hour \.wav +8000 Hz 8-bit mono +1800\.00 s +14400044 +ok$", out, re.M),
            "the table does not show the whole half hour: %r" % out)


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

    # --no-install on a system without the tools: one line that says what to do.
    bare = os.path.join(d, "bare-bin")
    os.makedirs(bare)
    for tool in ("bash", "dirname"):
        os.symlink(shutil.which(tool), os.path.join(bare, tool))
    rc, out, err = demo(d, "good.wav", env=dict(os.environ, PATH=bare))
    require(rc == 2 and len(err.splitlines()) == 1 and "python3" in err and "wine" in err
            and "scripts/install-deps" in err,
            "without the tools the demo said %r (exit %d), expected one line naming them" % (err, rc))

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
           "--picture", os.path.join(d, "out", "window.png"), name]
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
    for line in (l for l in re.split(r"[\r\n]", text) if l and "demo-test/terminal/out" not in l):
        require(columns_of(line) < columns, "a line of %d columns in a terminal of %d: %r"
                % (columns_of(line), columns, line))
    require(re.search(r"\[#{4,}\] +1\.0 / 1\.0 s\r?\n", text), "the bar does not end at the end")


def case_interrupt():
    """Ctrl-C while a track plays: the line in progress is ended, the demo names what it has
    recorded so far and where, and leaves nothing in the temporary folder."""
    import signal
    import time
    d = fresh("interrupt")
    tmp = os.path.join(d, "tmp")
    os.makedirs(tmp)
    cmd = [ARGS.demo, "--no-install", "--no-build", "--build-dir", ARGS.build_dir, "--short",
           "--out", "out", "--picture", os.path.join(d, "window.png")]
    p = subprocess.Popen(cmd, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, start_new_session=True,
                         env=dict(os.environ, TMPDIR=tmp))
    try:
        # The second track is playing once the first one's line is there.
        seen = b""
        deadline = time.monotonic() + 120
        while b"  1/4 " not in seen and time.monotonic() < deadline:
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        require(b"  1/4 " in seen, "the first track never finished: %r" % seen)
        os.killpg(p.pid, signal.SIGINT)  # what Ctrl-C does to the terminal's foreground group
        out, err = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    out = (seen + out).decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    sys.stdout.write(out)
    sys.stderr.write(err)
    require(p.returncode == 130, "exit %d after Ctrl-C, expected 130" % p.returncode)
    require(out.endswith("\n"), "the output does not end its line: %r" % out[-80:])
    require(re.search(r"^demo: interrupted; recorded so far in \S*/interrupt/out:\n"
                      r"  1\. Tonewerk - Sine of the Times \.wav\n", err, re.M),
            "the demo did not say what it had recorded: %r" % err)
    require(os.listdir(tmp) == [], "left in the temporary folder: %r" % os.listdir(tmp))


def columns_of(line):
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line
               if not unicodedata.combining(c))


CASES = {"own-files": case_own_files, "long": case_long, "refusals": case_refusals,
         "terminal": case_terminal, "interrupt": case_interrupt}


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
