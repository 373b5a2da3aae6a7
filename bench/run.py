"""The measuring half of bench/run: prepares the inputs, times every job and
anchor as a whole process, checks the goals and writes the report.

Run it through bench/run, which builds the program and the anchors first and
passes its options on; `python3 bench/run.py --help` lists them.
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

MB = 1e6

# --- tools ----------------------------------------------------------------------

JOBS = ("from_json", "to_json", "decode", "encode")
ROUND_TRIPS = ("from_json|to_json", "decode|encode")
ANCHORS = ("cat", "jq", "simdjson parse", "simdjson minify", "simdjson+msgpack to-msgpack",
           "msgpack to-json", "py json→cbor", "py cbor→json", "py json→msgpack", "py msgpack→json")
# The form of a row's document that each tool reads.
READS = {"from_json": "json", "to_json": "bin", "decode": "bin", "encode": "text",
         "from_json|to_json": "json", "decode|encode": "bin_rt", "cat": "json", "jq": "json",
         "simdjson parse": "json", "simdjson minify": "json", "simdjson+msgpack to-msgpack": "json",
         "msgpack to-json": "msgpack", "py json→cbor": "json", "py cbor→json": "cbor",
         "py json→msgpack": "json", "py msgpack→json": "msgpack", "decode text-safe": "bin_rt"}


class Tools:
    def __init__(self, bin_dir, anchor_dir):
        self.bin_dir = bin_dir
        self.anchor_dir = anchor_dir

    def stages(self, tool):
        """The argument vectors of the processes of one tool, left to right."""
        b = lambda job: [os.path.join(self.bin_dir, "corvale_" + job)]  # noqa: E731
        py = ["/usr/bin/python3", os.path.join(HERE, "anchors", "py_anchor.py")]
        simd = os.path.join(self.anchor_dir, "simdjson_anchor")
        pack = os.path.join(self.anchor_dir, "msgpack_anchor")
        table = {
            "from_json|to_json": [b("from_json"), b("to_json")],
            "decode|encode": [b("decode"), b("encode")],
            "cat": [["cat"]],
            "jq": [["jq", "-c", "."]],
            "simdjson parse": [[simd, "parse"]],
            "simdjson minify": [[simd, "minify"]],
            "simdjson+msgpack to-msgpack": [[pack, "to-msgpack"]],
            "msgpack to-json": [[pack, "to-json"]],
            "py json→cbor": [py + ["json-to-cbor"]],
            "py cbor→json": [py + ["cbor-to-json"]],
            "py json→msgpack": [py + ["json-to-msgpack"]],
            "py msgpack→json": [py + ["msgpack-to-json"]],
        }
        if tool in JOBS:
            return [b(tool)]
        if tool == "decode text-safe":
            return [b("decode")]
        return table[tool]


# --- one process run --------------------------------------------------------------

class RunResult:
    def __init__(self, wall, user, rss_kb, statuses, stderr, timed_out):
        self.wall = wall
        self.user = user              # seconds, one figure per process
        self.rss_kb = rss_kb          # one figure per process
        self.statuses = statuses
        self.stderr = stderr
        self.timed_out = timed_out


def run_once(stages, infile, outfile, cpus, timeout, scratch, checked):
    """Runs a pipeline of processes from infile to outfile, each pinned to its
    own CPU, and returns the pipeline's wall time and each process's user time
    (wait4). A checked run goes through `taskset -c CPU /usr/bin/time -f %M`,
    which gives each process's peak RSS; a timed run sets the same affinity in
    the spawning process instead, so that no extra exec of taskset and time
    lands inside the figure (under load they cost milliseconds, the whole run
    of a small input)."""
    procs, time_files, err_files = [], [], []
    own = os.sched_getaffinity(0)
    with open(infile, "rb") as fin, open(outfile, "wb") as fout:
        prev = fin
        t0 = time.perf_counter()
        try:
            for i, argv in enumerate(stages):
                cpu = cpus[i % len(cpus)]
                ef = open(os.path.join(scratch, "stderr.%d" % i), "w+b")
                err_files.append(ef)
                if checked:
                    tf = os.path.join(scratch, "time.%d" % i)
                    time_files.append(tf)
                    argv = ["taskset", "-c", str(cpu), "/usr/bin/time", "-f", "%M", "-o", tf] + argv
                else:
                    os.sched_setaffinity(0, {cpu})
                last = i == len(stages) - 1
                p = subprocess.Popen(argv, stdin=prev, stdout=fout if last else subprocess.PIPE, stderr=ef)
                if prev is not fin:
                    prev.close()
                prev = p.stdout
                procs.append(p)
        finally:
            os.sched_setaffinity(0, own)
        expired = []

        def kill_all():
            expired.append(True)
            for p in procs:
                try:
                    p.kill()
                except ProcessLookupError:
                    pass

        timer = threading.Timer(timeout, kill_all)
        timer.start()
        users, statuses = [], []
        for p in procs:
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            users.append(usage.ru_utime)
            statuses.append(p.returncode)
        wall = time.perf_counter() - t0
        timer.cancel()
    rss = []
    for tf in time_files:
        try:
            with open(tf) as f:
                lines = [ln for ln in f.read().split("\n") if ln.strip()]
            rss.append(int(lines[-1]))
        except (OSError, ValueError, IndexError):
            rss.append(0)
    messages = []
    for ef in err_files:
        ef.seek(0)
        text = ef.read().decode("utf-8", "replace")
        ef.close()
        messages.append("\n".join(ln for ln in text.split("\n") if not ln.startswith("Command ")).strip())
    return RunResult(wall, users, rss, statuses, messages, bool(expired))


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Measurement:
    """Medians over the timed runs of one tool on one input."""

    def __init__(self, row, tool, in_bytes):
        self.row = row
        self.tool = tool
        self.in_bytes = in_bytes
        self.out_bytes = None
        self.wall = self.user = None
        self.rss_kb = None   # the largest process of a pipeline
        self.rss_each = None
        self.runs = 0
        self.status = "ok"  # ok, expected failure, failed, timeout, wrong output
        self.note = ""

    @property
    def ok(self):
        return self.status in ("ok", "fails as expected")

    @property
    def mbps(self):
        return self.in_bytes / MB / self.wall if self.ok and self.wall else None


class Timing:
    """The timed runs still owed for one measurement, taken a round at a time."""

    def __init__(self, m, stages, infile, runs):
        self.m, self.stages, self.infile, self.runs = m, stages, infile, runs
        self.walls, self.users = [], []

    def due(self):
        return self.m.ok and len(self.walls) < self.runs

    def once(self, opts):
        r = run_once(self.stages, self.infile, os.devnull, opts.cpus, opts.timeout, opts.scratch, checked=False)
        if r.timed_out:
            self.m.status, self.m.note = "timeout", "a run over %g s" % opts.timeout
            self.m.wall = r.wall
            return
        self.walls.append(r.wall)
        self.users.append(sum(r.user))

    def finish(self):
        if self.m.ok and self.walls:
            self.m.runs = len(self.walls)
            self.m.wall = statistics.median(self.walls)
            self.m.user = statistics.mean(self.users)
        return self.m


def warm_up(row, tool, infile, tools, opts, expect_fail=None, expected_out=None):
    """One checked run of a tool on a file (its output compared, its peak RSS
    taken): the measurement, and the timed runs into /dev/null it is owed
    (opts.runs of them, or more for a short run, enough to fill about
    opts.fill seconds, at most opts.max_runs, since user time is sampled at
    the scheduler's ticks), or None where the tool failed the check. A run
    past the timeout ends the measurement. expect_fail is the message the
    tool must fail with, and expected_out a file its output must equal."""
    m = Measurement(row, tool, os.path.getsize(infile))
    stages = tools.stages(tool)
    outfile = os.path.join(opts.scratch, "out")
    first = run_once(stages, infile, outfile, opts.cpus, opts.timeout, opts.scratch, checked=True)
    m.out_bytes = os.path.getsize(outfile)
    failed = any(s != 0 for s in first.statuses)
    message = next((e for e in first.stderr if e), "")
    if first.timed_out:
        m.status, m.note = "timeout", "over %g s" % opts.timeout
        m.wall = first.wall
        return m, None
    if expect_fail is not None:
        if not failed or expect_fail not in message:
            m.status, m.note = "failed", "expected to fail with %r, got status %s: %s" % (
                expect_fail, first.statuses, message[:80])
            return m, None
        m.status = "fails as expected"
        m.note = message.split("\n")[0][:60]
    elif failed:
        m.status, m.note = "failed", "status %s: %s" % (first.statuses, message.split("\n")[0][:80])
        return m, None
    elif expected_out is not None and (os.path.getsize(expected_out) != m.out_bytes
                                       or file_digest(expected_out) != file_digest(outfile)):
        m.status, m.note = "wrong output", "differs from %s" % os.path.basename(expected_out)
        return m, None
    m.rss_each = first.rss_kb
    m.rss_kb = max(first.rss_kb)
    runs = max(opts.runs, min(opts.max_runs, int(opts.fill / max(first.wall, 1e-3))))
    return m, Timing(m, stages, infile, runs)


def measure_rows(rows, tools, opts):
    """Every tool of the rows, their timed runs interleaved round by round:
    the processors of this machine change speed over minutes (other guests
    share them), and a ratio between two figures (two tools on one input, a
    collection and its sequence, a document at two sizes) should see both in
    the same state, not one in a fast minute and the other in a slow one."""
    measured, timings = [], []
    for row in rows:
        for tool in row.tools:
            form = READS[tool]
            if form not in row.forms:
                continue
            m, timing = warm_up(row.name, tool, row.forms[form], tools, opts, expect_fail=row.expect.get(tool),
                                expected_out=expected_for(row, tool))
            measured.append(m)
            if timing:
                timings.append(timing)
    while any(t.due() for t in timings):
        for t in timings:
            if t.due():
                t.once(opts)
    for t in timings:
        t.finish()
    return measured


def compared_together(rows):
    """The rows in groups whose figures the goals set against each other: a
    document's sizes, a collection and its sequence at one size; other rows
    alone. Groups keep the order of their first rows."""
    def key(r):
        if r.group == "documents":
            return ("documents", r.family)
        if r.group == "collections":
            return ("collections", r.family[1], r.size)
        return ("row", r.name)
    groups = {}
    for r in rows:
        groups.setdefault(key(r), []).append(r)
    return list(groups.values())


# --- inputs ---------------------------------------------------------------------

class Row:
    """One input in its forms (json, bin, text, bin_rt, msgpack, cbor) and
    the tools to run on it; expect maps a tool to the message it must fail
    with, expected a tool to the file its output must equal."""

    def __init__(self, name, group, forms, tools, expect=None, family=None, size=None, note="", expected=None):
        self.name = name
        self.expected = expected or {}
        self.group = group
        self.forms = forms
        self.tools = tools
        self.expect = expect or {}
        self.family = family
        self.size = size
        self.note = note


class Inputs:
    """Generated inputs kept in the scratch folder under a key made of the
    generator's source and its arguments, so a second run reuses them."""

    def __init__(self, work, tools, opts):
        self.work = work
        self.tools = tools
        self.opts = opts
        with open(os.path.join(HERE, "gen.py"), "rb") as f:
            self.gen_hash = hashlib.sha256(f.read()).hexdigest()[:12]
        self.generated = 0
        self.reused = 0

    def cached(self, name, args, make):
        """Folder holding the files that make(folder) writes, made once per key."""
        key = hashlib.sha256(("%s %s %r" % (self.gen_hash, name, args)).encode()).hexdigest()[:12]
        folder = os.path.join(self.work, "inputs", "%s-%s" % (name, key))
        stamp = os.path.join(folder, ".done")
        if os.path.exists(stamp):
            self.reused += 1
            return folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        make(folder)
        open(stamp, "w").close()
        self.generated += 1
        return folder

    def corvale(self, job, infile, outfile):
        argv = self.tools.stages(job)[0]
        with open(infile, "rb") as fin, open(outfile, "wb") as fout:
            r = subprocess.run(argv, stdin=fin, stdout=fout, stderr=subprocess.PIPE)
        return r.returncode, r.stderr.decode("utf-8", "replace").strip()

    def anchor(self, tool, infile, outfile):
        argv = self.tools.stages(tool)[0]
        with open(infile, "rb") as fin, open(outfile, "wb") as fout:
            r = subprocess.run(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def derive(self, folder, name):
        """bin and text forms of a JSON document, the text checked to read back
        to the same binary, and the anchors' MessagePack and CBOR forms.
        Returns the forms, or a reason the text jobs cannot run on it."""
        run = os.path.join(self.work, "run", name)
        os.makedirs(run, exist_ok=True)
        forms = {"json": os.path.join(folder, "doc.json")}
        bin_path, text_path = os.path.join(run, "doc.bin"), os.path.join(run, "doc.txt")
        status, err = self.corvale("from_json", forms["json"], bin_path)
        if status:
            raise SystemExit("%s: corvale_from_json failed: %s" % (name, err))
        forms["bin"] = bin_path
        reason = self.text_of(bin_path, text_path, run)
        if reason is None:
            forms["text"] = text_path
            forms["bin_rt"] = bin_path
        for tool, form in (("simdjson+msgpack to-msgpack", "msgpack"), ("py json→cbor", "cbor")):
            path = os.path.join(run, "doc." + form)
            if self.anchor(tool, forms["json"], path):
                forms[form] = path
        return forms, reason

    def text_of(self, bin_path, text_path, run):
        """Writes decode's text of a binary and checks that encode reads it back
        to the same bytes; returns None, or what went wrong."""
        status, err = self.corvale("decode", bin_path, text_path)
        if status:
            return "corvale_decode failed: " + err
        back = os.path.join(run, "back.bin")
        status, err = self.corvale("encode", text_path, back)
        if status:
            return "its text does not read back: " + err.split("\n")[0]
        same = file_digest(back) == file_digest(bin_path)
        os.remove(back)
        return None if same else "its text reads back to other bytes"


# --- the rows ---------------------------------------------------------------------

ALL_TOOLS = JOBS + ROUND_TRIPS + ANCHORS
TEXT_TOOLS = ("encode", "decode", "decode|encode")


def document_rows(inputs, sizes, corpus_dir):
    rows = []
    for size in sizes:
        label = "%dMB" % (size // 1000000)
        seed = gen.SEEDS["records"]
        folder = inputs.cached("records", (size, seed), lambda d, s=size: write(
            os.path.join(d, "doc.json"), gen.records_json(s, seed)))
        forms, reason = inputs.derive(folder, "records-" + label)
        if reason:
            raise SystemExit("records-%s: the generator's text %s" % (label, reason))
        rows.append(Row("records-" + label, "documents", forms, ALL_TOOLS, family="records", size=size,
                        note="API-like records, seed %d" % seed))
        if corpus_dir:
            safe = corpus_safe(inputs, corpus_dir)
            folder = inputs.cached("corpus-mix", (size, corpus_fingerprint(corpus_dir)), lambda d, s=size: write(
                os.path.join(d, "doc.json"), gen.corpus_mix(safe, s)))
            forms, reason = inputs.derive(folder, "corpus-mix-" + label)
            if reason:
                raise SystemExit("corpus-mix-%s: the text %s" % (label, reason))
            rows.append(Row("corpus-mix-" + label, "documents", forms, ALL_TOOLS, family="corpus-mix",
                            size=size, note="the corpus files, text-safe, cycled in one array"))
        seed = gen.SEEDS["items"]
        folder = inputs.cached("items", (size, seed), lambda d, s=size: write(
            os.path.join(d, "gen.txt"), gen.items_text(s, seed)))
        run = os.path.join(inputs.work, "run", "items-" + label)
        os.makedirs(run, exist_ok=True)
        bin_path = os.path.join(run, "doc.bin")
        status, err = inputs.corvale("encode", os.path.join(folder, "gen.txt"), bin_path)
        if status:
            raise SystemExit("items-%s: corvale_encode failed on the generated text: %s" % (label, err))
        text_path = os.path.join(run, "doc.txt")
        reason = inputs.text_of(bin_path, text_path, run)
        if reason:
            raise SystemExit("items-%s: the text %s" % (label, reason))
        rows.append(Row("items-" + label, "documents", {"bin": bin_path, "text": text_path, "bin_rt": bin_path},
                        TEXT_TOOLS, family="items", size=size,
                        note="records, sets, byte strings (no JSON form), seed %d" % seed))
    return rows


def corpus_fingerprint(corpus_dir):
    h = hashlib.sha256()
    for name in sorted(os.listdir(corpus_dir)):
        if name.endswith(".json"):
            h.update(name.encode())
            h.update(file_digest(os.path.join(corpus_dir, name)).encode())
    return h.hexdigest()[:12]


_safe_cache = {}


def corpus_safe(inputs, corpus_dir):
    """The text-safe JSON of each corpus file, in name order."""
    if corpus_dir not in _safe_cache:
        names = sorted(n for n in os.listdir(corpus_dir) if n.endswith(".json"))

        def make(d):
            for n in names:
                with open(os.path.join(corpus_dir, n), "rb") as f:
                    write(os.path.join(d, n), gen.text_safe_json(f.read()))

        folder = inputs.cached("corpus-safe", corpus_fingerprint(corpus_dir), make)
        docs = []
        for n in names:
            with open(os.path.join(folder, n), "rb") as f:
                docs.append(f.read())
        _safe_cache[corpus_dir] = (folder, names, docs)
    return _safe_cache[corpus_dir][2]


def corpus_rows(inputs, corpus_dir):
    """Each corpus file as it is for the JSON side. Where its own text does not
    read back (strings with double quotes, floats that need seventeen digits),
    encode and decode|encode read the text-safe version of its values."""
    corpus_safe(inputs, corpus_dir)
    safe_folder, names, _ = _safe_cache[corpus_dir]
    rows = []
    for n in names:
        name = n[:-len(".json")]
        run = os.path.join(inputs.work, "run", "corpus", name)
        os.makedirs(run, exist_ok=True)
        forms = {"json": os.path.join(corpus_dir, n)}
        bin_path = os.path.join(run, "doc.bin")
        status, err = inputs.corvale("from_json", forms["json"], bin_path)
        if status:
            raise SystemExit("%s: corvale_from_json failed: %s" % (n, err))
        forms["bin"] = bin_path
        note = ""
        if inputs.text_of(bin_path, os.path.join(run, "doc.txt"), run) is None:
            forms["text"] = os.path.join(run, "doc.txt")
            forms["bin_rt"] = bin_path
        else:
            safe_bin = os.path.join(run, "safe.bin")
            status, err = inputs.corvale("from_json", os.path.join(safe_folder, n), safe_bin)
            reason = err if status else inputs.text_of(safe_bin, os.path.join(run, "safe.txt"), run)
            if reason is None:
                forms["text"] = os.path.join(run, "safe.txt")
                forms["bin_rt"] = safe_bin
                note = ("its text does not read back: encode, decode text-safe and decode|encode run on its "
                        "text-safe values")
            else:
                note = "no text form: " + reason
        for tool, form in (("simdjson+msgpack to-msgpack", "msgpack"), ("py json→cbor", "cbor")):
            path = os.path.join(run, "doc." + form)
            if inputs.anchor(tool, forms["json"], path):
                forms[form] = path
        tools = ALL_TOOLS + (("decode text-safe",) if forms.get("bin_rt", bin_path) != bin_path else ())
        rows.append(Row(name, "corpus", forms, tools, note=note, expected={"decode text-safe": forms.get("text")}))
    return rows


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def shape_rows(inputs, set_sizes, dict_sizes, big):
    rows = []
    seed = gen.SEEDS["shapes"]
    for n in set_sizes:
        for order in gen.SET_ORDERS:
            def make(d, n=n, order=order):
                members = gen.set_members(order, n, seed)
                for kind in ("set", "seq"):
                    binary, text = gen.collection(kind, members)
                    write(os.path.join(d, kind + ".bin"), binary)
                    write(os.path.join(d, kind + ".txt"), text)
            folder = inputs.cached("set-" + order, (n, seed), make)
            check_same_value(inputs, folder, "set", "set-%s-%d" % (order, n))
            for kind in ("set", "seq"):
                forms = {"bin": os.path.join(folder, kind + ".bin"), "text": os.path.join(folder, kind + ".txt")}
                expect = {}
                if kind == "set" or order == "int-kinds":
                    expect["to_json"] = "Corvale not convertable to JSON"
                rows.append(Row("%s %s 10^%d" % (kind, order, len(str(n)) - 1), "collections", forms,
                                ("decode", "to_json", "encode"), expect=expect,
                                family=(kind, order), size=n))
    for n in dict_sizes:
        def make(d, n=n):
            entries = gen.dict_entries(n, seed)
            for kind, forms in (("dict", gen.dict_forms(entries)), ("seq", gen.dict_as_sequence(entries))):
                for ext, data in zip(("json", "bin", "txt"), forms):
                    write(os.path.join(d, "%s.%s" % (kind, ext)), data)
        folder = inputs.cached("dict", (n, seed), make)
        check_same_value(inputs, folder, "dict", "dict-%d" % n)
        label = "2x10^%d" % (len(str(n // 2)) - 1)
        for kind in ("dict", "seq"):
            forms = {"json": os.path.join(folder, kind + ".json"), "bin": os.path.join(folder, kind + ".bin"),
                     "text": os.path.join(folder, kind + ".txt")}
            rows.append(Row("%s of %s keys" % (kind, label) if kind == "dict" else "seq of %s key/values" % label,
                            "collections", forms, ("from_json", "decode", "to_json", "encode"),
                            family=(kind, "keys"), size=n))
    if not big:
        return rows
    folder = inputs.cached("inner-seqs", (10 ** 5,), lambda d: [write(os.path.join(d, "doc." + ext), data) for
                                                               ext, data in zip(("json", "bin", "txt"),
                                                                                gen.inner_sequences(10 ** 5))])
    rows.append(shape_row(inputs, "10^5 inner sequences", folder))
    folder = inputs.cached("string", (50 * 10 ** 6, seed), lambda d: [write(os.path.join(d, "doc." + ext), data)
                                                                     for ext, data in zip(
                                                                         ("json", "bin", "txt"),
                                                                         gen.long_string(50 * 10 ** 6, seed))])
    rows.append(shape_row(inputs, "50 MB string", folder))
    digits = 1 << 20

    def make_big(d):
        write(os.path.join(d, "doc.bin"), gen.big_integer(digits, seed))
    folder = inputs.cached("big-integer", (digits, seed), make_big)
    run = os.path.join(inputs.work, "run", "big-integer")
    os.makedirs(run, exist_ok=True)
    text = os.path.join(run, "doc.txt")
    status, err = inputs.corvale("decode", os.path.join(folder, "doc.bin"), text)
    if status:
        raise SystemExit("1 MiB-digit integer: corvale_decode failed: " + err)
    with open(text, "rb") as f:
        digits_text = f.read().rstrip(b"\n")
    if len(digits_text) != digits or not digits_text.isdigit():
        raise SystemExit("1 MiB-digit integer: decode wrote %d bytes, not %d digits" % (len(digits_text), digits))
    json_path = os.path.join(run, "doc.json")
    write(json_path, digits_text)
    rows.append(Row("1 MiB-digit integer", "shapes", {"json": json_path, "bin": os.path.join(folder, "doc.bin"),
                                                      "text": text},
                    ("decode", "encode", "to_json", "from_json", "cat"),
                    expect={"encode": "Parsed integer outside of valid range",
                            "to_json": "Corvale not convertable to JSON"},
                    expected={"decode": text}, note="its text is what decode prints; JSON reads it as a string"))
    folder = inputs.cached("deep", (10 ** 6,), lambda d: write(os.path.join(d, "doc.bin"), gen.deep_nesting(10 ** 6)))
    rows.append(Row("10^6 nested sequences", "shapes", {"bin": os.path.join(folder, "doc.bin")},
                    ("decode", "to_json"), expect={"decode": "nesting too deep", "to_json": "nesting too deep"},
                    note="binary; must stop at the nesting bound"))
    rows.extend(colliding_rows(inputs))
    return rows


def shape_row(inputs, name, folder):
    forms = {"json": os.path.join(folder, "doc.json"), "bin": os.path.join(folder, "doc.bin"),
             "bin_rt": os.path.join(folder, "doc.bin")}
    run = os.path.join(inputs.work, "run", name.replace(" ", "_"))
    os.makedirs(run, exist_ok=True)
    forms["text"] = os.path.join(run, "doc.txt")
    reason = inputs.text_of(forms["bin"], forms["text"], run)
    if reason:
        raise SystemExit("%s: the generated binary's text %s" % (name, reason))
    for tool, form in (("simdjson+msgpack to-msgpack", "msgpack"), ("py json→cbor", "cbor")):
        path = os.path.join(run, "doc." + form)
        if inputs.anchor(tool, forms["json"], path):
            forms[form] = path
    return Row(name, "shapes", forms, ALL_TOOLS)


def check_same_value(inputs, folder, kind, label):
    """The binary and text generators agree: both forms decode to one text."""
    run = os.path.join(inputs.work, "run", "check")
    os.makedirs(run, exist_ok=True)
    a, b, c = (os.path.join(run, x) for x in ("a.txt", "b.bin", "b.txt"))
    status, err = inputs.corvale("decode", os.path.join(folder, kind + ".bin"), a)
    status2, err2 = inputs.corvale("encode", os.path.join(folder, kind + ".txt"), b)
    if status or status2:
        raise SystemExit("%s: the generated forms do not read: %s %s" % (label, err, err2))
    inputs.corvale("decode", b, c)
    if file_digest(a) != file_digest(c):
        raise SystemExit("%s: the generated binary and text are different values" % label)


def colliding_rows(inputs):
    """An object of keys crafted to collide under the key index from_json once
    used (bench/colliding_keys.py), beside random keys of the same count and
    size: the crafted one must cost no more than about the random one."""
    gen = os.path.join(HERE, "colliding_keys.py")
    work = os.path.join(inputs.work, "run", "colliding")
    os.makedirs(work, exist_ok=True)
    crafted = os.path.join(work, "crafted.json")
    plain = os.path.join(work, "random.json")
    if not (os.path.exists(crafted) and os.path.exists(plain)):
        if subprocess.run([sys.executable, gen, "--keys", "80000", crafted, plain],
                          stdout=subprocess.DEVNULL).returncode:
            raise SystemExit("bench/colliding_keys.py failed")
    return [Row("crafted colliding keys", "keys", {"json": crafted}, ("from_json",),
                note="80,000 keys from bench/colliding_keys.py"),
            Row("random keys, same count", "keys", {"json": plain}, ("from_json",),
                note="80,000 keys from bench/colliding_keys.py")]


def expected_for(row, tool):
    """The file a tool's output must equal, where the inputs fix one: text that
    is decode's output reads back to its binary, and the JSON side's binary
    was made by from_json (or, for shapes, must equal the generated one)."""
    f = row.forms
    if "bin_rt" in f and tool in ("encode", "decode|encode"):
        return f["bin_rt"]
    if "bin_rt" in f and tool == "decode" and f["bin_rt"] == f["bin"]:
        return f["text"]
    if tool == "from_json" and "bin_rt" in f:
        return f["bin"]
    return row.expected.get(tool)


def startup_row(work):
    folder = os.path.join(work, "run", "startup")
    os.makedirs(folder, exist_ok=True)
    forms = {"json": os.path.join(folder, "one.json"), "bin": os.path.join(folder, "one.bin"),
             "text": os.path.join(folder, "one.txt")}
    write(forms["json"], b"1")
    write(forms["bin"], b"\x91")
    write(forms["text"], b"1")
    return Row("one byte", "start-up", forms, JOBS + ("cat",))


# --- goals ----------------------------------------------------------------------

class Goal:
    def __init__(self, title):
        self.title = title
        self.lines = []     # (met or None, text)

    def add(self, met, text):
        self.lines.append((met, text))

    @property
    def met(self):
        verdicts = [m for m, _ in self.lines if m is not None]
        if not verdicts:
            return None
        return all(verdicts)


def fmt_ratio(x):
    return "n/a" if x is None else "%.2fx" % x


def evaluate(results, rows, opts):
    by = {(m.row, m.tool): m for m in results}
    row_of = {r.name: r for r in rows}

    def get(row, tool):
        m = by.get((row, tool))
        return m if m is not None and m.ok and m.wall else None

    big_docs = [r.name for r in rows if r.group == "documents" and r.size == max(opts.doc_sizes)]
    corpus_big = [r.name for r in rows if r.group == "corpus" and os.path.getsize(r.forms["json"]) >= 500000]
    goal_rows = big_docs + corpus_big
    goals = []

    g = Goal("encode >= 0.8x decode in MB/s of own input, same values")
    for r in goal_rows:
        # Where the text needed text-safe values, decode is timed on their binary too.
        dec = "decode text-safe" if (r, "decode text-safe") in by else "decode"
        e, d = get(r, "encode"), get(r, dec)
        if (r, "encode") in by or (r, dec) in by:
            if e and d:
                ratio = e.mbps / d.mbps
                g.add(ratio >= 0.8, "%s: encode %.0f MB/s, %s %.0f MB/s: %s" % (r, e.mbps, dec, d.mbps,
                                                                                 fmt_ratio(ratio)))
            else:
                g.add(False, "%s: encode %s, %s %s" % (r, status_of(by, r, "encode"), dec, status_of(by, r, dec)))
    goals.append(g)

    g = Goal("peak RSS <= 1.5x (input + output), every job, 10 and 100 MB documents")
    for r in rows:
        if r.group != "documents":
            continue
        for job in JOBS:
            m = get(r.name, job)
            if (r.name, job) not in by:
                continue
            if not m:
                g.add(False, "%s %s: %s" % (r.name, job, status_of(by, r.name, job)))
                continue
            ratio = m.rss_kb * 1024 / (m.in_bytes + m.out_bytes)
            g.add(ratio <= 1.5, "%s %s: %.0f MB for %.0f + %.0f MB: %s" % (
                r.name, job, m.rss_kb * 1024 / MB, m.in_bytes / MB, m.out_bytes / MB, fmt_ratio(ratio)))
    goals.append(g)

    def anchor_goal(title, ours, anchor, bound):
        g = Goal(title)
        for r in goal_rows:
            a, o = get(r, anchor), get(r, ours)
            if (r, ours) not in by:
                continue
            if not (a and o):
                g.add(False, "%s: %s %s, %s %s" % (r, ours, status_of(by, r, ours), anchor, status_of(by, r, anchor)))
                continue
            wall, user = a.wall / o.wall, a.user / max(o.user, 1e-6)
            verdict = lambda x: "met" if x >= bound else "missed"  # noqa: E731
            g.add(wall >= bound and user >= bound,
                  "%s: wall %s %s (%.3f s vs %.3f s), user CPU %s %s (%.3f s vs %.3f s)" % (
                      r, fmt_ratio(wall), verdict(wall), o.wall, a.wall, fmt_ratio(user), verdict(user), o.user,
                      a.user))
        return g

    goals.append(anchor_goal("from_json >= 20x jq -c .", "from_json", "jq", 20))
    goals.append(anchor_goal("from_json >= 1x simdjson parse-only", "from_json", "simdjson parse", 1))
    goals.append(anchor_goal("from_json >= 2.5x simdjson + msgpack (JSON -> MessagePack)", "from_json",
                             "simdjson+msgpack to-msgpack", 2.5))
    goals.append(anchor_goal("to_json >= 8x msgpack-c + JSON string (MessagePack -> JSON)", "to_json",
                             "msgpack to-json", 8))
    goals.append(anchor_goal("from_json | to_json >= 10x jq -c .", "from_json|to_json", "jq", 10))

    g = Goal("to_json and decode >= 400 MB/s of own input on the 100 MB document")
    for r in big_docs:
        for job in ("to_json", "decode"):
            if (r, job) not in by:
                continue
            m = get(r, job)
            g.add(bool(m) and m.mbps >= 400, "%s %s: %s" % (r, job, "%.0f MB/s" % m.mbps if m else status_of(by, r, job)))
    goals.append(g)

    g = Goal("growth 10 MB -> 100 MB <= 10.5x for every job (wall time ratio; user CPU's beside it)")
    fams = {}
    for r in rows:
        if r.group == "documents":
            fams.setdefault(r.family, {})[r.size] = r.name
    for fam, sizes in fams.items():
        if len(sizes) < 2:
            continue
        small, large = sizes[min(sizes)], sizes[max(sizes)]
        for tool in JOBS + ROUND_TRIPS:
            if (small, tool) not in by:
                continue
            a, b = get(small, tool), get(large, tool)
            if not (a and b):
                g.add(False, "%s %s: %s / %s" % (fam, tool, status_of(by, small, tool), status_of(by, large, tool)))
                continue
            ratio = b.wall / a.wall
            g.add(ratio <= 10.5, "%s %s: %.3f s -> %.3f s for %.1fx the bytes: %s (user CPU %s)" % (
                fam, tool, a.wall, b.wall, b.in_bytes / a.in_bytes, fmt_ratio(ratio), cpu_ratio(b, a)))
    goals.append(g)

    g = Goal("collections: each costs <= 2x the same members as a sequence (wall time; user CPU's beside it)")
    gg = Goal("collections: growth 10x members <= 12x (wall time ratio; user CPU's beside it)")
    coll = [r for r in rows if r.group == "collections"]
    for r in coll:
        kind, order = r.family
        if kind == "seq":
            continue
        seq = next((s for s in coll if s.family == ("seq", order) and s.size == r.size), None)
        sizes = sorted(x.size for x in coll if x.family == r.family)
        for tool in (r.tools if r.size == sizes[-1] else ()):
            m = by.get((r.name, tool))
            s = by.get((seq.name, tool)) if seq else None
            if not (m and s and m.wall and s.wall and m.ok and s.ok):
                g.add(False, "%s %s: %s against %s" % (r.name, tool, status_of(by, r.name, tool),
                                                          status_of(by, seq.name, tool) if seq else "no sequence"))
                continue
            ratio = m.wall / s.wall
            g.add(ratio <= 2, "%s %s: %.3f s vs %.3f s: %s (user CPU %s)" % (
                r.name, tool, m.wall, s.wall, fmt_ratio(ratio), cpu_ratio(m, s)))
        if r.size == sizes[-1] and len(sizes) > 1:
            small = next(x for x in coll if x.family == r.family and x.size == sizes[0])
            for tool in r.tools:
                a, b = get(small.name, tool), get(r.name, tool)
                if not (a and b):
                    gg.add(False, "%s %s: %s -> %s" % (r.name, tool, status_of(by, small.name, tool),
                                                       status_of(by, r.name, tool)))
                    continue
                ratio = b.wall / a.wall
                gg.add(ratio <= 12, "%s %s: %.3f s -> %.3f s: %s (user CPU %s)" % (
                    r.name, tool, a.wall, b.wall, fmt_ratio(ratio), cpu_ratio(b, a)))
    goals.append(g)
    goals.append(gg)

    g = Goal("start-up: a one-byte input against cat (no bound)")
    cat = get("one byte", "cat")
    for job in JOBS:
        m = get("one byte", job)
        if m and cat:
            g.add(None, "%s: %.2f ms, cat %.2f ms: %s" % (job, m.wall * 1e3, cat.wall * 1e3, fmt_ratio(m.wall / cat.wall)))
    goals.append(g)

    keys = [r.name for r in rows if r.group == "keys"]
    if len(keys) == 2:
        g = Goal("crafted colliding keys <= 3x random keys of the same count and size, from_json")
        a, b = get(keys[0], "from_json"), get(keys[1], "from_json")
        if a and b:
            g.add(a.wall <= 3 * b.wall, "%.3f s vs %.3f s: %s" % (a.wall, b.wall, fmt_ratio(a.wall / b.wall)))
        else:
            g.add(False, "%s / %s" % (status_of(by, keys[0], "from_json"), status_of(by, keys[1], "from_json")))
        goals.append(g)
    return goals


def cpu_ratio(a, b):
    """a's user CPU over b's, where both read more than a scheduler tick."""
    return fmt_ratio(a.user / b.user) if a.user and b.user and min(a.user, b.user) >= 0.004 else "n/a"


def status_of(by, row, tool):
    m = by.get((row, tool))
    if m is None:
        return "not run"
    return m.status if not m.ok else "%.3f s" % m.wall


# --- report -----------------------------------------------------------------------

def machine():
    cpu = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cpu": cpu, "cores": str(os.cpu_count()), "kernel": platform.release(),
            "python": platform.python_version()}


def compiler(build_dir):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            cache = f.read()
        cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1)
        kind = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M).group(1)
        version = subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
        return "%s (%s build)" % (version, kind)
    except (OSError, AttributeError, IndexError):
        return "unknown"


def cell(text):
    return text.replace("|", "\\|")


def fmt_row(m):
    if not m.ok:
        wall = "%.3f" % m.wall if m.wall else ""
        return "| %s | %s | %.2f | %s | | | | | %s: %s |" % (cell(m.row), cell(m.tool), m.in_bytes / MB, wall, m.status,
                                                            cell(m.note))
    rss = "%.1f" % (m.rss_kb * 1024 / MB)
    if m.rss_each and len(m.rss_each) > 1:
        rss = " + ".join("%.1f" % (k * 1024 / MB) for k in m.rss_each)
    note = m.note if m.status == "ok" else "%s: %s" % (m.status, m.note)
    return "| %s | %s | %.2f | %.4f | %.1f | %.4f | %s | %d | %s |" % (
        cell(m.row), cell(m.tool), m.in_bytes / MB, m.wall, m.mbps, m.user, rss, m.runs, cell(note))


def report(path, svg_name, results, rows, goals, opts, info, skipped, duration):
    out = []
    out.append("# Whole-program benchmark results\n")
    out.append("Written by `bench/run`%s on %s; the whole run took %.1f minutes.\n" % (
        " " + " ".join(opts.argv) if opts.argv else "", info["date"], duration / 60))
    out.append("Each figure comes from one checked warm-up run (output compared where the inputs fix it; peak RSS "
               "from `taskset -c CPU /usr/bin/time -f %%M`) and then at least %d timed runs into /dev/null, more for "
               "short runs (enough for about %g s, at most %d), interleaved round by round among the figures that "
               "are set against each other (the tools on one input, a document's two sizes, a collection and its "
               "sequence) so that both sides of a ratio see the machine in the same state: wall time is their "
               "median, user CPU their mean "
               "(the kernel samples user time at scheduler ticks, so single short runs read 0 or a tick). Each "
               "process is pinned to its own CPU (%s; a pipeline's second process to the second). MB/s is 10^6 "
               "bytes of the tool's own input per wall second. A pipeline's user CPU is the sum of its processes, "
               "its peak RSS is listed per process. Ratios against anchors are of whole-process times on the same "
               "document.\n" % (opts.runs, opts.fill, opts.max_runs, ", ".join(map(str, opts.cpus))))
    out.append("Machine: %s, %s cores, Linux %s; corvale built with %s; Python %s for the generators. Load "
               "average (1 min) %s at the start and %s at the end: other work shares the machine, so wall times "
               "carry its noise and user CPU is the steadier figure.\n" % (
                   info["cpu"], info["cores"], info["kernel"], info["compiler"], info["python"], info["load_start"],
                   info["load_end"]))
    out.append("Seeds: records %d, items %d, shapes %d (`bench/gen.py`).\n" % (
        gen.SEEDS["records"], gen.SEEDS["items"], gen.SEEDS["shapes"]))
    out.append("![MB/s on the largest documents](%s)\n" % svg_name)
    out.append("## Goals\n")
    bounds = os.path.join(HERE, "BOUNDS.md")
    if any(g.met is False for g in goals) and os.path.exists(bounds):
        link = os.path.relpath(bounds, os.path.dirname(os.path.abspath(path)))
        out.append("What bounds each goal missed, with the profiles that show it and their commands: "
                   "[BOUNDS.md](%s), written by hand from a run like this one (its date is in it).\n" % link)
    for g in goals:
        verdict = {True: "met", False: "missed", None: "figures"}[g.met]
        out.append("### %s: %s\n" % (g.title, verdict))
        for met, text in g.lines:
            mark = {True: "met", False: "**missed**", None: "-"}[met]
            out.append("- %s: %s" % (mark, text))
        out.append("")
    if skipped:
        out.append("## Skipped\n")
        for s in skipped:
            out.append("- " + s)
        out.append("")
    groups = []
    for r in rows:
        if r.group not in groups:
            groups.append(r.group)
    for group in groups:
        out.append("## %s\n" % group.capitalize())
        for r in rows:
            if r.group == group and r.note:
                out.append("- %s: %s" % (r.name, r.note))
        out.append("")
        out.append("| input | tool | input MB | wall s | MB/s | user s | peak RSS MB | runs | note |")
        out.append("|---|---|---:|---:|---:|---:|---:|---:|---|")
        names = [r.name for r in rows if r.group == group]
        for m in results:
            if m.row in names:
                out.append(fmt_row(m))
        out.append("")
    out.append("## Commands\n")
    out.append("Each tool reads its input on standard input and writes to /dev/null (the warm-up run writes a file, "
               "checked against the prepared output where there is one, and runs each process under "
               "`taskset -c CPU /usr/bin/time -f %M -o FILE`).\n")
    out.append("| tool | reads | command |")
    out.append("|---|---|---|")
    tools = Tools("BIN", "ANCHORS")
    for t in ALL_TOOLS:
        cmd = " \\| ".join(" ".join(a.replace(HERE, "bench") for a in argv) for argv in tools.stages(t))
        out.append("| %s | %s | `%s` |" % (cell(t), READS[t], cmd))
    out.append("\nBIN is the folder that the build's `bin-dir.txt` names; ANCHORS the folder where `bench/run` "
               "builds `bench/anchors/*.cpp` with `c++ -O2`.\n")
    with open(path, "w") as f:
        f.write("\n".join(out))


def chart(path, results, rows, opts):
    """Horizontal bars on the largest generated JSON document: MB/s by wall
    time, and MB per user-CPU second beside it."""
    big = [r for r in rows if r.group == "documents" and r.size == max(opts.doc_sizes) and r.family == "records"]
    if not big:
        return
    name = big[0].name
    bars = [(m.tool, m.mbps, m.in_bytes / MB / m.user if m.user else None)
            for m in results if m.row == name and m.mbps and m.tool != "cat"]
    if not bars:
        return
    width, left, bar_h, gap, top = 820, 230, 11, 8, 72
    height = top + len(bars) * (2 * bar_h + gap) + 34
    peak = max(max(v for _, v, _ in bars), max((c for _, _, c in bars if c), default=0))
    scale = (width - left - 70) / peak
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="22" font-size="14" font-weight="bold">%s: MB/s of own input (10^6 bytes), '
           'at least %d runs each</text>' % (name, opts.runs)]
    for k, (colour, text) in enumerate((("#2b6cb0", "corvale, per wall second"),
                                        ("#90cdf4", "corvale, per user-CPU second"),
                                        ("#718096", "anchor, per wall second"),
                                        ("#cbd5e0", "anchor, per user-CPU second"))):
        x, y = left + (k % 2) * 220, 32 + (k // 2) * 14
        svg.append('<rect x="%d" y="%d" width="12" height="10" fill="%s"/><text x="%d" y="%d">%s</text>' % (
            x, y, colour, x + 16, y + 9, text))
    for i, (tool, wall, cpu) in enumerate(bars):
        y = top + i * (2 * bar_h + gap)
        ours = tool in JOBS or tool in ROUND_TRIPS
        label = ("corvale " + tool) if ours else tool
        svg.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (left - 8, y + bar_h + 4, escape(label)))
        for j, (v, colour) in enumerate(((wall, "#2b6cb0" if ours else "#718096"),
                                         (cpu, "#90cdf4" if ours else "#cbd5e0"))):
            if not v:
                continue
            yy = y + j * bar_h
            svg.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>' % (left, yy, v * scale, bar_h - 1,
                                                                                    colour))
            svg.append('<text x="%.1f" y="%d" font-size="10">%.0f</text>' % (left + v * scale + 4, yy + 9, v))
    svg.append('<text x="10" y="%d" fill="#555">Whole processes, pinned to their own CPUs; drawn by bench/run '
               'from RESULTS.md\'s figures.</text>' % (height - 12))
    svg.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(svg) + "\n")


def escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# --- main -------------------------------------------------------------------------

def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin-dir", required=True, help="the folder holding the four program names")
    p.add_argument("--build-dir", required=True, help="the build folder (for the compiler's name)")
    p.add_argument("--anchor-dir", required=True, help="the folder holding the built anchors")
    p.add_argument("--work", required=True, help="scratch folder for inputs and outputs")
    p.add_argument("--corpus", help="the benchmark JSON folder (its rows are skipped when absent)")
    p.add_argument("--quick", action="store_true", help="10 MB documents, 10^5-member sets, 3 runs")
    p.add_argument("--runs", type=int, help="timed runs per measurement (default 5, 3 with --quick)")
    p.add_argument("--timeout", type=float, default=120, help="seconds before a run is stopped (default 120)")
    p.add_argument("--cpus", help="two CPUs to pin to, e.g. 13,14 (default the last two)")
    p.add_argument("--only", help="run only the rows whose name matches this regular expression")
    p.add_argument("--out", help="folder for RESULTS.md and results.svg (default bench/, the work folder "
                                 "with --quick or --only)")
    opts = p.parse_args()
    opts.argv = os.environ.get("CORVALE_BENCH_ARGV", "").split()
    opts.runs = opts.runs or (3 if opts.quick else 5)
    n = os.cpu_count() or 1
    opts.cpus = [int(c) for c in opts.cpus.split(",")] if opts.cpus else [max(n - 1, 0), max(n - 2, 0)]
    opts.doc_sizes = [10 * 10 ** 6] if opts.quick else [10 * 10 ** 6, 100 * 10 ** 6]
    opts.fill = 0.5 if opts.quick else 1.0
    opts.max_runs = 20 if opts.quick else 50
    opts.scratch = os.path.join(opts.work, "scratch")
    os.makedirs(opts.scratch, exist_ok=True)
    out_dir = opts.out or (opts.work if (opts.quick or opts.only) else HERE)

    started = time.time()
    load_start = "%.1f" % os.getloadavg()[0]
    tools = Tools(opts.bin_dir, opts.anchor_dir)
    inputs = Inputs(opts.work, tools, opts)
    skipped = []
    corpus = opts.corpus if opts.corpus and os.path.isdir(opts.corpus) else None
    if not corpus:
        line = "corpus rows (no benchmark JSON folder at %s)" % (opts.corpus or "../shared/bench/json")
        print("skipped: " + line)
        skipped.append(line)
    print("seeds: records %d, items %d, shapes %d; CPUs %s; at least %d timed runs each, timeout %g s" % (
        gen.SEEDS["records"], gen.SEEDS["items"], gen.SEEDS["shapes"], ",".join(map(str, opts.cpus)), opts.runs,
        opts.timeout))
    print("preparing inputs in %s" % opts.work, flush=True)
    rows = document_rows(inputs, opts.doc_sizes, corpus)
    if corpus:
        rows += corpus_rows(inputs, corpus)
    set_sizes = [10 ** 5] if opts.quick else [10 ** 5, 10 ** 6]
    dict_sizes = [2 * 10 ** 4] if opts.quick else [2 * 10 ** 4, 2 * 10 ** 5]
    rows += shape_rows(inputs, set_sizes, dict_sizes, big=not opts.quick)
    rows.append(startup_row(opts.work))
    if opts.only:
        rows = [r for r in rows if re.search(opts.only, r.name)]
    print("inputs: %d generated, %d reused from %s" % (inputs.generated, inputs.reused, opts.work), flush=True)
    results = []
    by_name = {r.name: r for r in rows}
    for group in compared_together(rows):
        for m in measure_rows(group, tools, opts):
            r = by_name[m.row]
            results.append(m)
            shown = ("%8.1f MB/s %9.4f s user %8.1f MB" % (m.mbps, m.user, m.rss_kb * 1024 / MB)) if m.ok else \
                "%s %s" % (m.status, m.note)
            if m.status == "fails as expected":
                shown += "  (fails as expected: %s)" % m.note
            print("%-28s %-28s %s" % (r.name[:28], m.tool, shown), flush=True)
    goals = evaluate(results, rows, opts)
    print()
    for g in goals:
        print("%s: %s" % (g.title, {True: "met", False: "MISSED", None: "figures"}[g.met]))
        for met, text in g.lines:
            print("  %s %s" % ({True: "met   ", False: "MISSED", None: "      "}[met], text))
    duration = time.time() - started
    info = machine()
    info["compiler"] = compiler(opts.build_dir)
    info["load_start"], info["load_end"] = load_start, "%.1f" % os.getloadavg()[0]
    info["date"] = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    os.makedirs(out_dir, exist_ok=True)
    report(os.path.join(out_dir, "RESULTS.md"), "results.svg", results, rows, goals, opts, info, skipped, duration)
    chart(os.path.join(out_dir, "results.svg"), results, rows, opts)
    with open(os.path.join(opts.work, "results.json"), "w") as f:
        json.dump([m.__dict__ for m in results], f, indent=1)
    print("\nwrote %s and results.svg beside it; the run took %.1f minutes" % (
        os.path.join(out_dir, "RESULTS.md"), duration / 60))


if __name__ == "__main__":
    main()
