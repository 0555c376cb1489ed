#!/usr/bin/env python3
"""A stand-in Arvel storage array on the loopback: its HTTPS REST API as the collector uses it.

Prints the chosen port as the first line of standard output. Every request is
recorded as http_server.py does (--record DIR: request-N.bin and one JSON line in
requests.jsonl with request, connection, method, target, version, headers), and
every departure from what a client of the array must send is appended as one
JSON line to DIR/problems.jsonl (a test expects that file to stay empty).

Checked on every request: "X-KAPRIN-REST-CLIENT: true"; Authorization only on
the login, with the expected Basic value; the session cookie on every request
after the login; the Accept value (JSON, or the download one); for instance
requests the page size, the "fields" list of the type (serviceInfo by major
version); for the archive listing the exact query.

The scenario (--scenario FILE, JSON object; every key optional):
  user, password          the Basic credentials the login expects (admin/secret)
  version                 softwareVersion of basicSystemInfo ("4.2.1"; null: none)
  basic_entries           number of basicSystemInfo entries (1)
  basic_status            status of basicSystemInfo (200)
  basic_body              raw body of basicSystemInfo instead
  serial                  productSerialNumber of serviceInfo ("FNM0001")
  token                   the CSRF token header value ("tok-123"; null: no header)
  login                   list of login replies in order, the last repeating:
                          {"status": 200} | {"redirect": "/path"} (same host; "{n}" in it becomes
                          the login's number, from 1) |
                          {"redirect_url": "https://host:port/path"} | {"status": 302} (no Location) |
                          {"status": N} | {"drop": true} (closed, no reply) |
                          {"delay": seconds} (answered 200 after the delay) |
                          {"body": text} (200 with the session's headers and this raw body)
  counts                  {type: number of instances} (1 each by default)
  type_status             {type: status} for the first page (e.g. 422, 404)
  type_body               {type: raw body text} sent with 200 for the first page
  type_cut                {type: how} the first page cut short, then the connection closed:
                          "drop" (half the announced length, no TLS close), "short" (the whole
                          page under a Content-Length 100 bytes longer, TLS closed in order) or
                          "chunked" (half the page in one chunk, no last chunk, TLS closed in
                          order)
  padding                 bytes of filler in each instance (for large replies)
  page_size               instances in a full page (2000; more makes one huge page)
  expire_after            after this many requests every request gets 401
  archives                list of {"id", "name", "startTime", "endTime", "size"}
  archive_list_body       raw body of the archive listing instead
  archive_kind            "zip" (a zip of one file), "gzzip" (a zip whose first
                          entry is a .gz file), "notzip" (plain bytes)
  archive_bytes           size of the generated archive payload (1000)
  downloads               {id: [action, ...]} one action per attempt, the last
                          repeating: 200, 422, 500, "drop" (closed, no reply),
                          "cut" (200 with the whole length announced, closed
                          after half the body) or "slow" (200 after 1.5 seconds)
  download_type           Content-Type of downloads ("application/octet-stream")
  encoding                every JSON reply compressed: "gzip", "deflate" (a zlib stream) or
                          "deflate-raw" (raw deflate data under "deflate", as some servers send it)
  type_gzip               {type: path} the first page answered 200 with the bytes of that file
                          as they are, under "Content-Encoding: gzip" (a large page made once)
  bomb                    {type: shape} the first page answered 200 with the gzip body
                          array_peer.bomb makes of the shape (megabytes of blanks inflating a
                          thousandfold, or megabytes of a repeated unit)
  error_body              {"text": ..., "encoding": "gzip"} the body of every status the
                          scenario answers instead of 200 (type_status, login)
"""

import base64
import gzip
import zlib
import io
import json
import sys
import threading
import time
import zipfile
from urllib.parse import parse_qs, urlsplit

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import array_peer  # noqa: E402

