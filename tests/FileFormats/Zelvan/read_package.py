#!/usr/bin/env python3
"""Reads a package file the way an outside reader does, without any of the collector's code.

usage: read_package.py PACKAGE [PRIVATE_KEY.pem]

Checks every rule of the layout and prints a summary on standard output, one "name=value" line each; any broken rule
ends with status 1 and the reason on standard error. The private key is needed for the
encrypted layout; decryption uses the openssl command."""

import base64
import gzip
import hashlib
import hmac
import json
import re
import sys

from outside_reader import fail, modulus_bytes, openssl, take_line

FIRST_LINE = b"OSTIV QORVA PACKAGE File 2.21\n"
HMAC_SPAN_EXTRA = 272


def keep_order(pairs):
    obj = dict(pairs)
    if len(obj) != len(pairs):
        fail("duplicate JSON keys: %r" % [k for k, _ in pairs])
    obj["__keys__"] = [k for k, _ in pairs]
    obj["__types__"] = {k: type(v).__name__ for k, v in pairs}
    return obj


def strip_meta(obj):
    return {k: v for k, v in obj.items() if not k.startswith("__")}


def main():
    if len(sys.argv) < 2:
        fail(__doc__)
    data = open(sys.argv[1], "rb").read()
    key_path = sys.argv[2] if len(sys.argv) > 2 else None
    summary = {"lines": [], "lineSizes": []}

    line, pos = take_line(data, 0)
    if line != FIRST_LINE:
        fail("first line is %r" % line)
    lines = [line]
    line, pos = take_line(data, pos)
    lines.append(line)
    keyed = line.startswith(b"HMAC256: ")
    if keyed:
        match = re.fullmatch(rb"HMAC256: ([A-Za-z0-9+/]{43}=) {5}\n", line)
        if not match:
            fail("HMAC line is %r" % line)
        line, pos = take_line(data, pos)
        lines.append(line)
        if not line.startswith(b"KeyID: "):
            fail("third line is %r" % line)
        summary["keyId"] = line[7:-1].decode()
    else:
        match = re.fullmatch(rb"SHA256: ([A-Za-z0-9+/]{43}=)\n", line)
        if not match:
            fail("SHA-256 line is %r" % line)
    digest_text = match.group(1).decode()
    line, pos = take_line(data, pos)
    lines.append(line)
    length_match = re.fullmatch(rb"Manifest Length: (\d+)\n", line)
    if not length_match:
        fail("manifest length line is %r" % line)
    manifest_length = int(length_match.group(1))
    line, pos = take_line(data, pos)
    lines.append(line)
    if line != b"\n":
        fail("no empty line after the header")
    payload = data[pos:]
    summary["layout"] = "keyed" if keyed else "plain"
    summary["lines"] = {str(i): l.decode()[:-1] for i, l in enumerate(lines)}
    summary["lineSizes"] = [len(l) for l in lines]
    summary["manifestLength"] = manifest_length

    if keyed:
        if key_path is None:
            fail("an encrypted package needs the private key")
        size = modulus_bytes(key_path)
        wrapped, iv, cipher = payload[:size], payload[size:size + 16], payload[size + 16:]
        aes_key = openssl(["pkeyutl", "-decrypt", "-inkey", key_path, "-pkeyopt", "rsa_padding_mode:oaep",
                           "-pkeyopt", "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"], wrapped)
        if len(aes_key) != 32:
            fail("the wrapped key is %d bytes" % len(aes_key))
        span = payload[:manifest_length + HMAC_SPAN_EXTRA]
        if len(span) != manifest_length + HMAC_SPAN_EXTRA:
            fail("payload shorter than the HMAC span")
        expected = base64.b64encode(hmac.new(aes_key, span, hashlib.sha256).digest()).decode()
        if expected != digest_text:
            fail("HMAC does not match")
        if len(cipher) == 0 or len(cipher) % 16 != 0:
            fail("cipher text of %d bytes" % len(cipher))
        plain = openssl(["enc", "-d", "-aes-256-cbc", "-K", aes_key.hex(), "-iv", iv.hex()], cipher)
        summary["wrappedKeyLength"] = len(wrapped)
        summary["aesKey"] = aes_key.hex()
        summary["iv"] = iv.hex()
        summary["cipherLength"] = len(cipher)
    else:
        plain = payload
        aes_key = None
        expected = base64.b64encode(hashlib.sha256(plain[:manifest_length]).digest()).decode()
        if expected != digest_text:
            fail("SHA-256 of the manifest does not match")

    manifest_bytes, area = plain[:manifest_length], plain[manifest_length:]
    if len(manifest_bytes) != manifest_length:
        fail("payload shorter than the manifest")
    try:
        text = gzip.decompress(manifest_bytes).decode("utf-8")
    except Exception as error:  # noqa: BLE001 - any failure is a broken package
        fail("manifest is not gzip of UTF-8 text: %s" % error)
    manifest = json.loads(text, object_pairs_hook=keep_order)
    summary["manifestKeys"] = manifest["__keys__"]
    summary["manifestTypes"] = manifest["__types__"]
    summary["manifest"] = {k: v for k, v in strip_meta(manifest).items() if k != "files"}
    summary["dataAreaSize"] = len(area)

    entries = []
    contiguous = True
    expected_offset = 0
    for item in manifest.get("files", []):
        offset, length = item.get("offset"), item.get("length")
        if not isinstance(offset, int) or not isinstance(length, int) or offset < 0 or length < 0:
            fail("entry %r has no valid offset and length" % item.get("fileName"))
        if offset + length > len(area):
            fail("entry %r runs past the data area" % item.get("fileName"))
        stored = area[offset:offset + length]
        entry = strip_meta(item)
        entry["keys"] = item["__keys__"]
        entry["types"] = item["__types__"]
        entry["storedSha256"] = hashlib.sha256(stored).hexdigest()
        if aes_key is not None and item.get("integrity"):
            computed = base64.b64encode(hmac.new(aes_key, stored, hashlib.sha256).digest()).decode()
            entry["integrityOk"] = computed == item["integrity"]
            if not entry["integrityOk"]:
                fail("integrity of %r does not match" % item.get("fileName"))
        content = stored
        if item.get("isCompressed") is True and length > 0:
            try:
                content = gzip.decompress(stored)
            except Exception as error:  # noqa: BLE001
                fail("entry %r is not a gzip stream: %s" % (item.get("fileName"), error))
        entry["contentSha256"] = hashlib.sha256(content).hexdigest()
        entry["contentLength"] = len(content)
        contiguous = contiguous and offset == expected_offset
        expected_offset = offset + length
        entries.append(entry)
    summary["entries"] = entries
    summary["contiguous"] = contiguous and expected_offset == len(area)
    for line in flatten("", summary):
        sys.stdout.write(line + "\n")


def scalar(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, list):
        return ",".join(scalar(v) for v in value)
    return str(value)


# One "name=value" line per value, so that the tests need no JSON parser: nested names are
# joined with dots, entries are numbered ("entries.0.fileName"), lists are joined with commas.
def flatten(prefix, value):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from flatten(prefix + key + ".", item)
    elif isinstance(value, list) and value and isinstance(value[0], dict):
        for index, item in enumerate(value):
            yield from flatten(prefix + str(index) + ".", item)
    else:
        yield prefix[:-1] + "=" + scalar(value).replace("\n", "\\n")


main()
