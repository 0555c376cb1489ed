#!/usr/bin/env python3
"""scripts/leftovers counts only what its own run made.

usage: leftovers.py SOURCE_TREE WORK_FOLDER

Runs scripts/leftovers over small commands in place of the tests: while one runs, another
program makes an ostiv.* file in the machine's /tmp (as another clone's suite or a collector
would); the run's own ostiv.* file is counted and goes with the run, the other program's is not
counted and stays where it was. Exit status 0 when every check held; each failed check on
standard error."""

import os
import shutil
import subprocess
import sys
import time

# Only a bound on a run that hangs: each command ends as soon as the test lets it.
PATIENCE = 120


def main():
    source, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    # A copy of its own: the check counts the processes that name its tree, and the suite's other
    # tests, which may run meanwhile, name the source tree.
    os.makedirs(os.path.join(work, "scripts"))
    leftovers = os.path.join(work, "scripts", "leftovers")
    shutil.copy2(os.path.join(source, "scripts", "leftovers"), leftovers)
    failures = []
    # Each command says it runs, then waits for the test's word, so the other program's file is
    # made while the run is under way.
    rows = [
        # name, what the command leaves in its /tmp, its own status, the run's status
        ("a run that leaves nothing", "", 0, 0),
        ("a run that leaves a file", "ostiv.err.7.0123456789abcdef.4026531836", 0, 1),
        ("a failed run that leaves a file", "ostiv.err.7.0123456789abcdef.4026531836", 3, 3),
    ]
    for number, (name, own, own_status, expected) in enumerate(rows):
        running = os.path.join(work, "running.%d" % number)
        go = os.path.join(work, "go.%d" % number)
        other = "/tmp/ostiv.err.%d.fedcba9876543210.%d" % (os.getpid(), number)
        script = ('touch "$1"; [ -z "$3" ] || echo x > "/tmp/$3"; '
                  'while [ ! -e "$2" ]; do sleep 0.05; done; exit "$4"')
        run = subprocess.Popen(
            [leftovers, "run", work, "--",
             "/bin/sh", "-c", script, "sh", running, go, own, str(own_status)],
            stderr=subprocess.PIPE, text=True)
        try:
            end = time.monotonic() + PATIENCE
            while not os.path.exists(running) and run.poll() is None and time.monotonic() < end:
                time.sleep(0.05)
            with open(other, "w") as f:
                f.write("another run's\n")
            with open(go, "w"):
                pass
            _, said = run.communicate(timeout=PATIENCE)
            if run.returncode != expected:
                failures.append("%s: status %d, not %d\n%s" % (name, run.returncode, expected, said))
            if other in said:
                failures.append("%s: another program's file was counted:\n%s" % (name, said))
            if own and ("/tmp/" + own) not in said:
                failures.append("%s: the run's own file was not named:\n%s" % (name, said))
            if not own and said:
                failures.append("%s: said something of a run that left nothing:\n%s" % (name, said))
            if not os.path.exists(other):
                failures.append("%s: another program's file is gone" % name)
            if own and os.path.exists("/tmp/" + own):
                failures.append("%s: the run's own file is in the machine's /tmp" % name)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            if os.path.exists(other):
                os.unlink(other)
    shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        sys.stderr.write("leftovers: %s\n" % failure)
    return 1 if failures else 0


sys.exit(main())
