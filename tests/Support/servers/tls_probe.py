#!/usr/bin/env python3
"""A TLS client for checking the loopback test servers (the self tests use it).

Connects --connections times to 127.0.0.1:PORT (offering the previous session
again from the second connection on), sends --send text (or --send-bytes bytes)
and prints one JSON line per connection: received (text, decoded as Latin-1),
received_bytes, session_reused, version, error.
"""

import argparse
import json
import socket
import ssl


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--ca", help="trusted issuer file; without it nothing is verified")
    parser.add_argument("--sni", help="server name to send and to check; without it no SNI is sent")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls-version", choices=["1.2", "1.3", "any"], default="any")
    parser.add_argument("--send", default="")
    parser.add_argument("--send-bytes", type=int, default=0)
    parser.add_argument("--expect-bytes", type=int, default=-1, help="read this many bytes, else until close")
    parser.add_argument("--connections", type=int, default=1)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if args.ca:
        context.load_verify_locations(cafile=args.ca)
        context.check_hostname = args.sni is not None
    else:
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
    if args.cert:
        context.load_cert_chain(args.cert, args.key)
    if args.tls_version != "any":
        version = ssl.TLSVersion.TLSv1_2 if args.tls_version == "1.2" else ssl.TLSVersion.TLSv1_3
        context.minimum_version = version
        context.maximum_version = version

    session = None
    for _ in range(args.connections):
        result = {"received": "", "received_bytes": 0, "session_reused": False, "version": None, "error": None}
        try:
            raw = socket.create_connection((args.host, args.port), timeout=10)
            with context.wrap_socket(raw, server_hostname=args.sni, session=session) as tls:
                result["version"] = tls.version()
                payload = args.send.encode("latin-1") + bytes(args.send_bytes)
                if payload:
                    tls.sendall(payload)
                received = b""
                # Without --expect-bytes: the echo of what was sent, or everything until the close.
                wanted = args.expect_bytes if args.expect_bytes >= 0 else (len(payload) if payload else None)
                while wanted is None or len(received) < wanted:
                    data = tls.recv(65536)
                    if not data:
                        break
                    received += data
                result["received"] = received.decode("latin-1")
                result["received_bytes"] = len(received)
                result["session_reused"] = tls.session_reused
                session = tls.session
                # An orderly close: closing with unread input (TLS 1.3 tickets) would
                # reset the connection and drop data the server has not read yet.
                try:
                    tls.unwrap()
                except (OSError, ssl.SSLError):
                    pass
        except (OSError, ssl.SSLError) as error:
            result["error"] = str(error)
        print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
