#!/usr/bin/env python3
"""What scripts/run and scripts/test install, read from scripts/install-deps --dry-run.

usage: install_lists.py SOURCE_TREE

scripts/run may be run on a production host that the collector is about to measure: it must
install only what building and running the collector needs, never a server, a test or benchmark
library, or a locale. Exit status 0 when every check held; each failed check on standard error."""

import re
import subprocess
import sys

# Never installed for the collector alone: what only the tests and benchmarks use.
TEST_ONLY = ["openssh-server", "sudo", "locales", "libgtest-dev", "libgmock-dev", "googletest",
             "libbenchmark-dev", "ccache", "sysstat", "curl", "libxml2-utils",
             # The login shells the ssh tests start sessions under.
             "ksh", "mksh", "tcsh", "zsh"]
# What the build and the collector's own local commands need.
RUN_NEEDS = ["g++", "cmake", "ninja-build", "pkg-config", "libssl-dev", "zlib1g-dev",
             "libminizip-dev", "python3", "openssl", "openssh-client", "procps", "ethtool",
             "net-tools", "pciutils", "dmidecode"]


def listing(source, use):
    out = subprocess.run([source + "/scripts/install-deps", "--for", use, "--dry-run"],
                         check=True, capture_output=True, text=True).stdout
    packages, locales = [], []
    for line in out.splitlines():
        kind, _, name = line.partition(" ")
        {"package": packages, "locale": locales}[kind].append(name)
    return packages, locales


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = sys.argv[1]
    run_packages, run_locales = listing(source, "run")
    test_packages, test_locales = listing(source, "test")
    failures = []

    def check(held, what):
        if not held:
            failures.append(what)

    for name in run_packages:
        check(name not in TEST_ONLY, "scripts/run would install the test-only package %s" % name)
        check(not name.endswith("-server"), "scripts/run would install a server: %s" % name)
        check(not re.search(r"gtest|gmock|benchmark", name), "scripts/run would install %s" % name)
    check(not run_locales, "scripts/run would generate locales: %s" % run_locales)
    for name in RUN_NEEDS:
        check(name in run_packages, "scripts/run would not install %s, which the collector needs" % name)
    for name in run_packages + TEST_ONLY:
        check(name in test_packages, "scripts/test would not install %s" % name)
    check("de_DE.UTF-8" in test_locales, "scripts/test would not generate de_DE.UTF-8")

    for script_name in ("run", "test"):
        with open("%s/scripts/%s" % (source, script_name)) as script:
            calls = re.findall(r"^[^#\n]*scripts/install-deps\"?([^\n]*)", script.read(), re.M)
        check(calls and all("--for " + script_name in call for call in calls),
              "scripts/%s does not call install-deps --for %s: %s" % (script_name, script_name, calls))

    for failure in failures:
        sys.stderr.write("install lists: %s\n" % failure)
    sys.exit(1 if failures else 0)


main()
