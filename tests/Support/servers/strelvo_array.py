#!/usr/bin/env python3
"""A stand-in Strelvo management server (TDV) on the loopback: its HTTPS REST API v2.

Prints the chosen port as the first line of standard output. Requests are recorded as
http_server.py does (--record DIR: request-N.bin and requests.jsonl); departures from what
a client must send go to DIR/problems.jsonl, one JSON line each: an excluded type requested,
a wrong Basic value, a performance query off (entity, index, cluster, granularity, window),
and any connection to the second listener on 127.0.0.2 (same port).

Answers are gzip-compressed when the request asks for it ("Accept-Encoding: gzip"), unless
the scenario says "plain".

The scenario (--scenario FILE, JSON object; every key optional):
  user, password      the Basic credentials expected (admin/secret)
  sw_version          the TDV's "sw-version" ("4.2.0")
  types               the offered type names, in order (tdv, clusters, volumes, events,
                      initiator-groups, snapshots, targets, xenvs, lun-maps)
  clusters            cluster names (["xbrick1"])
  counts              {type: number of instances} (1 each, clusters: one per name)
  naa_empty           volume indexes whose "naa-name" is ""
  no_naa              volume indexes without "naa-name"
  detail_status       {"type/index": status} for that instance's detail
  list_status         {type: status} for that type's list
  perf_status         {"entity/index": status}
  perf_counters       "one" (default) or "empty"
  window              [from, to] the expected performance window texts
  href_base           {type: "scheme://host:port"} base of that type's hrefs ("PORT" becomes
                      the listening port)
  only_links          [type] whose list holds only "links"
  body                {path: raw body} sent with 200 instead (path without query)
  bomb                [path] answered with a gzip that inflates to 64 MB of blanks, or
                      {path: shape} with the gzip array_peer.bomb makes of the shape
  redirect            [path] answered 302 to the same path
  drop                [path] closed without a reply
  delay               {path: seconds} answered after the delay
  plain               true: never compress
  pad                 bytes of filler in every performance answer
  counter_rows        rows of counters in every performance answer (1)
"""

import base64
import gzip
import json
import sys
import threading
import time
from urllib.parse import parse_qs, unquote, urlsplit

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import array_peer  # noqa: E402

EXCLUDED = {"discover-initiators", "events", "alert-definitions", "initiators-connectivity", "performance",
            "user-accounts", "email-notifier", "bbus", "ldap-configs", "iscsi-routes", "iscsi-portals",
            "infiniband-switches", "consistency-group-volumes", "consistency-groups", "schedulers",
            "snapshot-sets", "snapshots", "syslog-notifier", "snmp-notifier", "license"}
ENTITIES = {"Cluster": "clusters", "Volume": "volumes", "InitiatorGroup": "initiator-groups", "Target": "targets",
            "XEnv": "xenvs"}
DEFAULT_TYPES = ["tdv", "clusters", "volumes", "events", "initiator-groups", "snapshots", "targets", "xenvs",
                 "lun-maps"]
# How each type names its instance list: by its own name, its name plus "s", or otherwise.
LIST_KEY = {"tdv": "tdvs", "targets": "target-list"}
BASE = "/api/json/v2/types"

_lock = threading.Lock()
_bomb = None


def bomb_bytes():
    global _bomb
    with _lock:
        if _bomb is None:
            _bomb = gzip.compress(b"{" + b" " * (64 << 20), compresslevel=9, mtime=0)
        return _bomb


def performance_pieces(scenario, index):
    """The text of one performance answer, a row of counters a piece."""
    rows = int(scenario.get("counter_rows", 1))
    if scenario.get("perf_counters") == "empty":
        rows = 0
    yield '{"counters": ['
    for row in range(rows):
        yield (", " if row else "") + json.dumps([1709967600000 + 60000 * row, index, 1.5 + row % 7])
    yield '], "members": ["timestamp", "index", "iops"], "granularity": "one_minute"'
    if scenario.get("pad"):
        yield ', "pad": ' + json.dumps("p" * int(scenario["pad"]))
    yield "}"


def performance_body(scenario, index):
    """The text of one performance answer (also read by the benchmarks' driver)."""
    return "".join(performance_pieces(scenario, index))


