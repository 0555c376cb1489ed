"""Makes the array and backup-product files the file targets read, from a JSON list on stdin.

Usage: array_files.py DIR < SPEC. Each item names a file under DIR ("path") and says what to
put in it; the bytes are built from, in this order:
  "zip": [item, ...]      a zip archive whose entries ("name") are built the same way (nesting)
  "brondi": {...}         a configuration database: "version" [major, minor, build], "order"
                          "big" or "little", "magic" hex (DEDEDEDE), "size" of the header (512)
  "btp": {...}            a binary telemetry head: "calid", "at" (offset of the pattern),
                          "count" (the count byte, default the identifier's length), "size"
  "hex" / "text"          bytes as hex, or text as UTF-8 (both may be given: hex first)
then "repeat" (the bytes so many times), "pad_to" (filled with "x" up to that size), "append"
(text after them) and "gzip" (true: the result gzipped).
"""
import gzip
import io
import json
import os
import struct
import sys
import zipfile

BTP_PATTERN = struct.pack("<I", 9) + "Calbrinox".encode("utf-16-le")


def brondi(spec):
    major, minor, build = spec.get("version", [7, 6, 0])
    word = (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFFFF)
    order = ">" if spec.get("order", "big") == "big" else "<"
    header = bytearray(spec.get("size", 512))
    magic = bytes.fromhex(spec.get("magic", "DEDEDEDE"))
    header[0:len(magic)] = magic[:len(header)]
    if len(header) >= 292:
        header[288:292] = struct.pack(order + "I", word)
    return bytes(header)


def btp(spec):
    calid = spec["calid"]
    units = calid.encode("utf-16-le")
    at = spec.get("at", 16)
    count = spec.get("count", len(calid))
    body = bytearray(b"\x01" * at) + BTP_PATTERN + struct.pack("<I", count) + units
    size = spec.get("size", max(len(body), 200))
    body = body[:size] + b"\x02" * (size - len(body))
    return bytes(body)


def content(spec):
    data = b""
    if "zip" in spec:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for entry in spec["zip"]:
                archive.writestr(entry["name"], content(entry))
        data = buffer.getvalue()
    if "brondi" in spec:
        data += brondi(spec["brondi"])
    if "btp" in spec:
        data += btp(spec["btp"])
    if "hex" in spec:
        data += bytes.fromhex(spec["hex"])
    if "text" in spec:
        data += spec["text"].encode("utf-8")
    data *= spec.get("repeat", 1)
    if "pad_to" in spec:
        data += b"x" * (spec["pad_to"] - len(data))
    data += spec.get("append", "").encode("utf-8")
    if spec.get("gzip"):
        data = gzip.compress(data)
    return data


def main():
    folder = sys.argv[1]
    for item in json.load(sys.stdin):
        path = os.path.join(folder, item["path"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content(item))


main()
