#!/usr/bin/env python3
"""Loopback server answering every request with one status and a large or endless body.

Prints the chosen port as the first line of standard output. HTTP/1.1 (TLS when --cert is
given) through stand_in.py; every connection on a thread of its own. Each request is read whole,
recorded (--record DIR) as one JSON line of requests.jsonl (request, connection, method, target,
sni), then answered.

Scenario (--scenario FILE, JSON object):
  status      the status of every reply (default 500)
  body_bytes  the body's length (default 0); the body is a repeated text pattern
  endless     true: the body never ends; the server writes until the client goes
  framing     "length" (Content-Length, the default), "chunked" (chunks of 64 KiB)
              or "close" (the body runs to the connection's close)
A finite body keeps the connection for the next request unless framed by the close.
"""

import argparse
import json
import os
import sys
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import http_server  # noqa: E402
import stand_in  # noqa: E402

PIECE = 65536
_lock = threading.Lock()
_state = {"requests": 0}


def pattern_piece():
    line = b"<p>a page the client did not ask to read whole</p>\n"
    return (line * (PIECE // len(line) + 1))[:PIECE]


def send_body(conn, scenario):
    """Writes the body in its framing; returns False once the connection must end."""
    framing = scenario.get("framing", "length")
    endless = bool(scenario.get("endless", False))
    remaining = int(scenario.get("body_bytes", 0))
    piece = pattern_piece()
    while endless or remaining > 0:
        data = piece if endless else piece[:min(PIECE, remaining)]
        remaining -= len(data)
        conn.send(b"%x\r\n%s\r\n" % (len(data), data) if framing == "chunked" else data)
    if framing == "chunked":
        conn.send(b"0\r\n\r\n")
    return framing != "close"


def serve_requests(conn, args, scenario):
    while True:
        request = stand_in.read_request(conn)
        if request is None:
            return "close"
        _, method, target, _, _, _ = request
        with _lock:
            _state["requests"] += 1
            entry = {"request": _state["requests"], "connection": conn.number, "method": method,
                     "target": target, "sni": conn.facts.get("sni")}
            if args.record:
                with open(os.path.join(args.record, "requests.jsonl"), "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
        status = int(scenario.get("status", 500))
        framing = scenario.get("framing", "length")
        head = "HTTP/1.1 %d Status\r\nContent-Type: text/html\r\n" % status
        if framing == "chunked":
            head += "Transfer-Encoding: chunked\r\n"
        elif framing == "close":
            head += "Connection: close\r\n"
        elif not scenario.get("endless"):
            head += "Content-Length: %d\r\n" % int(scenario.get("body_bytes", 0))
        else:
            head += "Content-Length: %d\r\n" % (1 << 50)
        try:
            conn.send((head + "\r\n").encode("ascii"))
            if not send_body(conn, scenario):
                return "close"
        except (OSError, ValueError):
            return "reset"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    args, scenario = stand_in.parse_arguments(parser)
    stand_in.run(args, parser, lambda conn: serve_requests(conn, args, scenario), "flood_server")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