class Handler(array_peer.Handler):
    def base(self, kind):
        base = self.server.scenario.get("href_base", {}).get(kind, "https://%s:%d" % (array_peer.origin_host, self.server.port))
        return base.replace("PORT", str(self.server.port))

    def clusters(self):
        return self.server.scenario.get("clusters", ["xbrick1"])

    def count(self, kind):
        if kind == "clusters":
            return len(self.clusters())
        return int(self.server.scenario.get("counts", {}).get(kind, 1))

    def cluster_of(self, index):
        names = self.clusters()
        return names[index % len(names)] if names else "none"

    def send_json(self, status, value, raw=None, pieces=None):
        """value, raw text, or pieces of text sent as they are made (headers first)."""
        headers = []
        wants = "gzip" in (self.headers.get("Accept-Encoding") or "")
        compressed = wants and not self.server.scenario.get("plain")
        if compressed:
            headers.append(("Content-Encoding", "gzip"))
        if pieces is not None:
            return self.reply_as_made(status, pieces, headers=headers, wbits=31 if compressed else None)
        data = raw.encode("utf-8") if raw is not None else json.dumps(value).encode("utf-8")
        if compressed:
            data = gzip.compress(data, mtime=0)
        return self.reply(status, data, headers=headers)

    def do_GET(self):
        scenario = self.server.scenario
        self.record()
        wanted = "Basic " + base64.b64encode(("%s:%s" % (scenario.get("user", "admin"),
                                                         scenario.get("password", "secret"))).encode()).decode()
        if self.headers.get("Authorization") != wanted:
            self.problem("Authorization %r" % self.headers.get("Authorization"))
            return self.reply(401, "{}")
        if self.headers.get("Accept") != "application/json":
            self.problem("Accept %r" % self.headers.get("Accept"))
        parts = urlsplit(self.path)
        path = parts.path
        if path in scenario.get("drop", []):
            self.drop()
        if path in scenario.get("delay", {}):
            time.sleep(float(scenario["delay"][path]))
        if path in scenario.get("redirect", []):
            return self.reply(302, "", headers=[("Location", "https://%s:%d%s" % (array_peer.origin_host, self.server.port, path))])
        if path in scenario.get("bomb", []):
            bombs = scenario["bomb"]
            data = array_peer.bomb(bombs[path]) if isinstance(bombs, dict) else bomb_bytes()
            return self.reply(200, data, headers=[("Content-Encoding", "gzip")])
        if path in scenario.get("body", {}):
            return self.send_json(200, None, raw=scenario["body"][path])
        query = parse_qs(parts.query)
        pieces = path[len(BASE):].strip("/").split("/") if path.startswith(BASE) else None
        if pieces == [""]:
            return self.types()
        if pieces and pieces[0] == "performance":
            return self.performance(query)
        if pieces and pieces[0] in EXCLUDED:
            self.problem("excluded type %s requested" % pieces[0])
        if pieces and len(pieces) == 1:
            return self.instance_list(pieces[0], query)
        if pieces and len(pieces) == 2:
            return self.detail(pieces[0], int(pieces[1]), query)
        self.problem("unknown request")
        return self.reply(404, "{}")

    def types(self):
        kinds = self.server.scenario.get("types", DEFAULT_TYPES)
        children = [{"name": kind, "href": "%s%s/%s" % (self.base(kind), BASE, kind)} for kind in kinds]
        return self.send_json(200, {"children": children, "links": [{"href": "self", "rel": "self"}]})

    def instance_list(self, kind, query):
        scenario = self.server.scenario
        status = scenario.get("list_status", {}).get(kind)
        if status:
            return self.send_json(int(status), {"message": "failed"})
        if kind in scenario.get("only_links", []):
            return self.send_json(200, {"links": [{"href": "x", "rel": "self"}]})
        only = query.get("cluster-name", [None])[0]

        def listed():
            yield "{%s: [" % json.dumps(LIST_KEY.get(kind, kind))
            separator = ""
            for index in range(1, self.count(kind) + 1):
                cluster = self.cluster_of(index - 1)
                if only is not None and cluster != only:
                    continue
                name = self.clusters()[index - 1] if kind == "clusters" else "%s-%d" % (kind, index)
                item = {"href": "%s%s/%s/%d" % (self.base(kind), BASE, kind, index), "name": name}
                if kind in ("volumes", "targets", "xenvs"):
                    item["sys-name"] = cluster
                yield separator + json.dumps(item)
                separator = ", "
            yield '], "links": []}'
        if self.count(kind) > array_peer.LARGE_LIST:
            return self.send_json(200, None, pieces=listed())
        return self.send_json(200, None, raw="".join(listed()))

    def detail(self, kind, index, query):
        scenario = self.server.scenario
        status = scenario.get("detail_status", {}).get("%s/%d" % (kind, index))
        if status:
            return self.send_json(int(status), {"message": "not found"})
        content = {"name": "%s-%d" % (kind, index), "index": index}
        if kind == "tdv":
            content.update({"sw-version": scenario.get("sw_version", "4.2.0"), "restapi-protocol-version": "2.0"})
        elif kind == "clusters":
            content.update({"name": self.clusters()[index - 1], "sys-psnt-serial-number": "PSNT%d" % index})
        else:
            content["sys-id"] = ["guid%d" % index, self.cluster_of(index - 1), index]
        if kind == "volumes" and index not in scenario.get("no_naa", []):
            content["naa-name"] = "" if index in scenario.get("naa_empty", []) else "514f0c5%09d" % index
        if "cluster-name" in query and kind not in ("tdv", "clusters"):
            content["asked-cluster"] = query["cluster-name"][0]
        return self.send_json(200, {"content": content, "links": []})

    def performance(self, query):
        scenario = self.server.scenario
        entity = query.get("entity", [""])[0]
        index = query.get("entity-index", ["0"])[0]
        cluster = query.get("cluster-name", [""])[0]
        if entity not in ENTITIES:
            self.problem("entity %r" % entity)
        if query.get("granularity") != ["one_minute"]:
            self.problem("granularity %r" % query.get("granularity"))
        if cluster not in self.clusters():
            self.problem("cluster %r" % cluster)
        window = scenario.get("window")
        if window and (query.get("from-time") != [window[0]] or query.get("to-time") != [window[1]]):
            self.problem("window %r %r" % (query.get("from-time"), query.get("to-time")))
        raw_query = self.path.split("?", 1)[1]
        for name in ("from-time", "to-time"):
            text = raw_query.split(name + "=", 1)[1].split("&", 1)[0] if name + "=" in raw_query else ""
            if any(not (c.isalnum() or c == "%") for c in text):
                self.problem("%s not encoded: %s" % (name, unquote(text)))
        status = scenario.get("perf_status", {}).get("%s/%s" % (entity, index))
        if status:
            return self.send_json(int(status), {"message": "no data"})
        if int(scenario.get("counter_rows", 1)) > array_peer.LARGE_LIST:
            return self.send_json(200, None, pieces=performance_pieces(scenario, index))
        return self.send_json(200, None, raw=performance_body(scenario, index))


def main():
    array_peer.run(__doc__, Handler, forbidden_listener="127.0.0.2")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
