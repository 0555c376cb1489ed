#!/usr/bin/env python3
"""Stateful loopback stand-in of the Ostiv collection web service (SOAP 1.1 over HTTPS).

Prints the chosen port as the first line of standard output. Speaks HTTP/1.1
over peer_tls (answering "Expect: 100-continue" with "HTTP/1.1 100 Continue"
before the body is read) and answers the service's four operations:

  NegotiateProtocol         UseProtocol (the first offered of 1.1, 1.0),
                            Redirect (the URL it was asked on), server
  StartCollectorRunSession  crsid "crsid-<n>"
  CollectorRunSessionData   empty response; accepted checkpoints are counted
  EndCollectorRunSession    empty response

A body beginning 1F 8B is gunzipped first (no header says so).

Recording (--record DIR), as http_server.py does: request-N.bin (head and body
as received), request-N.xml (the body, gunzipped when it was compressed) and one
JSON line in requests.jsonl with request, connection, method, target, headers,
body_length, gzip, operation, crsid, checkpoint, records ({"d","s","n","gvm"}
counts), discovery (true when the data held DiscoveryComplete), sni,
client_certificate, outcome and verdict ("ok" or the broken rule; a broken
rule is also printed to standard error as "STANDIN FAIL why").

Scenario (--scenario FILE, JSON object):
  redirect       Redirect text for every negotiation (default: the URL asked on)
  use_protocol   the version answered (null: no UseProtocol element)
  server         the server text (default "Ostiv stand-in 7.1")
  rules          list of {"op": name or "any", "nth": k, "times": n, ...action}
                 applying to the k-th .. (k+n-1)-th request of that operation
                 (counted from 1 per operation; "times" defaults to 1, -1 for
                 all from k on). Actions:
                   "status": s with "fault": [code, text]  a SOAP Fault
                   "status": s                              empty reply of status s
                   "location": url                          HTTP 301 to url ("status": s
                                                            for another 3xx)
                   "drop": true                             close without a reply
                   "delay": seconds                         wait, then answer normally
                   "redirect": text, "use_protocol": v      negotiation overrides
                   "crsid": text                            StartCollectorRunSession override
                   "no_element": true                       an empty Body
                 "{port}" in a redirect or location text stands for the stand-in's port.
"""

import argparse
import gzip
import os
import sys
import threading
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import http_server  # noqa: E402
import stand_in  # noqa: E402

SERVICE = "http://ostiv.brenvale.com/ostivsvr"
ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"
OPERATIONS = ("NegotiateProtocol", "StartCollectorRunSession", "CollectorRunSessionData", "EndCollectorRunSession")

_lock = threading.Lock()
_state = {"port": 0, "requests": 0, "counts": {}, "sessions": 0, "crsids": set(), "accepted": {}, "ended": set()}


def envelope(content):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<soap:Envelope xmlns:soap="%s"><soap:Body>%s'
            '</soap:Body></soap:Envelope>' % (ENVELOPE, content)).encode("utf-8")


def service_element(name, content):
    return '<%s xmlns="%s">%s</%s>' % (name, SERVICE, content, name)


def fault(code, text):
    return envelope("<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring></soap:Fault>"
                    % (code, text))


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def reply(status, body=b"", extra=()):
    head = "HTTP/1.1 %d %s\r\n" % (status, "OK" if status == 200 else "Status")
    head += "Content-Type: text/xml; charset=utf-8\r\n"
    for name, value in extra:
        head += "%s: %s\r\n" % (name, value)
    head += "Content-Length: %d\r\n\r\n" % len(body)
    return head.encode("latin-1") + body


def with_port(text):
    return None if text is None else text.replace("{port}", str(_state["port"]))


def find_rule(scenario, operation, count):
    for rule in scenario.get("rules", []):
        if rule.get("op") not in (operation, "any"):
            continue
        first = int(rule.get("nth", 1))
        times = int(rule.get("times", 1))
        if count >= first and (times < 0 or count < first + times):
            return rule
    return {}


def local(tag):
    return tag.split("}", 1)[-1]


def parse_operation(text):
    """(operation name, element) of the Body's first child, or (None, None)."""
    root = ET.fromstring(text)
    for child in root:
        if local(child.tag) == "Body":
            for element in child:
                return local(element.tag), element
    return None, None


def child_text(element, name):
    for child in element:
        if local(child.tag) == name:
            return child.text or ""
    return None


def record_counts(element):
    counts = {"d": 0, "s": 0, "n": 0, "gvm": 0}
    discovery = False
    for child in element:
        if local(child.tag) != "Data":
            continue
        for item in child:
            name = local(item.tag)
            if name in counts:
                counts[name] += 1
            elif name == "DiscoveryComplete":
                discovery = True
    return counts, discovery


