#!/usr/bin/env python3
"""Stateful loopback stand-in of the Brenvale upload service (JSON over HTTPS).

Prints the chosen port as the first line of standard output. HTTP/1.1 over
peer_tls; state is kept across connections. Paths (below any base path):
/negotiateProtocol, /startUploadSession, /prepareForFileUpload,
/uploadFileFragment?Session=..&FileId=..&Sequence=n, /fileUploadComplete,
/endUploadSession, and /discard?Sequence=n (for benchmarks: any body, answered 200 after the
work a fragment's bytes cost, spooled to a temporary file and hashed; Sequence 0 starts a new
spool, as a new file's first fragment does).

Every request is recorded (--record DIR) as one JSON line of requests.jsonl:
request, connection, method, target, path, op, headers, sni,
client_certificate, body (the JSON text) or
sha256 and length (fragments), outcome and verdict ("ok" or the broken rule).
A broken rule is answered 409 and printed to standard error as
"STANDIN FAIL why". Completed files are stored as DIR/files/<Filename>
(gunzipped when compressed); fragments are spooled to a temporary file meanwhile.

Checked: key order and JSON types of every request; a Timestamp within 10
minutes; the CollectorId (--collector-id); the Signature over Protocol,
Timestamp and CollectorId, verified with --client-cert-file (openssl);
ProjectType (--project-type); in fragments the Session and FileId issued,
Sequence 0, 1, 2... per file, a repeat only after a refused or dropped attempt
and byte-identical, each fragment but the last of the granted size; at
complete the sizes add up to FileSize, Base64 SHA-256 equals Integrity, a
compressed file gunzips; UploadStatus 0 only when every prepared file
completed; nothing after the end.

Scenario (--scenario FILE, JSON object):
  grant          FragmentMaxSize answered (default 1048576; any JSON value)
  session, file_id   the ids issued (file ids get the file number appended)
  use_protocol   the UseProtocol answered (null: left out)
  redirects      list of RedirectUrl texts answered by successive negotiations
                 ("{port}" stands for the stand-in's port)
  negotiate_body raw text answered to every negotiation instead of JSON
  rules          list of {"op": name, "nth": k, "times": n, "status": s,
                 "drop": true, "body_size": bytes, "delay": seconds, "hold": path,
                 "location": url}:
                 the k-th .. (k+n-1)-th request of that operation (negotiate,
                 start, prepare, fragment, complete, end) gets status s (with a
                 body of body_size bytes), a dropped connection, or its normal
                 answer after the delay, or once the file at path exists (for
                 at most 120 s); times -1: all on. With "location" the status
                 (default 301) carries that Location header ("{port}" stands for
                 the stand-in's port).
"""

import argparse
import base64
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import http_server  # noqa: E402
import stand_in  # noqa: E402

OPS = {"negotiateProtocol": "negotiate", "startUploadSession": "start", "prepareForFileUpload": "prepare",
       "uploadFileFragment": "fragment", "fileUploadComplete": "complete", "endUploadSession": "end",
       "discard": "discard"}
KEYS = {
    "negotiate": [("SupportedProtocols", list), ("Client", str)],
    "start": [("Protocol", str), ("Timestamp", str), ("CollectorId", str), ("Signature", str), ("ProjectType", str),
              ("NumberOfFiles", int), ("TotalSizeOfFiles", int), ("Duration", int), ("ProjectName", str)],
    "prepare": [("Session", str), ("Filename", str), ("FileType", str), ("FileSize", int), ("IsCompressed", bool),
                ("Integrity", str)],
    "complete": [("Session", str), ("FileId", str)],
    "end": [("Session", str), ("UploadStatus", int)],
}

_lock = threading.Lock()
_state = {"port": 0, "requests": 0, "counts": {}, "negotiations": 0, "session": None, "ended": False,
          "files": {}, "prepared": 0, "completed": 0}


class Broken(Exception):
    pass


