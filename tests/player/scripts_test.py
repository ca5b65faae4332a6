#!/usr/bin/env python3
"""The commands in scripts/ as a person meets them: each answers --help without doing anything
else, refuses an unknown option and an option without its value with one line and exit status
2; and scripts/wine-run marks a Wine prefix ready only when making it worked, and gives a
command a display of its own until Wine's sessions on it have ended."""
import os
import shutil
import subprocess
import sys

root, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
stubs = os.path.join(work, "bin")
os.makedirs(stubs)
called = os.path.join(work, "called")
# Whatever would build, install or start Wine is a stub that notes it was called and fails.
for tool in ("cmake", "ninja", "apt-get", "sudo", "dpkg", "wineboot", "makensis"):
    with open(os.path.join(stubs, tool), "w") as f:
        f.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (tool, called))
    os.chmod(os.path.join(stubs, tool), 0o755)
# The stub of wine also notes which of its standard streams are terminals, and its TMPDIR.
with open(os.path.join(stubs, "wine"), "w") as f:
    f.write('#!/bin/sh\ntty=\nfor fd in 0 1 2; do\n'
            '  if [ -t $fd ]; then tty=${tty}y; else tty=${tty}n; fi\ndone\n'
            'echo "wine $* tty=$tty tmpdir=${TMPDIR-none}" >>"%s"\nexit 1\n' % called)
# wineserver notes the prefix it was asked about, and succeeds.
with open(os.path.join(stubs, "wineserver"), "w") as f:
    f.write('#!/bin/sh\necho "wineserver $* in $WINEPREFIX tmpdir=${TMPDIR-none}" >>"%s"\n'
            'exit 0\n' % called)
# xvfb-run runs its command on display :98, and then says what a real X server says as it goes.
with open(os.path.join(stubs, "xvfb-run"), "w") as f:
    f.write('#!/bin/sh\necho "xvfb-run $*" >>"%s"\n'
            'while [ $# -gt 0 ]; do case $1 in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done\n'
            'DISPLAY=:98 "$@"; status=$?\n'
            'echo "X connection to :98 broken (explicit kill or server shutdown)." >&2\n'
            'exit $status\n' % called)
for tool in ("wine", "wineserver", "xvfb-run"):
    os.chmod(os.path.join(stubs, tool), 0o755)
env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], DISPLAY=":99")
faults = []


def run(args, cwd=root, environment=None):
    if os.path.exists(called):
        os.remove(called)
    p = subprocess.run(args, cwd=cwd, env=environment or env, capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    calls = open(called).read() if os.path.exists(called) else ""
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), calls


scripts = ["test", "demo", "bench", "package", "install-deps", "configure-win", "wine-run",
           "screenshot-window"]
for name in scripts:
    path = os.path.join(root, "scripts", name)
    rc, out, err, calls = run([path, "--help"])
    if rc != 0 or "usage" not in out.lower() and name not in out or err:
        faults.append("%s --help: exit %d, output %r, errors %r" % (name, rc, out[:80], err))
    if calls:
        faults.append("%s --help ran %s" % (name, calls.strip()))
    if any(line.startswith("set -") for line in out.splitlines()):
        faults.append("%s --help shows a line of the script itself: %r" % (name, out))
    rc, out, err, calls = run([path, "--frobnicate"])
    if rc != 2 or len(err.splitlines()) != 1 or "--frobnicate" not in err or calls:
        faults.append("%s --frobnicate: exit %d, errors %r, ran %r" % (name, rc, err, calls))

for args, needle in ((["test", "-R"], "-R needs a pattern"),
                     (["demo", "--out"], "--out needs a value"),
                     (["demo", "--picture"], "--picture needs a value"),
                     (["bench", "--json"], "--json needs a file name"),
                     (["screenshot-window", "--build-dir"], "--build-dir needs a value"),
                     (["configure-win"], "usage: scripts/configure-win BUILD-DIR"),
                     (["wine-run", "prefix-only"], "usage: scripts/wine-run PREFIX PROGRAM"),
                     (["wine-run", "--display", "prefix-only"],
                      "usage: scripts/wine-run --display PREFIX COMMAND"),
                     (["wine-run", "--stop"], "usage: scripts/wine-run --stop PREFIX"),
                     (["wine-run", "--prepare", "a", "b"], "usage: scripts/wine-run --prepare PREFIX")):
    rc, out, err, calls = run([os.path.join(root, "scripts", args[0])] + args[1:])
    if rc != 2 or len(err.splitlines()) != 1 or needle not in err or calls:
        faults.append("%s: exit %d, errors %r (expected one line with %r), ran %r"
                      % (" ".join(args), rc, err, needle, calls))

# A wineboot that fails: the prefix is not marked ready, the failure is named, and the program
# is not started.
prefix = os.path.join(work, "prefix")
rc, out, err, calls = run([os.path.join(root, "scripts", "wine-run"), prefix, "cmd", "/c", "exit"])
if rc == 0 or os.path.exists(os.path.join(prefix, ".quelltap-ready")):
    faults.append("wine-run marked the prefix ready after wineboot failed (exit %d)" % rc)
if "wineboot -i failed" not in err:
    faults.append("wine-run did not say that wineboot failed: %r" % err)
if "wine cmd" in calls:
    faults.append("wine-run started the program without a prefix")

