#!/usr/bin/env python3
"""Loopback HTTP/1.1 peers for the GET bench (build/bench/http_get and curl side by side).

    bench/http_peer.py --size BYTES [--port 0] [--server socket|http.server]

Prints its port as the first line. Every request, on any connection, gets "200 OK" with a
text/xml body of BYTES bytes made once at the start and held in memory, so the peer costs the
same for every client and never reads a file; connections stay open between requests. Runs
until killed.

The peers:
  socket       (the default) a thread per connection on a plain socket, each reply sent with
               one sendall of the head and body together.
  http.server  Python's own ThreadingHTTPServer: the head through the handler's header calls,
               then the whole body in one write.
"""
import argparse
import http.server
import os
import socket
import threading

HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: %d\r\n\r\n"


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


def run_socket_peer(port, body):
    reply = memoryview((HEAD % len(body)).encode() + body)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, reply), daemon=True).start()


def run_http_server_peer(port, body):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--server", choices=("socket", "http.server"), default="socket")
    args = parser.parse_args()
    body = os.urandom(args.size)
    if args.server == "socket":
        run_socket_peer(args.port, body)
    else:
        run_http_server_peer(args.port, body)


if __name__ == "__main__":
    main()
