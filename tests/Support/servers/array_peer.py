"""What the stand-in arrays share: request recording as http_server.py does, the problems
file, replies, and the accept loop over TLS (one thread a connection)."""

import argparse
import http.server
import json
import os
import random
import socket
import ssl
import threading
import zlib

import peer_tls

_lock = threading.Lock()
_counts = {"requests": 0, "connections": 0}


def bomb(shape):
    """A gzip stream that inflates far past its size, for the reader's limit to stop long before
    its missing trailer. shape: megabytes of blocks of blanks after "{", or {"megabytes": M,
    "head": text, "unit": text} with blocks of the unit repeated after the head, each "{random}"
    in a copy of the unit becoming 8 random hexadecimal digits (random ids lower the ratio to
    what real pages reach). Each 1 MiB block is compressed once and repeated: a full flush makes
    it independent of the ones before."""
    if not isinstance(shape, dict):
        shape = {"megabytes": shape}
    head, unit = shape.get("head", "{"), shape.get("unit", " ")
    draw = random.Random(7)
    copies = max(1, (1 << 20) // len(unit))
    text = "".join(unit.replace("{random}", "%08x" % draw.getrandbits(32)) for _ in range(copies))
    stream = zlib.compressobj(9, zlib.DEFLATED, 31)
    start = stream.compress(head.encode()) + stream.flush(zlib.Z_FULL_FLUSH)
    block = stream.compress(text.encode()) + stream.flush(zlib.Z_FULL_FLUSH)
    return start + block * max(1, int(float(shape["megabytes"]) * (1 << 20) / len(block)))


class Drop(Exception):
    """Ends the connection without a reply."""


# Past this many items a list's reply sends its headers before its body is made.
LARGE_LIST = 10000
LARGE_PIECE = 1 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    """A request handler that records each request and can note problems."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def problem(self, text):
        line = json.dumps({"request": self.number, "target": self.path, "problem": text})
        with _lock:
            with open(os.path.join(self.server.record, "problems.jsonl"), "a") as out:
                out.write(line + "\n")

    def record(self):
        with _lock:
            _counts["requests"] += 1
            self.number = _counts["requests"]
        headers = [[name, value] for name, value in self.headers.items()]
        entry = {"request": self.number, "connection": self.server.connection, "method": self.command,
                 "target": self.path, "version": self.request_version, "headers": headers,
                 "file": "request-%d.bin" % self.number}
        raw = ("%s\r\n" % self.requestline + "".join("%s: %s\r\n" % tuple(pair) for pair in headers) +
               "\r\n").encode("latin-1")
        with _lock:
            with open(os.path.join(self.server.record, entry["file"]), "wb") as out:
                out.write(raw)
            with open(os.path.join(self.server.record, "requests.jsonl"), "a") as out:
                out.write(json.dumps(entry) + "\n")

    def reply(self, status, body, content_type="application/json", headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def reply_as_made(self, status, pieces, content_type="application/json", headers=(), wbits=None):
        """The status and headers at once, then the body's pieces (texts) in chunks as they are
        made, compressed on the way with those zlib window bits when given: a large body takes
        its time to make on a loaded machine, and a reply begun is one the client awaits."""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()
        encoder = zlib.compressobj(6, zlib.DEFLATED, wbits) if wbits is not None else None
        held = []
        size = 0
        for piece in pieces:
            data = piece.encode("utf-8")
            data = encoder.compress(data) if encoder else data
            held.append(data)
            size += len(data)
            if size >= LARGE_PIECE:
                self.send_chunk(b"".join(held))
                held, size = [], 0
        if encoder:
            held.append(encoder.flush())
        self.send_chunk(b"".join(held))
        self.wfile.write(b"0\r\n\r\n")

    def send_chunk(self, data):
        if data:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    def drop(self):
        self.close_connection = True
        raise Drop()


class ConnectionServer:
    """What a handler needs of its server, one per connection."""

    def __init__(self, scenario, record, port, connection):
        self.scenario = scenario
        self.record = record
        self.port = port
        self.connection = connection


# The host of the addresses the peer writes about itself, as an address writes it.
origin_host = "127.0.0.1"


def _serve(handler, sock, context, scenario, record, port, number):
    try:
        tls = peer_tls.handshake(context, sock, {})
    except (OSError, ssl.SSLError, ValueError):
        sock.close()
        return
    try:
        handler(tls, ("127.0.0.1", 0), ConnectionServer(scenario, record, port, number))
    except (Drop, OSError, ssl.SSLError, ValueError):
        pass
    try:
        tls.close()
    except OSError:
        pass


def _accept(server, handler, context, scenario, record, port):
    while True:
        sock, _ = server.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with _lock:
            _counts["connections"] += 1
            number = _counts["connections"]
        threading.Thread(target=_serve, args=(handler, sock, context, scenario, record, port, number),
                         daemon=True).start()


def note_problem(record, text):
    with _lock:
        with open(os.path.join(record, "problems.jsonl"), "a") as out:
            out.write(json.dumps({"problem": text}) + "\n")


def run(description, handler, forbidden_listener=None):
    """Parses the common arguments, prints the port and serves until the parent is gone.
    forbidden_listener: an address that listens on the same port and notes every connection
    made to it as a problem."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", help="JSON file of the scenario")
    parser.add_argument("--record", required=True, help="directory receiving the requests")
    parser.add_argument("--host", default="127.0.0.1", help="127.0.0.1 (default) or ::1")
    peer_tls.add_arguments(parser)
    args = parser.parse_args()
    if args.host not in ("127.0.0.1", "::1"):
        parser.error("loopback only: 127.0.0.1 or ::1")
    global origin_host
    origin_host = "[::1]" if args.host == "::1" else args.host
    if not args.cert or not args.key:
        parser.error("the array speaks HTTPS only: --cert and --key")
    scenario = {}
    if args.scenario:
        with open(args.scenario, "rb") as source:
            scenario = json.load(source)
    os.makedirs(args.record, exist_ok=True)
    open(os.path.join(args.record, "problems.jsonl"), "a").close()
    context = peer_tls.make_context(args, parser)
    peer_tls.exit_with_parent()
    server = peer_tls.listen(args.host)
    port = server.getsockname()[1]
    if forbidden_listener:
        other = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        other.bind((forbidden_listener, port))
        other.listen(16)

        def refuse():
            while True:
                sock, _ = other.accept()
                note_problem(args.record, "connection to %s" % forbidden_listener)
                sock.close()

        threading.Thread(target=refuse, daemon=True).start()
    print(port, flush=True)
    _accept(server, handler, context, scenario, args.record, port)
