#!/usr/bin/env python3
"""An ssh that counts what is typed into it, for ssh_probe --typed-log: linked as "ssh" into a
folder first on PATH, it runs the real ssh (QORVA_REAL_SSH, else /usr/bin/ssh) on a terminal of
its own, relays both ways, and appends every byte read from its own terminal to the file
QORVA_TYPED_LOG names."""
import os
import pty
import sys

log = open(os.environ["QORVA_TYPED_LOG"], "ab", buffering=0)


def typed(fd):
    data = os.read(fd, 65536)
    log.write(data)
    return data


status = pty.spawn([os.environ.get("QORVA_REAL_SSH", "/usr/bin/ssh")] + sys.argv[1:], stdin_read=typed)
sys.exit(os.waitstatus_to_exitcode(status))
