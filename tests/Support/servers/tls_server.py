#!/usr/bin/env python3
"""TLS test server on the loopback.

Prints the chosen port as the first line of standard output, then serves every
connection on its own thread until it is stopped. With --log, one JSON line per
connection is appended when the connection ends:
  connection, sni, session_reused, version, cipher, client_certificate (the
  common name of a verified client certificate, or null), received (bytes),
  reads (plaintext bytes per read: one TLS record each), sent (bytes), error
  (the handshake or I/O failure text, or null).

Modes, after the handshake:
  echo    send back whatever arrives until the client closes (default)
  send    send --send-bytes bytes (byte i is i % 256), then close with a close notification
  silent  read and count whatever arrives, never answer
  close   close at once with a close notification
"""

import argparse
import json
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import peer_tls  # noqa: E402

_log_lock = threading.Lock()
_connection_count = 0


def pattern(length):
    block = bytes(range(256))
    return (block * (length // 256 + 1))[:length]


def write_log(path, record):
    if not path:
        return
    line = json.dumps(record) + "\n"
    with _log_lock:
        with open(path, "a", encoding="ascii") as log:
            log.write(line)
            log.flush()


def serve(connection, number, args, context):
    record = {"connection": number, "sni": None, "session_reused": False, "version": None, "cipher": None,
              "client_certificate": None, "received": 0, "reads": [], "sent": 0, "error": None}
    tls = None
    try:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        tls = peer_tls.handshake(context, connection, record)
        if args.mode == "send":
            data = pattern(args.send_bytes)
            tls.sendall(data)
            record["sent"] = len(data)
        elif args.mode in ("echo", "silent"):
            while True:
                data = tls.recv(65536)
                if not data:
                    break
                record["reads"].append(len(data))
                record["received"] += len(data)
                if args.mode == "echo":
                    tls.sendall(data)
                    record["sent"] += len(data)
    except (OSError, ssl.SSLError, ValueError) as error:
        record["error"] = str(error)
    finally:
        if tls is not None:
            peer_tls.close_tls(tls)
        else:
            connection.close()
        write_log(args.log, record)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1", help="127.0.0.1 (default) or ::1")
    parser.add_argument("--log", help="JSON-lines file, one line per finished connection")
    parser.add_argument("--mode", choices=["echo", "send", "silent", "close"], default="echo")
    parser.add_argument("--send-bytes", type=int, default=0, help="bytes to send in send mode")
    peer_tls.add_arguments(parser)
    args = parser.parse_args()
    if not args.cert or not args.key:
        parser.error("--cert and --key are required")
    if args.host not in ("127.0.0.1", "::1", "localhost"):
        parser.error("test peers listen on the loopback only")
    context = peer_tls.make_context(args, parser)

    peer_tls.exit_with_parent()
    server = peer_tls.listen(args.host)
    print(server.getsockname()[1], flush=True)

    global _connection_count
    while True:
        connection, _ = server.accept()
        _connection_count += 1
        threading.Thread(target=serve, args=(connection, _connection_count, args, context), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
