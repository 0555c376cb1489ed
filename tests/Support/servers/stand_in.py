"""What the stateful service stand-ins (ostiv_service.py, upload_service.py) share: their
common arguments and scenario file, and the listening loop that serves each connection on a
thread of its own over HTTP/1.1 (TLS when --cert is given)."""

import ipaddress
import json
import os
import sys
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import http_server  # noqa: E402
import peer_tls  # noqa: E402


def is_loopback(host):
    """localhost, ::1 or an address of 127.0.0.0/8 (a second loopback address stands for
    another host)."""
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def parse_arguments(parser):
    """Adds --host, --scenario, --record and the TLS arguments; returns (args, scenario)."""
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--scenario", help="JSON file of the scenario")
    parser.add_argument("--record", help="directory receiving the requests")
    peer_tls.add_arguments(parser)
    args = parser.parse_args()
    if not is_loopback(args.host):
        parser.error("test peers listen on the loopback only")
    if args.record:
        os.makedirs(args.record, exist_ok=True)
    scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as source:
            scenario = json.load(source)
    return args, scenario


def read_request(conn):
    """(head, method, target, version, headers, body) of the next request, after the interim
    "100 Continue" when the request expects one; None when the client closed first."""
    while b"\r\n\r\n" not in conn.buffer:
        if not conn.fill():
            return None
    end = conn.buffer.index(b"\r\n\r\n") + 4
    head, conn.buffer = conn.buffer[:end], conn.buffer[end:]
    method, target, version, headers = http_server.parse_head(head)
    if (http_server.header_value(headers, "expect") or "").lower() == "100-continue":
        conn.send(b"HTTP/1.1 100 Continue\r\n\r\n")
    return head, method, target, version, headers, _read_body(conn, headers)


def _read_body(conn, headers):
    """The body; a Content-Length body is gathered in pieces, not by growing one buffer, so a
    10 MiB fragment costs one copy."""
    length = http_server.header_value(headers, "content-length")
    if length is None:
        return http_server.read_body(conn, headers)
    length = int(length)
    parts = [conn.buffer[:length]]
    have = len(parts[0])
    conn.buffer = conn.buffer[length:]
    while have < length:
        data = conn.sock.recv(min(1 << 20, length - have))
        if not data:
            raise http_server.ClientGone()
        parts.append(data)
        have += len(data)
    return b"".join(parts)


def _serve(sock, number, context, serve_requests, name):
    facts = {}
    try:
        if context is not None:
            sock = peer_tls.handshake(context, sock, facts)
        conn = http_server.Connection(sock, number, facts)
        if serve_requests(conn) == "reset":
            http_server.reset(conn)
        else:
            http_server.close_orderly(conn, context is not None)
    except Exception as error:  # a client gone mid-request or a refused handshake
        print("%s: connection %d: %s" % (name, number, error), file=sys.stderr)
        try:
            sock.close()
        except OSError:
            pass


def run(args, parser, serve_requests, name, on_port=None):
    """Listens, tells on_port and prints the port, then serves every connection with
    serve_requests(conn), which returns "reset" to end it with a reset."""
    context = peer_tls.make_context(args, parser)
    peer_tls.exit_with_parent()
    server = peer_tls.listen(args.host)
    port = server.getsockname()[1]
    if on_port:
        on_port(port)
    print(port, flush=True)
    count = 0
    while True:
        sock, _ = server.accept()
        count += 1
        threading.Thread(target=_serve, args=(sock, count, context, serve_requests, name), daemon=True).start()
