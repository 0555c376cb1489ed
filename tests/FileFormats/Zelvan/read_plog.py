#!/usr/bin/env python3
"""Reads a performance log the way an outside reader does, without any of the collector's code.

usage: read_plog.py LOG [PRIVATE_KEY.pem] [--document OUT] [--stream OUT]

Checks the byte rules of the plain or the encrypted layout and prints "name=value" lines: the
format, the start tag without its line feed, each attribute of the root as the XML parser reads
it ("attribute.NAME"), then one line per machine, device and interface name and per entry line,
in document order, and an "unheld" line for each device, interface or entry that names what the
document does not hold. --document writes the whole recovered document, --stream the compressed
stream as stored (the plain layout's zlib stream, the encrypted layout's decrypted gzip stream). Any broken rule ends with
status 1 and the reason on standard error. The encrypted layout needs the private key; the
openssl command unwraps and decrypts."""

import base64
import hashlib
import hmac
import re
import sys
import xml.etree.ElementTree as ElementTree
import zlib

from outside_reader import fail, modulus_bytes, openssl, take_line

DECLARATION = b'<?xml version="1.0" encoding="utf-8"?>\n'
COLLECTOR = r'[A-Za-z0-9 \-_.!@#$%^*()+=?/:;]*'
PLAIN_TAG = re.compile(
    r'<plog version="21" collector="(' + COLLECTOR + r')" collectorVersion="([^"<&]*)" localStart="(\d+)" '
    r'localEnd="(\d+)" machineCount="(\d+)" deviceCount="(\d+)" entryCount="(\d+)" binaryLen="(\d+)" '
    r'adler32="(\d+)" utcOffset="(-?\d+)">\n$')
ENCRYPTED_TAG = re.compile(
    r'<plog version="2\.21" collector="(' + COLLECTOR + r')" collectorVersion="([^"<&]*)" localStart="(\d+)" '
    r'localEnd="(\d+)" utcOffset="(-?\d+)" webService="([^"<]*)">\n$')
BODY = re.compile(rb'<machines>\n(.*)</machines>\n<devices>\n(.*)</devices>\n<networkInterfaces>\n(.*)'
                  rb'</networkInterfaces>\n<entries>\n(.*)</entries>\n</plog>\n\Z', re.S)


def read_body(document, tag_end):
    """The inventory names and the entry lines; the document must be well-formed XML."""
    if b"\r" in document:
        fail("the document holds a carriage return")
    match = BODY.match(document, tag_end)
    if not match:
        fail("the document's blocks are not in order: %r" % document[tag_end:tag_end + 200])
    try:
        root = ElementTree.fromstring(document)
    except ElementTree.ParseError as error:
        fail("the document is not well-formed: %s" % error)
    entries = match.group(4).decode()
    # What the document names without holding it (the inventory and the entries' references),
    # listed for the caller to judge: a writer's test may store entries of no real machine.
    machines = {m.get("id") for m in root.find("machines")}
    devices = {d.get("id") for d in root.find("devices")}
    interfaces = {n.get("id") for n in root.find("networkInterfaces")}
    unheld = []
    for held, attribute in ([(d, "machineID") for d in root.find("devices")] +
                            [(n, "machine") for n in root.find("networkInterfaces")]):
        if held.get(attribute) not in machines:
            unheld.append("%s %s machine %s" % (held.tag, held.get("name"), held.get(attribute)))
    for line in entries.splitlines():
        for kind, attribute, known in (("macentry", "machine", machines), ("entry", "dev", devices),
                                       ("netentry", "net", interfaces)):
            reference = re.match(r'<%s %s="(\d+)"' % (kind, attribute), line)
            if reference and reference.group(1) not in known:
                unheld.append(line)
    return root, {
        "machines": [m.get("name") for m in root.find("machines")],
        "devices": [d.get("name") for d in root.find("devices")],
        "interfaces": [n.get("name") for n in root.find("networkInterfaces")],
        "entries": entries.splitlines(),
        "unheld": unheld,
    }


