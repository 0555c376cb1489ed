#!/usr/bin/env python3
"""The growth of python3's peak resident set (KiB) while json.load reads the file FILE, as a
reply reader would: the peak is reset after start-up, whose own peak would hide a small
document's growth.

    json_load_growth.py FILE
"""

import json
import sys


def status(name):
    for line in open("/proc/self/status"):
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


def main():
    base = status("VmRSS")
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    with open(sys.argv[1]) as source:
        json.load(source)
    print(status("VmHWM") - base)


if __name__ == "__main__":
    main()
