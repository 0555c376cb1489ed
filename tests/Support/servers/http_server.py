#!/usr/bin/env python3
"""Scripted HTTP/1.1 test server on the loopback (plain, or TLS with --cert).

Prints the chosen port as the first line of standard output. Every request is
recorded, then answered with the next reply of the script, in arrival order
across all connections; connections stay open between requests (keep-alive)
unless a reply or the request says otherwise.

Recording (--record DIR): the bytes of request N exactly as received (header
block and body, the body as framed on the wire) go to DIR/request-N.bin; then one
JSON line is appended to DIR/requests.jsonl with request, connection, method,
target, version, headers ([name, value] pairs as sent), body_length (bytes of the
body on the wire), complete (false when the client stopped mid-request),
expect_continue, continue_sent, early_body_bytes (body bytes that arrived before
the interim reply was sent), sni, client_certificate and file. The line is
written before the reply goes out.

Script (--script FILE, JSON): a list of replies, or an object
{"responses": [...], "repeat_last": true}. Without a script every request gets
"200 OK" with an empty text/xml body. When the script has run out the
connection is closed without a reply (repeat_last: the last reply again).
A reply is an object:
  raw / raw_base64 / raw_file     the complete reply bytes, sent as they are; or
  status, reason, headers         composed: headers is a list of [name, value]
                                  pairs or an object (default: Content-Type
                                  text/xml; charset=utf-8);
  body / body_base64 / body_file  (body text is sent as UTF-8);
  content_length                  true (default): add Content-Length unless the
                                  headers have one or the reply is chunked;
                                  false: none; a number: that value;
  chunked                         true (one chunk) or a chunk size: chunked body
                                  and Transfer-Encoding: chunked;
  steps                           instead of all above: a list of actions
                                  {"send": text} {"send_base64": b64}
                                  {"pause": seconds} {"close": true} {"reset": true}
                                  {"close_notify": true} (TLS: the close
                                  notification alone, the TCP connection held
                                  open until the client closes it);
  continue                        "auto" (default): when the request carries
                                  "Expect: 100-continue", send
                                  "HTTP/1.1 100 Continue" CR LF CR LF, then read
                                  the body; a text: send that as the interim reply;
                                  false: reply at once without waiting for the body;
  continue_delay                  seconds to watch for a body sent too early
                                  before the interim reply (default 0.1);
  read_body                       false: reply without reading the request's body
                                  (a server refusing an upload early);
  delay                           seconds to wait before replying;
  interim                         text sent before the reply whatever the
                                  request said, e.g. an unasked-for
                                  "HTTP/1.1 100 Continue" CR LF CR LF;
  byte_per_write                  send the reply one byte per write;
  write_size                      send the reply in writes of this many bytes;
  write_pause                     seconds between those writes;
  no_reply                        send nothing and keep the connection until the
                                  client closes it;
  close                           close after the reply (orderly: FIN, or the
                                  TLS close notification);
  reset                           end the connection with a reset after the reply.
"""

import argparse
import base64
import http
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import peer_tls  # noqa: E402

DEFAULT_REPLY = {"status": 200, "body": ""}
MAX_HEADER_BLOCK = 1 << 20

_lock = threading.Lock()
_request_count = 0
_connection_count = 0


class ClientGone(Exception):
    pass