def read_plain(data):
    tag, pos = take_line(data, len(DECLARATION))
    match = PLAIN_TAG.match(tag.decode())
    if not match:
        fail("plain start tag is %r" % tag)
    stream = data[pos:]
    length, adler = int(match.group(8)), int(match.group(9))
    if len(stream) != length:
        fail("binaryLen %d but %d bytes follow the tag" % (length, len(stream)))
    if stream[0] != 0x78:
        fail("the stream's zlib header is not a 32 KiB window: %02x" % stream[0])
    inflater = zlib.decompressobj()
    body = inflater.decompress(stream)
    if not inflater.eof or inflater.unused_data:
        fail("the zlib stream does not end at the end of the file")
    if zlib.adler32(body) != adler or int.from_bytes(stream[-4:], "big") != adler:
        fail("adler32 %d, content %d, trailer %d" % (adler, zlib.adler32(body), int.from_bytes(stream[-4:], "big")))
    document = DECLARATION + tag + body
    root, summary = read_body(document, len(DECLARATION) + len(tag))
    if int(match.group(5)) != len(summary["machines"]) or int(match.group(6)) != len(summary["devices"]):
        fail("machineCount/deviceCount do not match the document")
    summary.update(format="plain", tag=tag.decode(), attributes=dict(root.attrib), document=document.decode(),
                   stream=stream)
    return summary


def read_encrypted(data, key_path):
    lines = []
    pos = 0
    for _ in range(4):
        line, pos = take_line(data, pos)
        lines.append(line)
    if lines[0] != b"OSTIV QORVA File 2.21\n":
        fail("first line is %r" % lines[0])
    match = re.match(rb"HMAC256: ([A-Za-z0-9+/]{43}=)\n\Z", lines[1])
    if not match:
        fail("HMAC line is %r" % lines[1])
    if not lines[2].startswith(b"KeyID: ") or lines[3] != b"\n":
        fail("key id lines are %r %r" % (lines[2], lines[3]))
    if key_path is None:
        fail("the encrypted layout needs the private key")
    payload = data[pos:]
    size = modulus_bytes(key_path)
    wrapped, iv, cipher = payload[:size], payload[size:size + 16], payload[size + 16:]
    key = openssl(["pkeyutl", "-decrypt", "-inkey", key_path, "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                   "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"], wrapped)
    if len(key) != 32:
        fail("the wrapped key holds %d bytes" % len(key))
    expected = base64.b64encode(hmac.new(key, payload, hashlib.sha256).digest())
    if not hmac.compare_digest(expected, match.group(1)):
        fail("HMAC mismatch")
    gz = openssl(["enc", "-d", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()], cipher)
    if gz[:4] != b"\x1f\x8b\x08\x00" or gz[4:8] != b"\0\0\0\0":
        fail("gzip header is %s" % gz[:10].hex())
    inflater = zlib.decompressobj(31)
    document = inflater.decompress(gz)
    if not inflater.eof or inflater.unused_data:
        fail("the gzip stream does not end at the end of the payload")
    if not document.startswith(DECLARATION):
        fail("the document does not begin with the declaration")
    tag, tag_end = take_line(document, len(DECLARATION))
    if not ENCRYPTED_TAG.match(tag.decode()):
        fail("encrypted start tag is %r" % tag)
    root, summary = read_body(document, tag_end)
    summary.update(format="encrypted", tag=tag.decode(), attributes=dict(root.attrib), document=document.decode(),
                   keyId=lines[2][7:-1].decode(), stream=gz)
    return summary


def main():
    args = sys.argv[1:]
    outputs = {}
    for option in ("--document", "--stream"):
        if option in args:
            at = args.index(option)
            outputs[option] = args[at + 1]
            del args[at:at + 2]
    if not args:
        fail(__doc__)
    data = open(args[0], "rb").read()
    key_path = args[1] if len(args) > 1 else None
    summary = read_plain(data) if data.startswith(DECLARATION) else read_encrypted(data, key_path)
    if "--document" in outputs:
        with open(outputs["--document"], "wb") as out:
            out.write(summary["document"].encode())
    if "--stream" in outputs:
        with open(outputs["--stream"], "wb") as out:
            out.write(summary["stream"])
    out = ["format=" + summary["format"], "tag=" + summary["tag"].rstrip("\n")]
    if "keyId" in summary:
        out.append("keyId=" + summary["keyId"])
    out += ["attribute.%s=%s" % item for item in summary["attributes"].items()]
    for kind, key in (("machine", "machines"), ("device", "devices"), ("interface", "interfaces"),
                      ("entry", "entries"), ("unheld", "unheld")):
        out += ["%s=%s" % (kind, value) for value in summary[key]]
    sys.stdout.write("".join(line.replace("\n", "\\n") + "\n" for line in out))


main()
