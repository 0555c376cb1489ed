#!/usr/bin/env python3
"""A new user's first run: scripts/run of a fresh clone, with no meta file, on a terminal.

usage: first_run.py SOURCE_TREE WORK_FOLDER

Clones the committed tree into WORK_FOLDER/clone (a local clone, nothing fetched), runs its
scripts/run in WORK_FOLDER/run on a pseudo-terminal and waits for the licence prompt: on the way
the script must say that the first build takes a while, show the build's progress lines and name
the local meta file it made. Answers no (status 1) and removes WORK_FOLDER. Exit status 0 when
every check held; the reason on standard error otherwise."""

import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import time

BUILD_PATIENCE = 3600
PROMPT = "(yes/no):"


def fail(reason, shown=""):
    sys.stderr.write("first run: %s\n--- terminal ---\n%s\n" % (reason, shown[-4000:]))
    sys.exit(1)


def read_until(fd, pid, shown, text, patience):
    end = time.monotonic() + patience
    while text not in shown:
        left = end - time.monotonic()
        if left <= 0:
            fail("no %r within %d s" % (text, patience), shown)
        ready, _, _ = select.select([fd], [], [], min(left, 5))
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            fail("the run ended before %r" % text, shown)
        shown += chunk.decode(errors="replace").replace("\r\n", "\n")
    return shown


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    source, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        run(source, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(source, work):
    clone = os.path.join(work, "clone")
    folder = os.path.join(work, "run")
    os.makedirs(folder)
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", source, clone], check=True)
    # The collector must speak English. An English or C locale of the run is kept as it is: ccache
    # hashes LANG, so the clone's compiles then find what this tree's own build compiled.
    language = os.environ.get("LANG", "")
    if not (language == "C" or language.startswith(("C.", "en_", "POSIX"))):
        language = "en_US.UTF-8"
    environment = dict(os.environ, LANG=language, QORVA_BUILD_JOBS=os.environ.get("QORVA_BUILD_JOBS", "3"))
    if shutil.which("ccache"):
        # Repeated CI runs compile the same sources under a new folder each time.
        environment.update(CMAKE_CXX_COMPILER_LAUNCHER="ccache", CMAKE_C_COMPILER_LAUNCHER="ccache",
                           CCACHE_BASEDIR=clone, CCACHE_NOHASHDIR="1")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(os.path.join(clone, "scripts", "run"), [os.path.join(clone, "scripts", "run")], environment)
    shown = ""
    try:
        shown = read_until(fd, pid, shown, PROMPT, BUILD_PATIENCE)
        os.write(fd, b"no\n")
        _, status = os.waitpid(pid, 0)
        pid = 0
    finally:
        if pid:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
        fail("the run ended with %r, not status 1" % status, shown)
    if "the first build takes several minutes" not in shown:
        fail("the first build was not announced", shown)
    if not re.search(r"\[\d+/\d+\] ", shown):
        fail("the build showed no progress lines", shown)
    meta = os.path.join(clone, "build", "local-meta", "meta.xml")
    if "using %s (self-signed, no web service)." % meta not in shown:
        fail("the local meta file was not named", shown)
    mode = stat.S_IMODE(os.stat(meta).st_mode)
    if mode & 0o077:
        fail("the local meta file is readable by others (mode %o)" % mode, shown)
    if "By typing yes below, you acknowledge" not in shown:
        fail("the licence prompt was not shown", shown)
    # The collector's own build needs no test or benchmark package.
    with open(os.path.join(clone, "build", "CMakeCache.txt")) as cache:
        settings = cache.read()
    for option in ("QORVA_TESTS", "QORVA_BENCH"):
        if "\n%s:BOOL=OFF\n" % option not in settings:
            fail("scripts/run configured the build with %s on" % option, shown)


main()
