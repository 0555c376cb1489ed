#!/usr/bin/env python3
"""Peak memory of the array collections against their bound, shape by shape.

    bench/array_memory.py [--build build-rel] [--scale 1.0] [SHAPE ...]

Each shape runs the stand-in array of tests/Support/servers on the loopback (HTTPS with a CA
and server certificate made for the run) and the collection bench (build/bench/arvel_collect or
strelvo_collect) against it, and prints one line per shape:

    shape result growth_kib bound_kib python_kib largest_reply_bytes within

growth_kib is the bench's peak_rss_kib - base_rss_kib; bound_kib is 64 MiB + 2 x the largest
reply + python_kib, the peak RSS growth of python3's json.load on that reply's text. The
largest reply is counted as the JSON text (a compressed reply's inflated text when that is
larger). --scale shrinks every shape (0.1 for a quick look).

Shapes: arvel_pages (100 MB of inventory in 2 MB pages), arvel_one_page (one 100 MB page of
small fields), strelvo_volumes (20,000 volumes), strelvo_perf (one 100 MB performance reply).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "tests", "Support", "servers")
sys.path.insert(0, SERVERS)
sys.dont_write_bytecode = True
import arvel_array  # noqa: E402
import strelvo_array  # noqa: E402

ARCHIVES = [{"id": "a%d" % i, "name": "archive_a%d" % i, "startTime": "2026-03-10T%02d:00:00.000Z" % (12 - i),
             "endTime": "2026-03-10T%02d:00:00.000Z" % (13 - i), "size": 1000} for i in range(2)]


def shapes(scale):
    """name -> (stand-in script, bench program, scenario, the largest reply's text)."""
    pages = max(2, int(50 * scale))
    one_page = max(2000, int(1_000_000 * scale))
    volumes = max(10, int(20000 * scale))
    rows = max(10, int(3_400_000 * scale))
    result = {}

    scenario = {"counts": {"alert": pages * 1000, "lun": pages * 1000}, "padding": 880, "archives": ARCHIVES}
    result["arvel_pages"] = ("arvel_array.py", "arvel_collect", scenario,
                             lambda s=scenario: arvel_array.instances_body(s, "alert", 1))
    scenario = {"counts": {"alert": one_page}, "page_size": one_page, "archives": ARCHIVES}
    result["arvel_one_page"] = ("arvel_array.py", "arvel_collect", scenario,
                                lambda s=scenario: arvel_array.instances_body(s, "alert", 1))
    scenario = {"counts": {"volumes": volumes}}

    def volume_list(count=volumes):
        items = [{"href": "https://127.0.0.1:443/api/json/v2/types/volumes/%d" % i, "name": "volumes-%d" % i,
                  "sys-name": "xbrick1"} for i in range(1, count + 1)]
        return json.dumps({"volumes": items, "links": []})
    result["strelvo_volumes"] = ("strelvo_array.py", "strelvo_collect", scenario, volume_list)
    scenario = {"counter_rows": rows, "counts": {"volumes": 0, "initiator-groups": 0, "targets": 0, "xenvs": 0}}
    result["strelvo_perf"] = ("strelvo_array.py", "strelvo_collect", scenario,
                              lambda s=scenario: strelvo_array.performance_body(s, "1"))
    return result


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "ext.cnf")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=Bench CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=localhost"], **quiet)
    with open(ext, "w") as out:
        out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def python_growth_kib(path):
    # The peak is reset after start-up, whose own peak would hide a small document's growth.
    code = ("import json,sys\n"
            "def status(name):\n"
            "    for line in open('/proc/self/status'):\n"
            "        if line.startswith(name + ':'):\n"
            "            return int(line.split()[1])\n"
            "base = status('VmRSS')\n"
            "open('/proc/self/clear_refs', 'w').write('5')\n"
            "json.load(open(sys.argv[1]))\n"
            "print(status('VmHWM') - base)\n")
    return int(subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                              check=True).stdout.strip())


def run_shape(name, shape, build, certificates, folder):
    script, program, scenario, largest = shape
    ca, cert, key = certificates
    work = os.path.join(folder, name)
    os.makedirs(work)
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as out:
        json.dump(scenario, out)
    reply_path = os.path.join(work, "largest.json")
    with open(reply_path, "w") as out:
        out.write(largest())
    reply_text_bytes = os.path.getsize(reply_path)
    python_kib = python_growth_kib(reply_path)

    peer = subprocess.Popen([sys.executable, os.path.join(SERVERS, script), "--scenario", scenario_path,
                             "--record", os.path.join(work, "record"), "--cert", cert, "--key", key],
                            stdout=subprocess.PIPE, text=True)
    try:
        port = int(peer.stdout.readline().strip())
        env = dict(os.environ, SSL_CERT_FILE=ca)
        outdir = os.path.join(work, "out")
        done = subprocess.run([os.path.join(build, "bench", program), "127.0.0.1:%d" % port, "admin", outdir],
                              input="secret\n", capture_output=True, text=True, cwd=work, env=env)
    finally:
        peer.terminate()
        peer.wait()
    readings = {}
    for line in done.stdout.splitlines():
        parts = line.split(" ", 1)
        if len(parts) == 2:
            readings.setdefault(parts[0], parts[1])
    growth = int(readings.get("peak_rss_kib", 0)) - int(readings.get("base_rss_kib", 0))
    largest_bytes = max(int(readings.get("largest_reply_bytes", 0)), reply_text_bytes)
    bound = 64 * 1024 + 2 * largest_bytes // 1024 + python_kib
    print("%s %s %d %d %d %d %s" % (name, readings.get("result", "none"), growth, bound, python_kib, largest_bytes,
                                    "yes" if growth <= bound else "no"), flush=True)
    if readings.get("result") != "complete":
        errors = [line for line in open(trace_file(work), errors="replace") if "[ERROR]" in line]
        print("  code %s; last errors: %s" % (readings.get("code"), " | ".join(l.strip()[-200:] for l in errors[-3:])),
              flush=True)


def trace_file(folder):
    names = [name for name in os.listdir(folder) if name.endswith((".log", ".txt"))]
    return os.path.join(folder, sorted(names)[0]) if names else os.devnull


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-rel"))
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("shape", nargs="*")
    args = parser.parse_args()
    table = shapes(args.scale)
    chosen = args.shape or list(table)
    with tempfile.TemporaryDirectory(prefix="array-memory-") as folder:
        certificates = make_certificates(folder)
        print("shape result growth_kib bound_kib python_kib largest_reply_bytes within", flush=True)
        for name in chosen:
            run_shape(name, table[name], args.build, certificates, folder)


if __name__ == "__main__":
    main()
