"""What the outside readers of the collector's files share: failing with a reason, the openssl
command, the size of an RSA key and header lines."""

import re
import subprocess
import sys


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def openssl(args, data):
    run = subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        fail("openssl %s failed: %s" % (" ".join(args), run.stderr.decode(errors="replace")))
    return run.stdout


def modulus_bytes(key_path):
    text = openssl(["pkey", "-in", key_path, "-noout", "-text"], b"").decode()
    match = re.search(r"\((\d+) bit", text)
    if not match:
        fail("cannot read the key size")
    return (int(match.group(1)) + 7) // 8


def take_line(data, pos):
    end = data.find(b"\n", pos)
    if end < 0:
        fail("header line without a line feed")
    line = data[pos:end + 1]
    try:
        line.decode("ascii")
    except UnicodeDecodeError:
        fail("header line is not ASCII: %r" % line)
    if b"\r" in line:
        fail("header line holds a carriage return: %r" % line)
    return line, end + 1
