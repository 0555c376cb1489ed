#!/usr/bin/env python3
"""Peak memory of the array collections against their bound, shape by shape.

    bench/array_memory.py [--build build-rel] [--scale 1.0] [SHAPE ...]

Each shape runs the stand-in array of tests/Support/servers on the loopback (HTTPS with a CA
and server certificate made for the run) and the collection bench (build/bench/arvel_collect or
strelvo_collect) against it, and prints one line per shape:

    shape result growth_kib bound_kib python_kib largest_reply_bytes within

growth_kib is the bench's peak_rss_kib - base_rss_kib; bound_kib is 64 MiB + python_kib, the
peak RSS growth of python3's json.load on the largest reply's text, for a shape that completes,
and 64 MiB + the budget of one reply's document (REPLY_BUDGET, 384 MiB) for one given up. The
largest reply is counted as the JSON text (a compressed reply's inflated text when that is
larger). --scale shrinks every shape (0.1 for a quick look). The exit status is 1 when a shape did
not end as it should (complete, or given up).

Shapes: arvel_pages (100 MB of inventory in 2 MB pages), arvel_one_page (one 100 MB page of
small fields), strelvo_volumes (20,000 volumes), strelvo_perf (one 100 MB performance reply).

Every shape of a real array completes, whatever the size of its replies: arvel_one_page,
strelvo_perf, the volume lists from 40,000 volumes and the compressed pages among them. Only
a document that needs more than the budget is refused: its result is then "refused" when the run
failed with the budget's message.

The shapes below run the real program (build/brenvale on a pseudo-terminal, a local meta file
made for the run, "no" to the upload question so that it writes its package); growth_kib is its
peak RSS (at exit) less its RSS at the address prompt:

strelvo_volumes_40k, strelvo_volumes_80k, strelvo_volumes_100k and strelvo_volumes_150k:
40,000 to 150,000 volumes, the package written; bound as above. After the first of them run,
each adds what a volume more added to the growth and to the bound (bytes), against the one
before with fewer volumes: the growth per volume must stay below the bound's.

Valid replies compressed up to the limit, each an Arvel alert page sent gzip-compressed (made
once, its ratio tuned on a sample to the one named) that must parse whole; bound as above, the
largest reply being the page's text: arvel_page_22x, arvel_page_32x and arvel_page_64x (44 MB
pages of 1,000 alerts, each a severity, a state, a component and a list of single digits, most
of them 0, compressed 22, 32 and about 62 times: about four times their text as a parsed
document), arvel_numbers_64x (44 MB of single digits alone, mostly 0, compressed about 62
times), all to complete, and arvel_long_string (one alert whose message is a 250 MB string,
compressed 32 times: no real alert, its document past the budget, to be refused). Their lines
add the ratio reached.

The four gzip bombs, each inflated as it arrives and given up: by the budget when its
document passes it first ("refused"), else at its stream's missing end ("unreadable"):
arvel_bomb_1g (4.7 MB of "0," items inflating past 1 GiB), arvel_bomb_64x (2.2 MB of instances
with random ids inflating past 64 times), strelvo_bomb_1g (3.9 MB of volume items inflating past
1 GiB), strelvo_bomb_64x (2.9 MB of volume items with random ids past 64 times). For them
bound_kib is the budget plus 64 MiB, python_kib 0 and largest_reply_bytes the compressed size.
"""

import argparse
import gzip
import json
import os
import pty
import random
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "tests", "Support", "servers")
sys.path.insert(0, SERVERS)
sys.dont_write_bytecode = True
import array_peer  # noqa: E402
import arvel_array  # noqa: E402
import strelvo_array  # noqa: E402

# What an Arvel or Strelvo reply's document may take (the targets' ReplyBudget).
REPLY_BUDGET = 384 << 20
BOUND_MESSAGES = ("The reply's document needed more than",)
# Shapes no real array sends, whose document is past the budget.
PAST_BUDGET = {"arvel_long_string"}


def expected_result(name):
    return "refused" if name in PAST_BUDGET else "complete"


def bound_kib(name, python_kib):
    if name in PAST_BUDGET:
        return 64 * 1024 + REPLY_BUDGET // 1024
    return 64 * 1024 + python_kib


def refused_by_bound(errors):
    return any(message in line for line in errors for message in BOUND_MESSAGES)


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
    for count, name in ((40000, "strelvo_volumes_40k"), (80000, "strelvo_volumes_80k"),
                        (100000, "strelvo_volumes_100k"), (150000, "strelvo_volumes_150k")):
        count = max(10, int(count * scale))
        result[name] = ("strelvo_array.py", "--strelvo", {"counts": {"volumes": count}},
                        lambda count=count: volume_list(count))
    return result