FIELDS = {
    "alert": "timestamp,severity,component,message,description,resolution,isAcknowledged",
    "battery": "health,needsReplacement,slotNumber,name,manufacturer,model,firmwareVersion,kaprinPartNumber,"
               "kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,parentStorageProcessor",
    "candidateSoftwareVersion": "version,revision,releaseDate,type",
    "dae": "health,needsReplacement,slotNumber,name,manufacturer,model,kaprinPartNumber,kaprinSerialNumber,"
           "vendorPartNumber,vendorSerialNumber,enclosureType,busId,driveTypes,currentPower,avgPower,maxPower,"
           "currentTemperature,avgTemperature,maxTemperature,currentSpeed,parentSystem",
    "disk": "health,needsReplacement,parent,slotNumber,busId,name,manufacturer,model,version,kaprinPartNumber,"
            "kaprinSerialNumber,tierType,diskGroup,rpm,isSED,pool,isInUse,isTolvexCacheInUse,size,rawSize,"
            "vendorSize,wwn,diskTechnology,parentDae,parentDpe,bank,bankSlotNumber,bankSlot",
    "dnsServer": "domain",
    "dpe": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,kaprinPartNumber,kaprinSerialNumber,"
           "vendorPartNumber,vendorSerialNumber,enclosureType,busId,driveTypes,currentPower,avgPower,maxPower,"
           "currentTemperature,avgTemperature,maxTemperature,currentSpeed,parentSystem",
    "encryption": "encryptionMode,encryptionStatus,encryptionPercentage,keyManagerBackupKeyStatus",
    "ethernetPort": "health,storageProcessor,needsReplacement,name,portNumber,speed,connectorType,bond,isLinkUp",
    "fan": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,kaprinPartNumber,kaprinSerialNumber,"
           "vendorPartNumber,vendorSerialNumber,parentDpe,parentDae",
    "tolvexCache": "sizeTotal,sizeFree,numberOfDisks",
    "fcPort": "health,parent,slotNumber,wwn,availableSpeeds,currentSpeed,requestedSpeed,connectorType,"
              "storageProcessor,needsReplacement,nPortId,name,parentIOModule,parentStorageProcessor",
    "feature": "name,state,reason,license",
    "filesystem": "health,name,description,type,sizeTotal,sizeUsed,sizeAllocated,isReadOnly,isThinEnabled,"
                  "isCIFSSyncWritesEnabled,pool,isCIFSOpLocksEnabled,nasServer,isCIFSNotifyOnWriteEnabled,"
                  "cifsNotifyOnChangeDirDepth,tieringPolicy,supportedProtocols,metadataSize,metadataSizeAllocated,"
                  "perTierSizeUsed,snapsSize,snapsSizeAllocated,snapCount,isSMBCA,hostIOSize,cifsShare,nfsShare",
    "host": "name,description,type,osType,hostUUID,fcHostInitiators,iscsiHostInitiators,hostLUNs,datastores,"
            "nfsShareAccesses,hostVVolDatastore,vms",
    "hostLUN": "host,type,hlu,lun",
    "ioModule": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,kaprinPartNumber,"
                "kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,systemName,parentStorageProcessor",
    "installedSoftwareVersion": "version,revision,releaseDate,hotFixes,packageVersions",
    "lun": "health,name,description,type,sizeTotal,sizeUsed,sizeAllocated,perTierSizeUsed,isThinEnabled,"
           "storageResource,pool,wwn,defaultNode,isReplicationDestination,metadataSize,metadataSizeAllocated,"
           "snapsSize,snapsSizeAllocated,snapCount",
    "memoryModule": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,kaprinPartNumber,"
                    "kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,parentStorageProcessor,"
                    "firmwareVersion,size,isInserted",
    "pool": "health,name,description,raidType,sizeFree,sizeTotal,sizeUsed,sizeSubscribed,tiers,isEmpty,"
            "isHarvestEnabled,isSnapHarvestEnabled,metadataSizeSubscribed,snapSizeSubscribed,metadataSizeUsed,"
            "snapSizeUsed",
    "powerSupply": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,firmwareVersion,"
                   "kaprinPartNumber,kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,parentDpe,parentDae",
    "raidGroup": "type,name,wwn,sizeTotal,tierType,pool,diskGroup,raidType,disks",
    "serviceInfo": "productName,productSerialNumber,systemUUID,isSSHEnabled,ulvoStatus,sps",
    "ssd": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,firmwareVersion,kaprinPartNumber,"
           "kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,parentStorageProcessor",
    "storageResource": "id,name,type,sizeTotal,sizeUsed,sizeAllocated,sizePreallocated,sizeAllocatedTotal,"
                       "dataReductionStatus,dataReductionSizeSaved,dataReductionPercent,dataReductionRatio,"
                       "metadataSize,metadataSizeAllocated,snapsSizeTotal,snapsSizeAllocated",
    "systemCapacity": "id,sizeTotal,sizeUsed,sizeFree,sizePreallocated,compressionSizeSaved,compressionPercent,"
                      "compressionRatio,dataReductionSizeSaved,dataReductionPercent,dataReductionRatio,"
                      "sizeSubscribed,totalLogicalSize,thinSavingsRatio,snapsSavingsRatio,overallEfficiencyRatio",
    "storageProcessor": "health,needsReplacement,parent,slotNumber,name,manufacturer,model,kaprinPartNumber,"
                        "kaprinSerialNumber,vendorPartNumber,vendorSerialNumber,sasExpanderVersion,"
                        "biosFirmwareRevision,postFirmwareRevision,memorySize,parentDpe",
    "virtualVolume": "health,name,vvolType,replicaType,parent,pool,capabilityProfile,policyProfileName,isCompliant,"
                     "isThinEnabled,sizeTotal,sizeUsed,bindings,vmUUID,vm,vmDisk",
}
LOGIN_PATH = "/api/types/loginSessionInfo"
LIST_QUERY = ("compact=true&visibility=Engineering&fields=name,startTime,endTime,size&with_entrycount=true"
              "&page=1&per_page=168&orderby=endTime%20DESC")