def with_port(text):
    return text.replace("{port}", str(_state["port"])) if isinstance(text, str) else text


def find_rule(scenario, op, count):
    for rule in scenario.get("rules", []):
        if rule.get("op") != op:
            continue
        first = int(rule.get("nth", 1))
        times = int(rule.get("times", 1))
        if count >= first and (times < 0 or count < first + times):
            return rule
    return None


def check_keys(op, body):
    try:
        request = json.loads(body, object_pairs_hook=list)
    except ValueError:
        raise Broken("%s body is not JSON" % op)
    names = [name for name, _ in request]
    wanted = [name for name, _ in KEYS[op]]
    if names != wanted:
        raise Broken("%s keys %r, wanted %r" % (op, names, wanted))
    values = dict(request)
    for name, kind in KEYS[op]:
        value = values[name]
        if kind is int and (isinstance(value, bool) or not isinstance(value, int)):
            raise Broken("%s %s is not an integer" % (op, name))
        if kind is not int and not isinstance(value, kind):
            raise Broken("%s %s is not %s" % (op, name, kind.__name__))
    return values


def check_signature(args, values):
    stamp = time.mktime(time.strptime(values["Timestamp"], "%Y-%m-%dT%H:%M:%SZ")) - time.timezone
    if abs(time.time() - stamp) > 600:
        raise Broken("stale Timestamp %s" % values["Timestamp"])
    if values["CollectorId"] != args.collector_id:
        raise Broken("CollectorId %r" % values["CollectorId"])
    if values["ProjectType"] != args.project_type:
        raise Broken("ProjectType %r" % values["ProjectType"])
    if not args.client_cert_file:
        return
    with tempfile.TemporaryDirectory() as work:
        paths = {name: os.path.join(work, name) for name in ("data", "sig", "pub")}
        with open(paths["data"], "wb") as out:
            out.write((values["Protocol"] + values["Timestamp"] + values["CollectorId"]).encode("utf-8"))
        with open(paths["sig"], "wb") as out:
            out.write(base64.b64decode(values["Signature"]))
        with open(paths["pub"], "wb") as out:
            out.write(subprocess.run(["openssl", "x509", "-in", args.client_cert_file, "-pubkey", "-noout"],
                                     check=True, capture_output=True).stdout)
        verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["pub"], "-signature",
                                   paths["sig"], paths["data"]], capture_output=True)
        if verified.returncode != 0:
            raise Broken("Signature does not verify")