def random_letters(draw, length, filler):
    """Random hexadecimal digits, 16 at a time, each run followed by `filler` repeated letters:
    the longer the filler, the better the text compresses."""
    parts, size = [], 0
    while size < length:
        piece = "%016x" % draw.getrandbits(64) + "x" * filler
        parts.append(piece)
        size += len(piece)
    return "".join(parts)[:length]


def alert_page(total, entries, content):
    """An Arvel alert page of that many entries, each content made by content(index, size)."""
    per = max(1, total // entries)
    items = [{"content": dict({"id": "alert_%d" % index}, **content(index, per))} for index in range(entries)]
    return json.dumps({"@base": "alert", "entryCount": entries, "entries": items}, separators=(",", ":"))


def letters_page(total, filler, entries=1000):
    draw = random.Random(11)
    return alert_page(total, entries, lambda index, size: {"message": random_letters(draw, size, filler)})


def numbers_page(total, share, entries=1000, fields=False):
    """Single digits, `share` of them drawn from 1 to 9 and the rest 0; with fields, each alert
    has a few small fields besides (a severity, a state and a component)."""
    draw = random.Random(11)
    digits = [str(digit) for digit in range(10)]
    weights = [1 - share] + [share / 9] * 9
    per = max(1, total // entries)
    items = []
    for index in range(entries):
        values = ",".join(draw.choices(digits, weights, k=per // 2))
        small = ""
        if fields:
            severity, state, component = draw.choices(digits, weights, k=3)
            small = '"severity":%s,"state":%s,"component":"sp%s",' % (severity, state, component)
        items.append('{"content":{"id":"alert_%d",%s"values":[%s]}}' % (index, small, values))
    return '{"@base":"alert","entryCount":%d,"entries":[%s]}' % (entries, ",".join(items))


def gzip_ratio(text):
    data = text.encode()
    return len(data) / len(gzip.compress(data, compresslevel=9, mtime=0))


def tuned(make, total, entries, low, high, ratio, rises):
    """The parameter between low and high at which make(parameter, total, entries)'s text
    compresses closest below `ratio`, tried on a sample of about 2 MB whose entries are as
    large as the whole text's; rises: a higher parameter compresses better."""
    sample = min(total, 2_000_000)
    sample_entries = max(1, entries * sample // total)
    for _ in range(10):
        middle = (low + high) / 2
        reached = gzip_ratio(make(middle, sample, sample_entries))
        if (reached < ratio) == rises:
            low = middle
        else:
            high = middle
    return low if rises else high


def compressed_pages(scale):
    """name -> (the target ratio, the page's text made at full size)."""
    size = max(200_000, int(44_000_000 * scale))
    long_string = max(1_000_000, int(250_000_000 * scale))

    def letters(total, entries, ratio):
        filler = tuned(lambda value, part, count: letters_page(part, int(value), count), total, entries, 0, 4000,
                       ratio, True)
        return letters_page(total, int(filler), entries)

    def numbers(total, entries, ratio, fields=False):
        share = tuned(lambda value, part, count: numbers_page(part, value, count, fields), total, entries, 0.0, 0.5,
                      ratio, False)
        return numbers_page(total, share, entries, fields)
    table = {}
    for ratio, name in ((22, "arvel_page_22x"), (32, "arvel_page_32x"), (62, "arvel_page_64x")):
        table[name] = (ratio, lambda ratio=ratio: numbers(size, 1000, ratio, True))
    table["arvel_numbers_64x"] = (62, lambda: numbers(size, 1000, 62))
    table["arvel_long_string"] = (32, lambda: letters(long_string, 1, 32))
    return table


def bombs(scale):
    """name -> (stand-in script, program mode, scenario, the bomb's gzip spec)."""
    entries = '{"entries": ['
    volumes = '{"volumes": ['
    instance = '{"content": {"id": "alert_{random}", "message": "' + "m" * 1000 + '"}},'
    volume = ('{"href": "https://127.0.0.1/api/json/v2/types/volumes/{random}", "name": "' + "v" * 1000 +
              '", "sys-name": "xbrick1"},')
    table = {
        "arvel_bomb_1g": ("arvel_array.py", "alert", {"megabytes": 4.7, "head": entries, "unit": "0,"}),
        "arvel_bomb_64x": ("arvel_array.py", "alert", {"megabytes": 2.2, "head": entries, "unit": instance}),
        "strelvo_bomb_1g": ("strelvo_array.py", "/api/json/v2/types/volumes",
                            {"megabytes": 3.9, "head": volumes, "unit": '{"href": "h", "name": "v"},'}),
        "strelvo_bomb_64x": ("strelvo_array.py", "/api/json/v2/types/volumes",
                             {"megabytes": 2.9, "head": volumes, "unit": volume}),
    }
    result = {}
    for name, (script, where, spec) in table.items():
        spec = dict(spec, megabytes=spec["megabytes"] * scale)
        scenario = {"bomb": {where: spec}, "archives": ARCHIVES}
        mode = "--arvel" if script == "arvel_array.py" else "--strelvo"
        result[name] = (script, mode, scenario, spec)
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
    return int(subprocess.run([sys.executable, os.path.join(SERVERS, "json_load_growth.py"), path],
                              capture_output=True, text=True, check=True).stdout.strip())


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
    bound = bound_kib(name, python_kib)
    errors = [line for line in open(trace_file(work), errors="replace") if "[ERROR]" in line]
    result = readings.get("result", "none")
    if result != "complete" and refused_by_bound(errors):
        result = "refused"
    expected = expected_result(name)
    print("%s %s %d %d %d %d %s" % (name, result, growth, bound, python_kib, largest_bytes,
                                    "yes" if growth <= bound and result == expected else "no"), flush=True)
    if result != expected:
        print("  code %s; last errors: %s" % (readings.get("code"), " | ".join(l.strip()[-200:] for l in errors[-3:])),
              flush=True)
        return False
    return True


class Program:
    """build/brenvale on a pseudo-terminal in its own working folder."""

    def __init__(self, build, folder, meta, mode, ca):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The child never returns into the driver, whose clean-up is the parent's.
            try:
                os.chdir(folder)
                os.environ.update(SSL_CERT_FILE=ca, LANG="en_US.UTF-8")
                os.execv(os.path.join(build, "brenvale"), ["brenvale", "--metafile=" + meta, "-a", mode])
            finally:
                os._exit(127)
        self.screen = b""

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.screen += data
        return bool(data)

    def expect(self, text, patience=3600):
        end = time.time() + patience
        while text.encode() not in self.screen:
            if not self.read(1) or time.time() > end:
                return False
        return True

    def resident_kib(self):
        for line in open("/proc/%d/status" % self.pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        return 0

    def type(self, text):
        os.write(self.fd, text.encode())

    def finish(self):
        """Reads the screen to its end; the exit status and the peak RSS in KiB."""
        while self.read(1):
            pass
        _, status, usage = os.wait4(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def run_program(work, build, certificates, script, mode, scenario):
    """The real program against the stand-in: result, growth in KiB and its trace's errors."""
    ca, cert, key = certificates
    meta = subprocess.run([os.path.join(HERE, "..", "scripts", "local-metafile"), os.path.join(work, "meta")],
                          capture_output=True, text=True, check=True).stdout.strip()
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as out:
        json.dump(scenario, out)
    peer = subprocess.Popen([sys.executable, os.path.join(SERVERS, script), "--scenario", scenario_path,
                             "--record", os.path.join(work, "record"), "--cert", cert, "--key", key],
                            stdout=subprocess.PIPE, text=True)
    run = os.path.join(work, "run")
    os.makedirs(run)
    try:
        port = int(peer.stdout.readline().strip())
        program = Program(os.path.abspath(build), run, meta, mode, ca)
        base = 0
        if program.expect("Address:"):
            base = program.resident_kib()
            program.type("127.0.0.1:%d\n" % port)
        if program.expect("Username:"):
            program.type("admin\n")
        if program.expect("Password:"):
            time.sleep(0.5)
            program.type("secret\n")
        if program.expect("(yes/no)"):
            program.type("no\n")
        code, peak = program.finish()
    finally:
        peer.terminate()
        peer.wait()
    errors = [line.strip() for line in open(trace_file(run), errors="replace") if "[ERROR]" in line]
    created = b"ZELVAN package file created" in program.screen
    result = "complete" if code == 0 and created else "error"
    if refused_by_bound(errors) and code != 0:
        result = "refused"
    return result, peak - base, code, errors


# (volumes, growth_kib, bound_kib) of the volume shapes run so far.
VOLUME_RUNS = []


def run_program_shape(name, shape, build, certificates, folder):
    script, mode, scenario, largest = shape
    work = os.path.join(folder, name)
    os.makedirs(work)
    reply_path = os.path.join(work, "largest.json")
    with open(reply_path, "w") as out:
        out.write(largest())
    largest_bytes = os.path.getsize(reply_path)
    python_kib = python_growth_kib(reply_path)
    result, growth, code, errors = run_program(work, build, certificates, script, mode, scenario)
    bound = bound_kib(name, python_kib)
    print("%s %s %d %d %d %d %s" % (name, result, growth, bound, python_kib, largest_bytes,
                                    "yes" if growth <= bound and result == expected_result(name) else "no"),
          flush=True)
    volumes = scenario.get("counts", {}).get("volumes")
    if volumes:
        # Against the run before with fewer volumes: what each volume more adds.
        fewer = [point for point in VOLUME_RUNS if point[0] < volumes]
        if fewer:
            count, was_growth, was_bound = max(fewer)
            print("  per volume from %d volumes: growth %d bytes, bound %d bytes" % (
                count, (growth - was_growth) * 1024 // (volumes - count), (bound - was_bound) * 1024 // (volumes - count)),
                flush=True)
        VOLUME_RUNS.append((volumes, growth, bound))
    if result != expected_result(name):
        print("  code %d; last errors: %s" % (code, " | ".join(l[-200:] for l in errors[-3:])), flush=True)
        return False
    return True


def run_compressed(name, shape, build, certificates, folder):
    ratio, make = shape
    work = os.path.join(folder, name)
    os.makedirs(work)
    text = make().encode()
    reply_path = os.path.join(work, "largest.json")
    with open(reply_path, "wb") as out:
        out.write(text)
    page_path = os.path.join(work, "page.gz")
    with open(page_path, "wb") as out:
        out.write(gzip.compress(text, compresslevel=9, mtime=0))
    compressed = os.path.getsize(page_path)
    del text
    largest_bytes = os.path.getsize(reply_path)
    python_kib = python_growth_kib(reply_path)
    scenario = {"type_gzip": {"alert": page_path}, "archives": ARCHIVES}
    result, growth, code, errors = run_program(work, build, certificates, "arvel_array.py", "--arvel", scenario)
    bound = bound_kib(name, python_kib)
    expected = expected_result(name)
    print("%s %s %d %d %d %d %s" % (name, result, growth, bound, python_kib, largest_bytes,
                                    "yes" if growth <= bound and result == expected else "no"), flush=True)
    print("  compressed %d bytes, %.1f times" % (compressed, largest_bytes / compressed), flush=True)
    if result != expected:
        print("  code %d; last errors: %s" % (code, " | ".join(l[-200:] for l in errors[-3:])), flush=True)
        return False
    return True


def run_bomb(name, shape, build, certificates, folder):
    script, mode, scenario, spec = shape
    work = os.path.join(folder, name)
    os.makedirs(work)
    compressed = len(array_peer.bomb(spec))
    result, growth, code, errors = run_program(work, build, certificates, script, mode, scenario)
    if result == "error":
        result = "unreadable"
    bound = REPLY_BUDGET // 1024 + 64 * 1024
    given_up = result in ("refused", "unreadable")
    print("%s %s %d %d %d %d %s" % (name, result, growth, bound, 0, compressed,
                                    "yes" if growth <= bound and given_up else "no"), flush=True)
    if not given_up:
        print("  code %d; last errors: %s" % (code, " | ".join(l[-200:] for l in errors[-3:])), flush=True)
        return False
    return True


def trace_file(folder):
    names = [name for name in os.listdir(folder) if name.endswith((".log", ".txt"))]
    return os.path.join(folder, sorted(names)[0]) if names else os.devnull


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-rel"))
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("shape", nargs="*")
    args = parser.parse_args()
    # The programs run in folders of their own.
    args.build = os.path.abspath(args.build)
    table = shapes(args.scale)
    explosive = bombs(args.scale)
    pages = compressed_pages(args.scale)
    chosen = args.shape or list(table) + list(pages) + list(explosive)
    with tempfile.TemporaryDirectory(prefix="array-memory-") as folder:
        certificates = make_certificates(folder)
        print("shape result growth_kib bound_kib python_kib largest_reply_bytes within", flush=True)
        failed = 0
        for name in chosen:
            if name in explosive:
                ended = run_bomb(name, explosive[name], args.build, certificates, folder)
            elif name in pages:
                ended = run_compressed(name, pages[name], args.build, certificates, folder)
            elif table[name][1].startswith("--"):
                ended = run_program_shape(name, table[name], args.build, certificates, folder)
            else:
                ended = run_shape(name, table[name], args.build, certificates, folder)
            failed += 0 if ended else 1
    # A shape that did not end as it should (complete, or given up) fails the run.
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
