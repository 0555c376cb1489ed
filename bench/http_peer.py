#!/usr/bin/env python3
"""Loopback HTTP/1.1 peer for the GET bench (build/bench/http_get and curl side by side).

    bench/http_peer.py --size BYTES [--port 0]

Prints its port as the first line. Every request, on any connection, gets "200 OK" with a
text/xml body of BYTES bytes made once at the start and held in memory, so the peer costs the
same for every client and never reads a file; connections stay open between requests. Runs
until killed.
"""
import argparse
import os
import socket
import threading


def serve(conn, reply):
    pending = b""
    with conn:
        while True:
            while b"\r\n\r\n" not in pending:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
            pending = pending.split(b"\r\n\r\n", 1)[1]
            conn.sendall(reply)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    body = os.urandom(args.size)
    head = ("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
            % len(body)).encode()
    reply = memoryview(head + body)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, reply), daemon=True).start()


if __name__ == "__main__":
    main()