ACCEPT_JSON = "application/json"
ACCEPT_DOWNLOAD = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
COOKIE = "arvel_session=c0ffee42"

_lock = threading.Lock()
_state = {"logins": 0, "attempts": {}}


def major_of(version):
    try:
        return int(str(version).split(".")[0], 0)
    except (ValueError, TypeError):
        return 0


def expected_fields(kind, scenario):
    fields = FIELDS[kind]
    # The client knows the version only from a single basicSystemInfo entry.
    readable = int(scenario.get("basic_entries", 1)) == 1
    if kind == "serviceInfo" and readable and major_of(scenario.get("version", "4.2.1")) > 4:
        fields = fields.replace("ulvoStatus,", "")
    return "id," + fields


def plain_chunks(size):
    """The bytes (i * 7) & 0xFF for i below size, in pieces of 1 MiB (the pattern repeats
    every 256 bytes), so that archives of gigabytes are made as they are sent."""
    block = bytes((i * 7) & 0xFF for i in range(256)) * 4096
    while size > 0:
        yield block[:size]
        size -= len(block)


# The zlib window bits of each encoding the scenario may name.
WINDOW_BITS = {"gzip": 31, "deflate": 15, "deflate-raw": -15}


def compress(data, encoding):
    if encoding == "gzip":
        return gzip.compress(data, mtime=0)
    if encoding == "deflate":
        return zlib.compress(data)
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    return raw.compress(data) + raw.flush()


def instances_pieces(scenario, kind, page):
    """The text of one page of a type's instances, an entry a piece."""
    count = int(scenario.get("counts", {}).get(kind, 1))
    size = int(scenario.get("page_size", 2000))
    first = (page - 1) * size
    padding = "x" * int(scenario.get("padding", 0))
    yield '{"@base": %s, "entryCount": %d, "entries": [' % (json.dumps(kind), count)
    for index in range(first, min(count, first + size)):
        content = {"id": "%s_%d" % (kind, index)}
        if kind == "serviceInfo":
            content["productSerialNumber"] = scenario.get("serial", "FNM0001")
            content["isSSHEnabled"] = True
        else:
            content["name"] = "%s %d" % (kind, index)
        if padding:
            content["padding"] = padding
        entry = {"@base": "https://x/api/instances/%s/%s" % (kind, content["id"]), "content": content}
        yield (", " if index > first else "") + json.dumps(entry)
    yield "]}"


def instances_body(scenario, kind, page):
    """The text of one page of a type's instances (also read by the benchmarks' driver)."""
    return "".join(instances_pieces(scenario, kind, page))


def archive_payload(scenario):
    kind = scenario.get("archive_kind", "zip")
    size = int(scenario.get("archive_bytes", 1000))
    data = b"".join(plain_chunks(size))
    if kind == "notzip":
        return data
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        if kind == "gzzip":
            archive.writestr(fixed_entry("perf.sqlite.gz"), gzip.compress(data, mtime=0))
            archive.writestr(fixed_entry("second.txt"), b"not this one")
        else:
            archive.writestr(fixed_entry("perf.sqlite"), data)
    return out.getvalue()


