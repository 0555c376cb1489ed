"""TLS settings and connection facts shared by the loopback test servers."""

import os
import socket
import ssl
import threading
import time

_handshake = threading.local()


def add_arguments(parser):
    group = parser.add_argument_group("TLS")
    group.add_argument("--cert", help="PEM certificate (or chain) file; turns TLS on")
    group.add_argument("--key", help="PEM private key file of --cert")
    group.add_argument("--client-ca", help="PEM file of the issuers trusted for client certificates")
    group.add_argument("--client-cert", choices=["none", "optional", "required"], default="none",
                       help="ask the client for a certificate (needs --client-ca)")
    group.add_argument("--tls-version", choices=["1.2", "1.3", "any"], default="any",
                       help="pin one protocol version")
    group.add_argument("--no-tickets", action="store_true",
                       help="no session tickets: TLS 1.2 resumption goes through session ids")


def _remember_server_name(ssl_socket, server_name, context):
    # Runs on the thread doing the handshake, during the ClientHello.
    _handshake.server_name = server_name


def make_context(args, parser):
    """The server context for the arguments, or None when --cert is not given."""
    if not args.cert:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.client_cert != "none":
        if not args.client_ca:
            parser.error("--client-cert needs --client-ca")
        context.load_verify_locations(cafile=args.client_ca)
        context.verify_mode = ssl.CERT_REQUIRED if args.client_cert == "required" else ssl.CERT_OPTIONAL
    if args.tls_version == "1.2":
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    elif args.tls_version == "1.3":
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.maximum_version = ssl.TLSVersion.TLSv1_3
    if args.no_tickets:
        context.options |= ssl.OP_NO_TICKET
    context.sni_callback = _remember_server_name
    return context


def _common_name(certificate):
    for entry in certificate.get("subject", ()):
        for key, value in entry:
            if key == "commonName":
                return value
    return None


def handshake(context, connection, facts):
    """Wraps the accepted socket and completes the handshake; fills `facts` with
    the SNI name, session reuse, version, cipher and the client certificate's
    common name. Returns the TLS socket; raises on a failed handshake (the SNI
    name, when one came, is in `facts` already)."""
    _handshake.server_name = None
    try:
        tls = context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        tls.do_handshake()
    finally:
        facts["sni"] = _handshake.server_name
    facts["session_reused"] = bool(tls.session_reused)
    facts["version"] = tls.version()
    cipher = tls.cipher()
    facts["cipher"] = cipher[0] if cipher else None
    peer = tls.getpeercert()
    facts["client_certificate"] = _common_name(peer) if peer else None
    return tls


def close_tls(tls):
    """Sends the close notification and then the FIN, drains what the peer still
    sends (unread input would turn the close into a reset) and closes. Does not
    wait for the peer's own notification."""
    try:
        tls.setblocking(False)
        tls.unwrap()
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
        pass  # the notification is out; the peer's answer is not awaited
    except (OSError, ValueError):
        pass
    try:
        tls.shutdown(socket.SHUT_WR)
        tls.settimeout(2.0)
        while tls.recv(65536):
            pass
    except (OSError, ValueError):
        pass
    try:
        tls.close()
    except OSError:
        pass


def listen(host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, 0))
    server.listen(512)
    return server


def exit_with_parent():
    """Ends this server when the test program that started it is gone, so a
    test killed by a time-out or a sanitizer abort leaves no listener behind."""
    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
