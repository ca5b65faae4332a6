#!/usr/bin/env python3
"""The commands in scripts/ as a person meets them: each answers --help without doing anything
else, refuses an unknown option and an option without its value with one line and exit status
2; and scripts/wine-run marks a Wine prefix ready only when making it worked."""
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
for tool in ("cmake", "ninja", "apt-get", "sudo", "dpkg", "wine", "wineboot", "wineserver",
             "xvfb-run", "makensis"):
    with open(os.path.join(stubs, tool), "w") as f:
        f.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (tool, called))
    os.chmod(os.path.join(stubs, tool), 0o755)
# The stub of wine also notes which of its standard streams are terminals.
with open(os.path.join(stubs, "wine"), "w") as f:
    f.write('#!/bin/sh\ntty=\nfor fd in 0 1 2; do\n'
            '  if [ -t $fd ]; then tty=${tty}y; else tty=${tty}n; fi\ndone\n'
            'echo "wine $* tty=$tty" >>"%s"\nexit 1\n' % called)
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
                     (["wine-run", "prefix-only"], "usage: scripts/wine-run PREFIX PROGRAM")):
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

shutil.rmtree(work, ignore_errors=True)
for f in faults:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if faults else 0)