class Connection:
    def __init__(self, sock, number, facts):
        self.sock = sock
        self.number = number
        self.facts = facts
        self.buffer = b""

    def fill(self, timeout=None):
        """Reads more bytes into the buffer; False on end of stream or time-out."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(None)
        if not data:
            return False
        self.buffer += data
        return True

    def take(self, count):
        while len(self.buffer) < count:
            if not self.fill():
                raise ClientGone()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def take_line(self):
        while b"\n" not in self.buffer:
            if len(self.buffer) > MAX_HEADER_BLOCK or not self.fill():
                raise ClientGone()
        end = self.buffer.index(b"\n") + 1
        data, self.buffer = self.buffer[:end], self.buffer[end:]
        return data

    def send(self, data):
        self.sock.sendall(data)


def load_script(path):
    if not path:
        return [], True
    with open(path, "rb") as source:
        script = json.load(source)
    if isinstance(script, list):
        return script, False
    return script.get("responses", []), bool(script.get("repeat_last", False))


def bytes_of(spec, name):
    if name in spec:
        return spec[name].encode("utf-8")
    if name + "_base64" in spec:
        return base64.b64decode(spec[name + "_base64"])
    if name + "_file" in spec:
        with open(spec[name + "_file"], "rb") as source:
            return source.read()
    return None


def header_pairs(spec):
    headers = spec.get("headers", [["Content-Type", "text/xml; charset=utf-8"]])
    if isinstance(headers, dict):
        headers = list(headers.items())
    return [(str(name), str(value)) for name, value in headers]


def compose(spec):
    raw = bytes_of(spec, "raw")
    if raw is not None:
        return raw
    status = int(spec.get("status", 200))
    reason = spec.get("reason")
    if reason is None:
        try:
            reason = http.HTTPStatus(status).phrase
        except ValueError:
            reason = "Status"
    headers = header_pairs(spec)
    body = bytes_of(spec, "body") or b""
    names = {name.lower() for name, _ in headers}
    chunked = spec.get("chunked", False)
    if chunked is not False and chunked is not None:
        if "transfer-encoding" not in names:
            headers.append(("Transfer-Encoding", "chunked"))
        size = len(body) if chunked is True else int(chunked)
        pieces = b""
        for start in range(0, len(body), max(size, 1)):
            piece = body[start:start + max(size, 1)]
            pieces += b"%x\r\n" % len(piece) + piece + b"\r\n"
        body = pieces + b"0\r\n\r\n"
    else:
        length = spec.get("content_length", True)
        if length is True and "content-length" not in names:
            headers.append(("Content-Length", str(len(body))))
        elif length is not True and length is not False and length is not None:
            headers.append(("Content-Length", str(length)))
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    head += "".join("%s: %s\r\n" % pair for pair in headers) + "\r\n"
    return head.encode("latin-1") + body


def parse_head(head):
    text = head.decode("latin-1")
    lines = text.replace("\r\n", "\n").split("\n")
    parts = lines[0].split(" ")
    method, target, version = (parts + ["", "", ""])[:3]
    if len(parts) > 3:
        target = " ".join(parts[1:-1])
        version = parts[-1]
    headers = []
    for line in lines[1:]:
        if not line:
            continue
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    return method, target, version, headers


def header_value(headers, wanted):
    for name, value in headers:
        if name.strip().lower() == wanted:
            return value
    return None


def read_body(conn, headers):
    """The body as framed on the wire (chunk lines included)."""
    if (header_value(headers, "transfer-encoding") or "").lower() == "chunked":
        raw = b""
        while True:
            line = conn.take_line()
            raw += line
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while True:
                    trailer = conn.take_line()
                    raw += trailer
                    if trailer in (b"\r\n", b"\n"):
                        return raw
            raw += conn.take(size + 2)
    length = header_value(headers, "content-length")
    if length is None:
        return b""
    return conn.take(int(length))


def record(directory, entry, raw):
    if not directory:
        return
    name = "request-%d.bin" % entry["request"]
    entry["file"] = name
    path = os.path.join(directory, name)
    with open(path + ".part", "wb") as out:
        out.write(raw)
    os.replace(path + ".part", path)
    with _lock:
        with open(os.path.join(directory, "requests.jsonl"), "a", encoding="ascii") as log:
            log.write(json.dumps(entry) + "\n")
            log.flush()


def next_reply(script, repeat_last):
    global _request_count
    with _lock:
        _request_count += 1
        number = _request_count
    if number <= len(script):
        return number, script[number - 1]
    if repeat_last and script:
        return number, script[-1]
    if not script and repeat_last:
        return number, DEFAULT_REPLY
    return number, None


def close_orderly(conn, tls):
    if tls:
        peer_tls.close_tls(conn.sock)
        return
    try:
        conn.sock.shutdown(socket.SHUT_WR)
        # Unread input at close() would turn the FIN into a reset: drain first.
        conn.sock.settimeout(2.0)
        while conn.sock.recv(65536):
            pass
    except OSError:
        pass
    conn.sock.close()


def notify_and_hold(conn):
    """Sends the TLS close notification without the FIN and holds the TCP
    connection until the client closes it (30 seconds at most)."""
    try:
        conn.sock.setblocking(False)
        conn.sock.unwrap()
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
        pass  # the notification is out
    except (OSError, ValueError):
        pass
    fd = conn.sock.fileno()
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready and not os.read(fd, 65536):
                break
    except OSError:
        pass
    try:
        conn.sock.close()
    except OSError:
        pass


def reset(conn):
    try:
        conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    conn.sock.close()


def deliver(conn, spec):
    """Sends one reply; returns 'keep', 'closed'."""
    if spec.get("delay"):
        time.sleep(float(spec["delay"]))
    if "interim" in spec:
        conn.send(spec["interim"].encode("utf-8"))
    if "steps" in spec:
        for step in spec["steps"]:
            if "send" in step or "send_base64" in step:
                conn.send(bytes_of(step, "send"))
            elif "pause" in step:
                time.sleep(float(step["pause"]))
            elif step.get("close"):
                return "close"
            elif step.get("reset"):
                return "reset"
            elif step.get("close_notify"):
                return "notify"
        return "keep"
    data = compose(spec)
    size = 1 if spec.get("byte_per_write") else int(spec.get("write_size", 0) or 0)
    pause = float(spec.get("write_pause", 0) or 0)
    if size <= 0:
        conn.send(data)
    else:
        for start in range(0, len(data), size):
            conn.send(data[start:start + size])
            if pause:
                time.sleep(pause)
    if spec.get("reset"):
        return "reset"
    if spec.get("close"):
        return "close"
    return "keep"


def serve_requests(conn, args, script, repeat_last, tls):
    while True:
        # A header block ends with an empty line.
        while b"\r\n\r\n" not in conn.buffer and b"\n\n" not in conn.buffer:
            if len(conn.buffer) > MAX_HEADER_BLOCK or not conn.fill():
                if conn.buffer:
                    number, _ = next_reply([], False)
                    method, target, version, headers = parse_head(conn.buffer)
                    record(args.record, {"request": number, "connection": conn.number, "method": method,
                                         "target": target, "version": version, "headers": headers,
                                         "body_length": 0, "complete": False, "expect_continue": False,
                                         "continue_sent": False, "early_body_bytes": 0,
                                         "sni": conn.facts.get("sni"),
                                         "client_certificate": conn.facts.get("client_certificate")}, conn.buffer)
                return "close"
        crlf = conn.buffer.find(b"\r\n\r\n")
        lf = conn.buffer.find(b"\n\n")
        end = crlf + 4 if crlf >= 0 and (lf < 0 or crlf < lf) else lf + 2
        head, conn.buffer = conn.buffer[:end], conn.buffer[end:]
        method, target, version, headers = parse_head(head)
        number, spec = next_reply(script, repeat_last)
        entry = {"request": number, "connection": conn.number, "method": method, "target": target,
                 "version": version, "headers": headers, "body_length": 0, "complete": True,
                 "expect_continue": False, "continue_sent": False, "early_body_bytes": 0,
                 "sni": conn.facts.get("sni"), "client_certificate": conn.facts.get("client_certificate")}
        continue_mode = (spec or {}).get("continue", "auto")
        expect = (header_value(headers, "expect") or "").lower() == "100-continue"
        entry["expect_continue"] = expect
        want_body = (spec or {}).get("read_body", True) is not False
        if expect:
            if continue_mode is False:
                want_body = False
            else:
                delay = float((spec or {}).get("continue_delay", 0.1))
                deadline = time.monotonic() + delay
                while time.monotonic() < deadline:
                    if not conn.fill(max(deadline - time.monotonic(), 0.001)):
                        break
                entry["early_body_bytes"] = len(conn.buffer)
                interim = continue_mode if isinstance(continue_mode, str) and continue_mode != "auto" \
                    else "HTTP/1.1 100 Continue\r\n\r\n"
                conn.send(interim.encode("utf-8"))
                entry["continue_sent"] = True
        body = b""
        try:
            if want_body:
                body = read_body(conn, headers)
        except ClientGone:
            body = conn.buffer
            conn.buffer = b""
            entry["complete"] = False
        entry["body_length"] = len(body)
        record(args.record, entry, head + body)
        if not entry["complete"]:
            return "close"
        if spec is None:
            print("http_server: no scripted reply left for request %d" % number, file=sys.stderr)
            return "close"
        if spec.get("no_reply"):
            while conn.fill():
                pass
            return "gone"
        outcome = deliver(conn, spec)
        if outcome != "keep":
            return outcome
        if (header_value(headers, "connection") or "").lower() == "close":
            return "close"


def serve(sock, number, args, context, script, repeat_last):
    facts = {}
    tls = context is not None
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if tls:
            sock = peer_tls.handshake(context, sock, facts)
        conn = Connection(sock, number, facts)
        outcome = serve_requests(conn, args, script, repeat_last, tls)
        if outcome == "reset":
            reset(conn)
        elif outcome == "notify":
            notify_and_hold(conn)
        elif outcome == "close":
            close_orderly(conn, tls)
        else:
            sock.close()
    except (OSError, ssl.SSLError, ValueError, ClientGone) as error:
        print("http_server: connection %d: %s" % (number, error), file=sys.stderr)
        try:
            sock.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1", help="127.0.0.1 (default) or ::1")
    parser.add_argument("--script", help="JSON file of replies")
    parser.add_argument("--record", help="directory receiving the requests")
    peer_tls.add_arguments(parser)
    args = parser.parse_args()
    if args.host not in ("127.0.0.1", "::1", "localhost"):
        parser.error("test peers listen on the loopback only")
    if args.cert and not args.key:
        parser.error("--cert needs --key")
    if args.record:
        os.makedirs(args.record, exist_ok=True)
    script, repeat_last = load_script(args.script)
    context = peer_tls.make_context(args, parser)

    peer_tls.exit_with_parent()
    server = peer_tls.listen(args.host)
    print(server.getsockname()[1], flush=True)

    global _connection_count
    while True:
        sock, _ = server.accept()
        _connection_count += 1
        threading.Thread(target=serve, args=(sock, _connection_count, args, context, script, repeat_last),
                         daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
