#!/usr/bin/env python3
"""scripts/leftovers counts only what its own run made.

usage: leftovers.py SOURCE_TREE WORK_FOLDER

Runs scripts/leftovers over small commands in place of the tests, from a tree of its own (a copy
of the script and an empty build folder): one in WORK_FOLDER, one under /tmp in a folder whose
name holds a blank, as a fresh clone there is. Each command goes into the build folder by its path
and finds the script there, as ctest does. While one runs, another program makes an ostiv.* file
in the machine's /tmp (as another clone's suite or a collector would), and may start a process
that names the build tree without being the run's (a collector of another user's). The run's own
ostiv.* file and a process it left, detached, are counted; the file goes with the run; the other
program's file and process are not counted and stay as they were. Exit status 0 when every check
held; each failed check on standard error."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Only a bound on a run that hangs: each command ends as soon as the test lets it.
PATIENCE = 120
PR_SET_CHILD_SUBREAPER = 36
LEFT_FILE = "ostiv.err.7.0123456789abcdef.4026531836"

# The run's command, in the build tree. Its words: the run's tree, its "running" and "go" files,
# the file it leaves in its /tmp, where it writes the id of a process it leaves (empty: none), its
# status. It goes to the build folder by its path as ctest does, says it runs, then waits for the
# test's word, so that the other program acts while the run is under way. The process it leaves
# detaches from it and names nothing of the tree.
COMMAND = ('cd "$1/build" && [ -f "$1/scripts/leftovers" ] || exit 9; '
           '[ -z "$4" ] || echo x > "/tmp/$4"; '
           '[ -z "$5" ] || ( (cd / && exec env -i sleep 600 </dev/null >/dev/null 2>&1) & echo $! > "$5" ); '
           'touch "$2"; while [ ! -e "$3" ]; do sleep 0.05; done; exit "$6"')

ROWS = [
    # name, where the tree is, what the command leaves in its /tmp, whether it leaves a process,
    # whether another program of the tree runs meanwhile, the command's own status, the run's status
    ("a run that leaves nothing", "work", "", False, False, 0, 0),
    ("a run that leaves a file", "work", LEFT_FILE, False, False, 0, 1),
    ("a failed run that leaves a file", "work", LEFT_FILE, False, False, 3, 3),
    ("a run that leaves a detached process", "work", "", True, False, 0, 1),
    ("a run beside another program of its build tree", "work", "", False, True, 0, 0),
    ("a tree under /tmp that leaves nothing", "tmp", "", False, True, 0, 0),
    ("a tree under /tmp that leaves a file", "tmp", LEFT_FILE, False, False, 0, 1),
]


def make_tree(tree, source):
    os.makedirs(os.path.join(tree, "scripts"))
    os.makedirs(os.path.join(tree, "build"))
    shutil.copy2(os.path.join(source, "scripts", "leftovers"), os.path.join(tree, "scripts", "leftovers"))


def wait_for(path, run):
    end = time.monotonic() + PATIENCE
    while not os.path.exists(path) and run.poll() is None and time.monotonic() < end:
        time.sleep(0.05)


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def end_left_process(pid_file, failures, name):
    """Ends the process a run left: once the run is over it is this test's child, handed on by the
    check's end, so its id stays its own until it is collected here."""
    try:
        with open(pid_file) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        failures.append("%s: the command did not name the process it left" % name)
        return None
    ours = parent_of(pid) == os.getpid()
    if not ours:
        failures.append("%s: the process the run left (%d) was not handed to the test" % (name, pid))
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if ours:
        os.waitpid(pid, 0)
    return pid


def check_row(row, number, trees, failures):
    name, where, own, leaves_process, sibling_runs, own_status, expected = row
    tree = trees[where]
    build = os.path.join(tree, "build")
    running, go = os.path.join(tree, "running.%d" % number), os.path.join(tree, "go.%d" % number)
    pid_file = os.path.join(tree, "left.%d" % number) if leaves_process else ""
    other = "/tmp/ostiv.err.%d.fedcba9876543210.%d" % (os.getpid(), number)
    sibling = None
    said = ""
    run = subprocess.Popen(
        [os.path.join(tree, "scripts", "leftovers"), "run", build, "--", "/bin/sh", "-c", COMMAND, "sh",
         tree, running, go, own, pid_file, str(own_status)],
        cwd=tree, env=dict(os.environ, PWD=tree), stderr=subprocess.PIPE, text=True)
    try:
        wait_for(running, run)
        with open(other, "w") as f:
            f.write("another run's\n")
        if sibling_runs:
            # Started from the build tree and named after its program, as a collector another user
            # runs from it; it waits for its input to end.
            sibling = subprocess.Popen(["/bin/sh", "-c", "read line", os.path.join(build, "brenvale")], cwd=build,
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(go, "w"):
            pass
        _, said = run.communicate(timeout=PATIENCE)
        if run.returncode != expected:
            failures.append("%s: status %d, not %d\n%s" % (name, run.returncode, expected, said))
        if other in said:
            failures.append("%s: another program's file was counted:\n%s" % (name, said))
        if own and ("/tmp/" + own) not in said:
            failures.append("%s: the run's own file was not named:\n%s" % (name, said))
        if not own and not leaves_process and said:
            failures.append("%s: said something of a run that left nothing:\n%s" % (name, said))
        if not os.path.exists(other):
            failures.append("%s: another program's file is gone" % name)
        if own and os.path.exists("/tmp/" + own):
            failures.append("%s: the run's own file is in the machine's /tmp" % name)
        if sibling is not None:
            if "/brenvale" in said:
                failures.append("%s: another program's process was counted:\n%s" % (name, said))
            if sibling.poll() is not None:
                failures.append("%s: another program's process ended with the run" % name)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        if sibling is not None:
            sibling.stdin.close()
            sibling.wait()
        if os.path.exists(other):
            os.unlink(other)
        if pid_file:
            left = end_left_process(pid_file, failures, name)
            if left is not None and "\n  %d sleep 600\n" % left not in "\n" + said:
                failures.append("%s: the process the run left was not named:\n%s" % (name, said))


def main():
    source, work = sys.argv[1], sys.argv[2]
    failures = []
    # What the checks' runs leave is handed here once they end, to be ended and collected.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.stderr.write("leftovers: cannot collect orphans: %s\n" % os.strerror(ctypes.get_errno()))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    # Trees of their own: the suite's other tests, which may run meanwhile, use the source tree.
    under_tmp = tempfile.mkdtemp(prefix="qorva leftovers check.", dir="/tmp")
    trees = {"work": os.path.join(work, "tree"), "tmp": os.path.join(under_tmp, "tree")}
    try:
        for tree in trees.values():
            make_tree(tree, source)
        for number, row in enumerate(ROWS):
            check_row(row, number, trees, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(under_tmp, ignore_errors=True)
    for failure in failures:
        sys.stderr.write("leftovers: %s\n" % failure)
    return 1 if failures else 0


sys.exit(main())
