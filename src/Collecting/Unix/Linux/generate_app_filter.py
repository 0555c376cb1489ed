#!/usr/bin/env python3
"""Writes the stock-package table (LinuxAppFilter::Table) from its list, one name a line.

The lookup halves the table, so the list must be unique and in strictly ascending byte order;
a list out of order fails the build instead of silently missing names. The output is written
under a temporary name and renamed, so an interrupted build never leaves half a table.
"""
import os
import re
import sys

NAME = re.compile(r"^[A-Za-z0-9._+-]+$")


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        names = [line.rstrip(b"\r\n") for line in f]
    names = [n for n in names if n]
    for i, name in enumerate(names):
        if not NAME.match(name.decode("ascii", "replace")):
            sys.exit("%s:%d: not a package name: %r" % (source, i + 1, name))
        if i and names[i - 1] >= name:
            sys.exit("%s:%d: %r does not come after %r" % (source, i + 1, name, names[i - 1]))
    lines = [
        "// Generated from LinuxAppFilterTable.txt by generate_app_filter.py; do not edit.",
        '#include "Collecting/Unix/Linux/LinuxAppFilter.h"',
        "",
        "namespace Qorva {",
        "",
        "constinit StaticString const LinuxAppFilter::Table[%d] = {" % len(names),
    ]
    lines += ['    StaticString("%s"),' % n.decode("ascii") for n in names]
    lines += ["};", "", "} // namespace Qorva", ""]
    temporary = output + ".tmp"
    with open(temporary, "w") as f:
        f.write("\n".join(lines))
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