def fixed_entry(name):
    """A zip entry with a fixed time: the same archive sent twice, a second apart, is the same
    bytes, as the array's own file would be."""
    entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    entry.external_attr = 0o600 << 16
    return entry


class Handler(array_peer.Handler):
    def do_GET(self):
        scenario = self.server.scenario
        self.record()
        parts = urlsplit(self.path)
        login = parts.path == LOGIN_PATH
        if self.headers.get("X-KAPRIN-REST-CLIENT") != "true":
            self.problem("no X-KAPRIN-REST-CLIENT header")
        authorization = self.headers.get("Authorization")
        if login:
            user = scenario.get("user", "admin")
            password = scenario.get("password", "secret")
            wanted = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            if authorization != wanted:
                self.problem("login without the expected Basic value")
                return self.reply(401, "{}")
        else:
            if authorization is not None:
                self.problem("Authorization after the login")
            if COOKIE not in (self.headers.get("Cookie") or ""):
                self.problem("no session cookie")
        download = parts.path == "/download/archive"
        if self.headers.get("Accept") != (ACCEPT_DOWNLOAD if download else ACCEPT_JSON):
            self.problem("Accept %r" % self.headers.get("Accept"))
        expire = scenario.get("expire_after")
        if expire is not None and self.number > int(expire):
            return self.reply(401, '{"error": "session expired"}')
        try:
            if login:
                return self.login(scenario, parts)
            if parts.path == "/api/types/basicSystemInfo/instances":
                return self.basic(scenario)
            if parts.path == "/api/types/archive/instances":
                return self.archive_list(scenario, parts)
            if download:
                return self.download(scenario, parts)
            pieces = parts.path.split("/")
            if len(pieces) == 5 and pieces[1:3] == ["api", "types"] and pieces[4] == "instances":
                return self.instances(scenario, pieces[3], parts)
        except array_peer.Drop:
            self.close_connection = True
            raise
        self.problem("unknown request")
        return self.reply(404, "{}")

    def reply(self, status, body, content_type="application/json", headers=()):
        scenario = self.server.scenario
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        error = scenario.get("error_body")
        if status not in (200, 302) and error is not None:
            data = error["text"].encode("utf-8")
            if error.get("encoding"):
                data = compress(data, error["encoding"])
                headers = list(headers) + [("Content-Encoding", error["encoding"])]
        elif content_type == "application/json" and scenario.get("encoding") and data:
            encoding = scenario["encoding"]
            data = compress(data, encoding)
            headers = list(headers) + [("Content-Encoding", "deflate" if encoding == "deflate-raw" else encoding)]
        return super().reply(status, data, content_type, headers)

    def login(self, scenario, parts):
        with _lock:
            step = _state["logins"]
            _state["logins"] += 1
        steps = scenario.get("login", [{"status": 200}])
        spec = steps[min(step, len(steps) - 1)]
        if spec.get("drop"):
            self.drop()
        if "delay" in spec:
            time.sleep(float(spec["delay"]))
        if "redirect" in spec or "redirect_url" in spec:
            where = spec.get("redirect_url") or "https://127.0.0.1:%d%s" % (
                self.server.port, spec["redirect"].replace("{n}", str(step + 1)))
            return self.reply(302, "", headers=[("Location", where)])
        status = int(spec.get("status", 200))
        if status != 200:
            return self.reply(status, '{"error": "login refused"}')
        headers = [("Set-Cookie", COOKIE + "; Path=/; Secure; HttpOnly")]
        if scenario.get("token", "tok-123") is not None:
            headers.append(("KAPRIN-CSRF-TOKEN", scenario.get("token", "tok-123")))
        body = spec.get("body", '{"@base": "loginSessionInfo", "entries": []}')
        return self.reply(200, body, headers=headers)

    def basic(self, scenario):
        content = {"id": "0", "name": "Arvel-Test", "model": "Arvel 480", "apiVersion": "5.1"}
        if scenario.get("version", "4.2.1") is not None:
            content["softwareVersion"] = scenario.get("version", "4.2.1")
        entries = [{"content": dict(content)} for _ in range(int(scenario.get("basic_entries", 1)))]
        if "basic_body" in scenario:
            return self.reply(200, scenario["basic_body"])
        return self.reply(int(scenario.get("basic_status", 200)), json.dumps({"entries": entries}))

    def instances(self, scenario, kind, parts):
        query = parse_qs(parts.query)
        if kind not in FIELDS:
            self.problem("unknown type " + kind)
            return self.reply(404, "{}")
        if query.get("fields") != [expected_fields(kind, scenario)]:
            self.problem("fields of %s: %s" % (kind, query.get("fields")))
        if query.get("per_page") != ["2000"]:
            self.problem("per_page %s" % query.get("per_page"))
        page = int(query.get("page", ["0"])[0])
        if page == 1 and kind in scenario.get("type_status", {}):
            status = int(scenario["type_status"][kind])
            return self.reply(status, '{"error": {"errorCode": %d}}' % status)
        if page == 1 and kind in scenario.get("type_gzip", {}):
            with open(scenario["type_gzip"][kind], "rb") as source:
                data = source.read()
            return array_peer.Handler.reply(self, 200, data, headers=[("Content-Encoding", "gzip")])
        if page == 1 and kind in scenario.get("bomb", {}):
            data = array_peer.bomb(scenario["bomb"][kind])
            return array_peer.Handler.reply(self, 200, data, headers=[("Content-Encoding", "gzip")])
        if page == 1 and kind in scenario.get("type_cut", {}):
            return self.cut(scenario["type_cut"][kind], instances_body(scenario, kind, page).encode())
        if page == 1 and kind in scenario.get("type_body", {}):
            return self.reply(200, scenario["type_body"][kind])
        size = int(scenario.get("page_size", 2000))
        listed = min(int(scenario.get("counts", {}).get(kind, 1)) - (page - 1) * size, size)
        if listed > array_peer.LARGE_LIST:
            encoding = scenario.get("encoding")
            headers = [("Content-Encoding", "deflate" if encoding == "deflate-raw" else encoding)] if encoding else []
            return self.reply_as_made(200, instances_pieces(scenario, kind, page), headers=headers,
                                      wbits=WINDOW_BITS.get(encoding))
        return self.reply(200, instances_body(scenario, kind, page))

    def cut(self, how, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if how == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            half = data[:len(data) // 2]
            self.wfile.write(b"%x\r\n" % len(half) + half + b"\r\n")
        else:
            self.send_header("Content-Length", str(len(data) + (100 if how == "short" else 0)))
            self.end_headers()
            self.wfile.write(data if how == "short" else data[:len(data) // 2])
        self.wfile.flush()
        if how != "drop":
            try:
                self.connection.unwrap()
            except (OSError, ValueError):
                pass
        self.drop()

    def archive_list(self, scenario, parts):
        if parts.query != LIST_QUERY:
            self.problem("archive list query %s" % parts.query)
        if "archive_list_body" in scenario:
            return self.reply(200, scenario["archive_list_body"])
        entries = [{"content": archive} for archive in scenario.get("archives", [])]
        return self.reply(200, json.dumps({"entryCount": len(entries), "entries": entries}))

    def download(self, scenario, parts):
        ids = parse_qs(parts.query).get("ids", [""])[0]
        with _lock:
            attempt = _state["attempts"].get(ids, 0)
            _state["attempts"][ids] = attempt + 1
        actions = scenario.get("downloads", {}).get(ids, [200])
        action = actions[min(attempt, len(actions) - 1)]
        if action == "drop":
            self.drop()
        kind = scenario.get("download_type", "application/octet-stream")
        if action == "cut":
            payload = archive_payload(scenario)
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload[:len(payload) // 2])
            self.wfile.flush()
            self.drop()
        if action == "slow":
            time.sleep(1.5)
            action = 200
        if int(action) != 200:
            return self.reply(int(action), '{"error": "no archive"}')
        if scenario.get("archive_kind", "zip") == "notzip":
            size = int(scenario.get("archive_bytes", 1000))
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            for chunk in plain_chunks(size):
                self.wfile.write(chunk)
            return None
        return self.reply(200, archive_payload(scenario), content_type=kind)


def main():
    array_peer.run(__doc__, Handler)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