def answer(scenario, entry, operation, element, asked_on):
    """What to do ("keep" or "reset") and the reply bytes; records nothing, sends nothing."""
    with _lock:
        count = _state["counts"].get(operation, 0) + 1
        _state["counts"][operation] = count
    rule = find_rule(scenario, operation, count)
    if rule.get("delay"):
        time.sleep(float(rule["delay"]))
    if rule.get("drop"):
        entry["outcome"] = "dropped"
        return "reset", b""
    if "location" in rule:
        status = int(rule.get("status", 301))
        entry["outcome"] = str(status)
        return "keep", reply(status, b"", [("Location", with_port(rule["location"]))])
    if "fault" in rule:
        entry["outcome"] = "fault"
        code, text = rule["fault"]
        return "keep", reply(int(rule.get("status", 500)), fault(code, escape(text)))
    if "status" in rule:
        entry["outcome"] = str(rule["status"])
        return "keep", reply(int(rule["status"]), b"")
    if rule.get("no_element"):
        entry["outcome"] = "empty"
        return "keep", reply(200, envelope(""))

    entry["outcome"] = "ok"
    if operation == "NegotiateProtocol":
        offered = [item.get("version") for item in element if local(item.tag) == "SupportedProtocol"]
        version = rule.get("use_protocol", scenario.get("use_protocol", offered[0] if offered else "1.0"))
        redirect = with_port(rule.get("redirect", scenario.get("redirect", asked_on)))
        content = ""
        if version is not None:
            content += '<UseProtocol version="%s"/>' % escape(version)
        content += "<Redirect>%s</Redirect><server>%s</server>" % (
            escape(redirect), escape(scenario.get("server", "Ostiv stand-in 7.1")))
        return "keep", reply(200, envelope(service_element("NegotiateProtocolResponse", content)))
    elif operation == "StartCollectorRunSession":
        with _lock:
            _state["sessions"] += 1
            crsid = rule.get("crsid", "crsid-%d" % _state["sessions"])
            _state["crsids"].add(crsid)
            _state["accepted"][crsid] = 0
        return "keep", reply(200, envelope(service_element("StartCollectorRunSessionResponse",
                                                           "<crsid>%s</crsid>" % escape(crsid))))
    elif operation == "CollectorRunSessionData":
        with _lock:
            _state["accepted"][entry["crsid"]] = _state["accepted"].get(entry["crsid"], 0) + 1
        return "keep", reply(200, envelope(service_element("CollectorRunSessionDataResponse", "")))
    else:
        with _lock:
            _state["ended"].add(entry["crsid"])
        return "keep", reply(200, envelope(service_element("EndCollectorRunSessionResponse", "")))


def check(entry, operation, element):
    """The broken rule of a request, or "ok"."""
    if operation not in OPERATIONS:
        return "unknown operation %r" % operation
    action = http_server.header_value(entry["headers"], "soapaction")
    if action != '"%s/OstivPortType/%sRequest"' % (SERVICE, operation):
        return "SOAPAction %r" % action
    if operation in ("CollectorRunSessionData", "EndCollectorRunSession"):
        crsid = entry["crsid"]
        with _lock:
            if crsid not in _state["crsids"]:
                return "unknown crsid %r" % crsid
            if crsid in _state["ended"]:
                return "request after the end of %r" % crsid
            if operation == "CollectorRunSessionData" and entry["checkpoint"] != _state["accepted"][crsid]:
                return "checkpoint %r, %d accepted" % (entry["checkpoint"], _state["accepted"][crsid])
    return "ok"


def serve_requests(conn, args, scenario):
    while True:
        request = stand_in.read_request(conn)
        if request is None:
            return "close"
        head, method, target, version, headers, body = request
        with _lock:
            _state["requests"] += 1
            number = _state["requests"]
        compressed = body[:2] == b"\x1f\x8b"
        text = gzip.decompress(body) if compressed else body
        entry = {"request": number, "connection": conn.number, "method": method, "target": target,
                 "version": version, "headers": headers, "body_length": len(body), "gzip": compressed,
                 "sni": conn.facts.get("sni"), "client_certificate": conn.facts.get("client_certificate")}
        try:
            operation, element = parse_operation(text)
        except ET.ParseError as error:
            operation, element = None, None
            entry["verdict"] = "body is not XML: %s" % error
        entry["operation"] = operation
        if element is not None:
            entry["crsid"] = child_text(element, "crsid")
            checkpoint = child_text(element, "checkpoint")
            entry["checkpoint"] = int(checkpoint) if checkpoint is not None else None
            entry["records"], entry["discovery"] = record_counts(element)
        if "verdict" not in entry:
            entry["verdict"] = check(entry, operation, element)
        if entry["verdict"] != "ok":
            print("STANDIN FAIL %s" % entry["verdict"], file=sys.stderr, flush=True)
        host = http_server.header_value(headers, "host") or ""
        if element is not None and entry["verdict"] == "ok":
            outcome, data = answer(scenario, entry, operation, element, "https://%s%s" % (host, target))
        else:
            entry["outcome"] = "refused"
            outcome, data = "keep", reply(500, fault("soap:Client", entry["verdict"]))
        # Recorded before the reply goes out: a client that has its answer finds the line.
        if args.record:
            with open(os.path.join(args.record, "request-%d.xml" % number), "wb") as out:
                out.write(text)
            http_server.record(args.record, entry, head + body)
        if data:
            conn.send(data)
        if outcome != "keep":
            return outcome
        if (http_server.header_value(headers, "connection") or "").lower() == "close":
            return "close"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    args, scenario = stand_in.parse_arguments(parser)
    stand_in.run(args, parser, lambda conn: serve_requests(conn, args, scenario), "ostiv_service",
                 lambda port: _state.update(port=port))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
