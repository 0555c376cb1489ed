#!/usr/bin/env python3
"""A bench against a loopback peer started for its run:

    bench/with_peer.py PEER... -- BENCH...

Starts PEER, reads the port it prints as its first line, runs BENCH with each "{port}" in its
words replaced by that port, then ends the peer and exits with the bench's status (1 when the
peer printed no port). The peer ends with this driver however it ends, a kill included.
"""
import ctypes
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def end_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def main():
    words = sys.argv[1:]
    if "--" not in words or words.index("--") == 0 or words.index("--") == len(words) - 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    split = words.index("--")
    peer_words, bench_words = words[:split], words[split + 1:]
    # A stop asked of the driver (a test's time-out) ends the bench and the peer alike.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    peer = subprocess.Popen(peer_words, stdout=subprocess.PIPE, text=True, preexec_fn=end_with_parent)
    try:
        line = peer.stdout.readline().strip()
        if not line.isdigit():
            print("with_peer: the peer %s printed no port (%r)" % (peer_words, line), file=sys.stderr)
            return 1
        bench = subprocess.Popen([word.replace("{port}", line) for word in bench_words], preexec_fn=end_with_parent)
        try:
            code = bench.wait()
            return code if code >= 0 else 128 - code
        finally:
            if bench.poll() is None:
                bench.terminate()
                bench.wait()
    finally:
        peer.terminate()
        peer.wait()


if __name__ == "__main__":
    sys.exit(main())