# A relative prefix is taken from the current folder.
rc, out, err, calls = run([os.path.join(root, "scripts", "wine-run"), "rel-prefix", "cmd"], cwd=work)
if "wineboot -i failed making the Wine prefix %s" % os.path.join(work, "rel-prefix") not in err:
    faults.append("wine-run did not take a relative prefix from the current folder: %r" % err)

# Without a display, wine-run runs itself on a virtual one.
bare = {k: v for k, v in env.items() if k != "DISPLAY"}
rc, out, err, calls = run([os.path.join(root, "scripts", "wine-run"), prefix, "cmd"], environment=bare)
if not calls.startswith("xvfb-run -a ") or "wine-run %s cmd" % prefix not in calls:
    faults.append("wine-run without a display did not start xvfb-run for itself: %r" % calls)

# In a terminal the program gets none: no standard input from it, its output through pipes (Wine
# would take a terminal for the program's console), and its exit status passed on.
import pty
ready = os.path.join(work, "ready-prefix")
os.makedirs(ready)
open(os.path.join(ready, ".quelltap-ready"), "w").close()
if os.path.exists(called):
    os.remove(called)
master, slave = pty.openpty()
p = subprocess.run([os.path.join(root, "scripts", "wine-run"), ready, "prog.exe"], env=env,
                   stdin=slave, stdout=slave, stderr=slave, timeout=60)
os.close(slave)
os.close(master)
calls = open(called).read() if os.path.exists(called) else ""
if "wine prog.exe tty=nnn" not in calls or p.returncode != 1:
    faults.append("wine-run in a terminal: exit %d, calls %r (expected the program without a "
                  "terminal, and its exit status)" % (p.returncode, calls))

wine_run = os.path.join(root, "scripts", "wine-run")

# --prepare: a ready prefix is left as it is, without a word; one that is not is made on a
# display of its own, after one line that says so; a failure is named, and passed on.
rc, out, err, calls = run([wine_run, "--prepare", ready])
if rc != 0 or out or err or calls:
    faults.append("--prepare of a ready prefix: exit %d, output %r, errors %r, ran %r"
                  % (rc, out, err, calls))
fresh = os.path.join(work, "fresh-prefix")
rc, out, err, calls = run([wine_run, "--prepare", fresh])
if (rc == 0 or out.strip() != "== Making the Wine prefix (the first run only; it takes a minute "
        "or two)" or "wineboot -i failed making the Wine prefix %s" % fresh not in err
        or not calls.startswith("xvfb-run -a ")
        or os.path.exists(os.path.join(fresh, ".quelltap-ready"))):
    faults.append("--prepare with a failing wineboot: exit %d, output %r, errors %r, ran %r"
                  % (rc, out, err, calls))

# --display: the command runs on a display of its own, with its output and status; the X
# server's farewell is not shown; Wine's sessions in the prefix and in each copy of its pool are
# waited for after the command, not before; and Wine is asked with no TMPDIR.
shown = os.path.join(work, "shown-prefix")
for d in (shown, shown + "-pool/1", shown + "-pool/2"):
    os.makedirs(d)
command = ('echo "command display=$DISPLAY inner=${QUELLTAP_WINE_RUN_DISPLAY-none}" >>"%s"; '
           'echo out; echo err >&2; exit 3' % called)
rc, out, err, calls = run([wine_run, "--display", shown, "sh", "-c", command],
                          environment=dict(env, TMPDIR=work))
lines = calls.splitlines()
expected = ["command display=:98 inner=none"] + [
    "wineserver -w in %s tmpdir=none" % p for p in (shown, shown + "-pool/1", shown + "-pool/2")]
if rc != 3 or out != "out\n" or err != "err\n" or lines[1:] != expected \
        or not lines[0].startswith("xvfb-run -a "):
    faults.append("--display: exit %d, output %r, errors %r, calls %r (expected exit 3, the "
                  "command's output, and the sessions waited for after it)" % (rc, out, err, lines))

# --stop: each session is ended and waited for.
rc, out, err, calls = run([wine_run, "--stop", shown])
expected = []
for p in (shown, shown + "-pool/1", shown + "-pool/2"):
    expected += ["wineserver -k in %s tmpdir=none" % p, "wineserver -w in %s tmpdir=none" % p]
if rc != 0 or calls.splitlines() != expected:
    faults.append("--stop: exit %d, calls %r, expected %r" % (rc, calls.splitlines(), expected))

# A program on a display of its own runs in the slot of the pool that ctest gave it, and its
# session there, not the prefix's, is waited for before the display goes; Wine has no TMPDIR.
os.makedirs(shown + "-pool/1", exist_ok=True)
open(os.path.join(shown, ".quelltap-ready"), "w").close()
with open(os.path.join(shown + "-pool/1", ".quelltap-ready"), "w") as f:
    f.write(subprocess.run(["stat", "-c", "%Y", os.path.join(shown, ".quelltap-ready")],
                           capture_output=True, text=True).stdout)
slotted = dict(bare, CTEST_RESOURCE_GROUP_0_WINEPREFIX="id:1,slots:1", TMPDIR=work)
rc, out, err, calls = run([wine_run, shown, "prog.exe"], environment=slotted)
lines = calls.splitlines()
if rc != 1 or lines[1:] != ["wine prog.exe tty=nnn tmpdir=none",
                            "wineserver -w in %s-pool/1 tmpdir=none" % shown] \
        or not lines[0].startswith("xvfb-run -a "):
    faults.append("a program in a slot without a display: exit %d, calls %r" % (rc, lines))

shutil.rmtree(work, ignore_errors=True)
for f in faults:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if faults else 0)