def handle(args, scenario, op, query, body, entry):
    """(status, reply bytes) of a request whose rule did not intervene."""
    state = _state
    if op == "discard":
        discard(query, body)
        return 200, b""
    if state["ended"]:
        raise Broken("%s after the end of the session" % op)
    if op == "negotiate":
        check_keys(op, body)
        redirects = scenario.get("redirects", [])
        index = state["negotiations"]
        state["negotiations"] += 1
        if "negotiate_body" in scenario:
            return 200, scenario["negotiate_body"].encode("utf-8")
        reply = {"Server": "upload stand-in 2.3"}
        version = scenario.get("use_protocol", "1.0")
        if version is not None:
            reply["UseProtocol"] = version
        if index < len(redirects):
            reply["RedirectUrl"] = with_port(redirects[index])
        return 200, json.dumps(reply).encode("utf-8")
    if op == "start":
        values = check_keys(op, body)
        check_signature(args, values)
        state["session"] = scenario.get("session", "session-1")
        state["grant"] = scenario.get("grant", 1048576)
        return 200, json.dumps({"Session": state["session"], "FragmentMaxSize": state["grant"]}).encode("utf-8")
    if op == "prepare":
        values = check_keys(op, body)
        if values["Session"] != state["session"]:
            raise Broken("prepare Session %r" % values["Session"])
        state["prepared"] += 1
        file_id = scenario.get("file_id", "file-") + str(state["prepared"])
        state["files"][file_id] = {"name": values["Filename"], "size": values["FileSize"],
                                   "compressed": values["IsCompressed"], "integrity": values["Integrity"],
                                   "next": 0, "sizes": [], "received": 0, "digest": hashlib.sha256(),
                                   "spool": tempfile.TemporaryFile(), "done": False,
                                   "last_seq": None, "last_body": None, "last_ok": True}
        return 200, json.dumps({"FileId": file_id}).encode("utf-8")
    if op == "fragment":
        record, sequence = fragment_of(query, entry)
        if not record["last_ok"] and sequence == record["last_seq"]:
            if body != record["last_body"]:
                raise Broken("fragment %d sent again with other bytes" % sequence)
        elif sequence == record["next"] - 1:
            raise Broken("accepted fragment %d sent again" % sequence)
        elif sequence != record["next"]:
            raise Broken("fragment Sequence %d, wanted %d" % (sequence, record["next"]))
        if sequence == record["next"] and record["sizes"]:
            grant = 65536 if args.test_fragment else min(state["grant"], 10485760)
            if record["sizes"][-1] != grant:
                raise Broken("fragment %d was %d bytes, not the last" % (sequence - 1, record["sizes"][-1]))
        return 200, b""
    if op == "complete":
        values = check_keys(op, body)
        record = state["files"].get(values["FileId"])
        if values["Session"] != state["session"] or record is None:
            raise Broken("complete of unknown Session or FileId")
        if record["received"] != record["size"]:
            raise Broken("file %s: %d bytes of %d" % (record["name"], record["received"], record["size"]))
        digest = base64.b64encode(record["digest"].digest()).decode("ascii")
        if digest != record["integrity"]:
            raise Broken("file %s: Integrity differs" % record["name"])
        spool = record["spool"]
        spool.seek(0)
        source = gzip.GzipFile(fileobj=spool, mode="rb") if record["compressed"] else spool
        if not record["compressed"] and not args.record:
            # Nothing to check and nothing to keep: the Integrity above covered every byte.
            source = io.BytesIO()
        out = None
        if args.record:
            os.makedirs(os.path.join(args.record, "files"), exist_ok=True)
            out = open(os.path.join(args.record, "files", record["name"].replace("/", "_")), "wb")
        try:
            while True:
                piece = source.read(1 << 20)
                if not piece:
                    break
                if out:
                    out.write(piece)
        except OSError:
            raise Broken("file %s does not gunzip" % record["name"])
        finally:
            if out:
                out.close()
            spool.close()
        record["done"] = True
        state["completed"] += 1
        return 200, b""
    values = check_keys(op, body)
    if values["Session"] != state["session"]:
        raise Broken("end Session %r" % values["Session"])
    if values["UploadStatus"] == 0 and state["completed"] != state["prepared"]:
        raise Broken("UploadStatus 0 with %d of %d files completed" % (state["completed"], state["prepared"]))
    state["ended"] = True
    return 200, b""


def fragment_of(query, entry):
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    session = params.get("Session", [None])[0]
    file_id = params.get("FileId", [None])[0]
    if session != _state["session"]:
        raise Broken("fragment Session %r" % session)
    record = _state["files"].get(file_id)
    if record is None or record["done"]:
        raise Broken("fragment FileId %r" % file_id)
    try:
        sequence = int(params.get("Sequence", [""])[0])
    except ValueError:
        raise Broken("fragment without a Sequence")
    entry["sequence"] = sequence
    return record, sequence


def settle_fragment(query, body, accepted):
    record, sequence = fragment_of(query, {})
    if accepted and sequence == record["next"]:
        record["spool"].write(body)
        record["digest"].update(body)
        record["received"] += len(body)
        record["sizes"].append(len(body))
        record["next"] += 1
    record["last_seq"] = sequence
    record["last_body"] = body
    record["last_ok"] = accepted


