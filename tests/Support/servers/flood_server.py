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
  body        "pattern" (the default), "json": a JSON document of single digits
              ({"values": [0,0,...]}), "objects": one of empty objects ({"children":
              [{},{},...]}), or "xml": a SOAP envelope of empty elements: the dearest texts
              to parse, body_bytes long
  encoding    "gzip": the body is a JSON text of body_bytes (random letters between runs of
              one letter, so that it compresses some 30 times) sent gzip-compressed, framed by
              its length, with Content-Encoding: gzip
  header_flood  "line": one header line of header_bytes; "lines": header lines without end
  trickle     "body": the head at once, then the body a byte every trickle_ms; "headers": the
              status line, then a header line every trickle_ms without end
A finite body keeps the connection for the next request unless framed by the close.
"""

import argparse
import gzip
import json
import os
import random
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import http_server  # noqa: E402
import stand_in  # noqa: E402

PIECE = 65536
_lock = threading.Lock()
_state = {"requests": 0}


def pattern_piece():
    line = b"<p>a page the client did not ask to read whole</p>\n"
    return (line * (PIECE // len(line) + 1))[:PIECE]


def json_piece():
    return b"0," * (PIECE // 2)


def gzip_json(size):
    draw = random.Random(7)
    parts, total = [b'{"values": ["'], 0
    while total < size:
        part = b"%016x" % draw.getrandbits(64) + b"x" * 400
        parts.append(part)
        total += len(part)
    parts.append(b'"]}')
    return gzip.compress(b"".join(parts), compresslevel=6, mtime=0)


def json_body(size):
    """A JSON document of exactly `size` bytes (at least 15) of single digits."""
    head, tail = b'{"values": [', b"0]}"
    count = max(0, size - len(head) - len(tail)) // 2
    body = head + b"0," * count + tail
    return body + b" " * (size - len(body))


def objects_body(size):
    """A JSON document of about `size` bytes of empty objects."""
    head, tail = b'{"children": [', b"{}]}"
    count = max(0, size - len(head) - len(tail)) // 3
    return head + b"{}," * count + tail


def xml_body(size):
    """A SOAP envelope of about `size` bytes of empty elements, the dearest text to parse."""
    head = b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
    tail = b"</s:Body></s:Envelope>"
    count = max(0, size - len(head) - len(tail)) // 4
    body = head + b"<a/>" * count + tail
    return body + b" " * max(0, size - len(body))


def send_body(conn, scenario):
    """Writes the body in its framing; returns False once the connection must end."""
    framing = scenario.get("framing", "length")
    endless = bool(scenario.get("endless", False))
    remaining = int(scenario.get("body_bytes", 0))
    if scenario.get("encoding") == "gzip":
        conn.send(scenario["_compressed"])
        return True
    if scenario.get("body") in ("json", "objects", "xml") and not endless:
        makers = {"json": json_body, "objects": objects_body, "xml": xml_body}
        data = makers[scenario["body"]](remaining)
        if framing == "chunked":
            for start in range(0, len(data), PIECE):
                piece = data[start:start + PIECE]
                conn.send(b"%x\r\n%s\r\n" % (len(piece), piece))
            conn.send(b"0\r\n\r\n")
        else:
            conn.send(data)
        return framing != "close"
    if scenario.get("trickle") == "body":
        for index in range(remaining):
            conn.send(b"x")
            time.sleep(int(scenario.get("trickle_ms", 20)) / 1000.0)
        return True
    piece = json_piece() if scenario.get("body") == "json" else pattern_piece()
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
        try:
            if send_flooded_head(conn, scenario, head):
                return "close"
        except (OSError, ValueError):
            return "reset"
        if scenario.get("encoding") == "gzip":
            head += "Content-Encoding: gzip\r\nContent-Length: %d\r\n" % len(scenario["_compressed"])
        elif framing == "chunked":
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


def send_flooded_head(conn, scenario, head):
    """Sends a head that floods or trickles, never ending; False when the scenario has none."""
    flood = scenario.get("header_flood")
    if scenario.get("trickle") == "headers":
        conn.send(head.encode("ascii"))
        number = 0
        while True:
            number += 1
            conn.send(b"X-Line-%d: slow\r\n" % number)
            time.sleep(int(scenario.get("trickle_ms", 20)) / 1000.0)
    if flood == "line":
        conn.send(head.encode("ascii") + b"X-Long: " + b"a" * int(scenario.get("header_bytes", 0)) + b"\r\n\r\n")
        return True
    if flood == "lines":
        conn.send(head.encode("ascii"))
        line = b"X-Flood: " + b"a" * 1000 + b"\r\n"
        while True:
            conn.send(line * 64)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    args, scenario = stand_in.parse_arguments(parser)
    if scenario.get("encoding") == "gzip":
        scenario["_compressed"] = gzip_json(int(scenario.get("body_bytes", 0)))
    stand_in.run(args, parser, lambda conn: serve_requests(conn, args, scenario), "flood_server")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