def discard(query, body):
    """A benchmark's reference client gets the work settle_fragment does for a fragment."""
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    spool = _state.get("discard")
    if spool is None or params.get("Sequence", [""])[0] == "0":
        if spool is not None:
            spool["spool"].close()
        spool = _state["discard"] = {"spool": tempfile.TemporaryFile(), "digest": hashlib.sha256()}
    spool["spool"].write(body)
    spool["digest"].update(body)


def respond(conn, status, body, location=None):
    extra = "" if location is None else "Location: %s\r\n" % location
    head = "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\n%sContent-Length: %d\r\n\r\n" % (
        status, "OK" if status == 200 else "Status", extra, len(body))
    conn.send(head.encode("latin-1") + body)


def serve_requests(conn, args, scenario):
    while True:
        request = stand_in.read_request(conn)
        if request is None:
            return "close"
        head, method, target, version, headers, body = request
        path, _, query = target.partition("?")
        op = OPS.get(path.rsplit("/", 1)[-1])
        with _lock:
            count = _state["counts"].get(op, 0) + 1
            _state["counts"][op] = count
            rule = find_rule(scenario, op, count)
        if rule is not None and "delay" in rule:
            time.sleep(float(rule["delay"]))
            rule = None
        elif rule is not None and "hold" in rule:
            deadline = time.monotonic() + 120
            while not os.path.exists(rule["hold"]) and time.monotonic() < deadline:
                time.sleep(0.01)
            rule = None
        with _lock:
            _state["requests"] += 1
            entry = {"request": _state["requests"], "connection": conn.number, "method": method, "target": target,
                     "path": path, "op": op, "headers": headers,
                     "sni": conn.facts.get("sni"), "client_certificate": conn.facts.get("client_certificate")}
            if op == "fragment":
                # The request record is the only reader of this digest: a stand-in that records
                # nothing spends no second hash on every fragment.
                if args.record:
                    entry["sha256"] = hashlib.sha256(body).hexdigest()
                entry["length"] = len(body)
            elif op != "discard":
                entry["body"] = body.decode("utf-8", "replace")
            outcome = "keep"
            location = None
            try:
                if op is None:
                    raise Broken("unknown path %s" % path)
                if rule is not None and op == "fragment":
                    # A refused fragment is still checked, then kept as the attempt to repeat.
                    handle(args, scenario, op, query, body, entry)
                    settle_fragment(query, body, False)
                if rule is not None and rule.get("drop"):
                    entry["outcome"] = "dropped"
                    status, reply = 0, b""
                    outcome = "reset"
                elif rule is not None and "location" in rule:
                    status = int(rule.get("status", 301))
                    location = rule["location"].replace("{port}", str(_state["port"]))
                    reply = b""
                    entry["outcome"] = str(status)
                elif rule is not None:
                    status = int(rule.get("status", 500))
                    reply = b"x" * int(rule.get("body_size", 0))
                    entry["outcome"] = str(status)
                else:
                    status, reply = handle(args, scenario, op, query, body, entry)
                    if op == "fragment":
                        settle_fragment(query, body, True)
                    entry["outcome"] = str(status)
                entry["verdict"] = "ok"
            except Broken as error:
                entry["verdict"] = str(error)
                entry["outcome"] = "409"
                status, reply = 409, json.dumps({"Error": str(error)}).encode("utf-8")
                print("STANDIN FAIL %s" % error, file=sys.stderr, flush=True)
            if args.record:
                with open(os.path.join(args.record, "requests.jsonl"), "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
        if outcome == "reset":
            return "reset"
        respond(conn, status, reply, location)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--collector-id", default="collector-7")
    parser.add_argument("--project-type", default="ZELVAN")
    parser.add_argument("--client-cert-file", help="PEM certificate whose key signs the session")
    parser.add_argument("--test-fragment", action="store_true", help="the client sends 64 KiB fragments")
    args, scenario = stand_in.parse_arguments(parser)
    stand_in.run(args, parser, lambda conn: serve_requests(conn, args, scenario), "upload_service",
                 lambda port: _state.update(port=port))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
