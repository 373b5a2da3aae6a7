#!/usr/bin/env python3
"""The four jobs of two builds side by side, in one run: instructions counted
by callgrind on every shared benchmark JSON file (the repeatable figure), then
whole-process time and peak memory on one large document.

    bench/ab_jobs.py OLD NEW [--runs N] [--target-mb MB] [--cpu C] [--no-callgrind] [--no-time] [--json-dir DIR]

The JSON files are those of DIR, by default bench/json in CORVALE_SHARED_DIR
(or ../shared beside the source tree).
OLD and NEW are build folders (holding bin-dir.txt) or folders holding the
four program names. Each JSON file goes to corvale_from_json; its binary form
(as OLD's corvale_from_json writes it) to corvale_decode and corvale_to_json;
its text form (as OLD's corvale_decode writes it, each escaped double quote
made an apostrophe so that it reads back) to corvale_encode. The large
document is one JSON array of the files repeated until it holds TARGET_MB
(default 100) megabytes, and its binary and text forms. Time is the best and
the median of RUNS (default 5) runs of each build, the two builds taking turns
run by run (pinned to processor C with --cpu); peak memory the largest
resident set seen. Inputs go to a
temporary folder that is removed at the end.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
JOBS = ("corvale_decode", "corvale_to_json", "corvale_from_json", "corvale_encode")


def bin_dir(path):
    marker = os.path.join(path, "bin-dir.txt")
    if os.path.isfile(marker):
        with open(marker) as f:
            return f.read().strip()
    return path


def output_of(program, data):
    return subprocess.run([program], input=data, capture_output=True, check=True).stdout


def readable_text(text):
    """The text syntax cannot hold a double quote inside a string, which JSON
    strings hold in plenty: each escaped quote becomes an apostrophe (escaped
    backslashes are passed over as pairs), which keeps sizes and shapes."""
    return re.sub(rb'(\\\\)|\\"', lambda m: m.group(1) or b"'", text)


def parses(encode, text):
    return subprocess.run([encode], input=text, capture_output=True).returncode == 0


def instructions(program, path):
    with open(path, "rb") as stdin:
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program],
                           stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    m = re.search(rb"Collected : (\d+)", p.stderr)
    return int(m.group(1))


def timed(program, path, cpu, work):
    """Wall time of one run, and its peak resident set as /usr/bin/time sees it
    (a child of this process would inherit the interpreter's high-water mark)."""
    report = os.path.join(work, "rss")
    command = ["/usr/bin/time", "-f", "%M", "-o", report, program]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    with open(path, "rb") as stdin:
        start = time.perf_counter()
        status = subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (program, status))
    with open(report) as f:
        return elapsed, int(f.read().split()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--target-mb", type=int, default=100)
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--no-time", action="store_true")
    ap.add_argument("--cpu", type=int, help="pin the timed runs to this processor (taskset)")
    ap.add_argument("--json-dir", default=os.path.join(
        os.environ.get("CORVALE_SHARED_DIR", os.path.join(HERE, "..", "..", "shared")), "bench", "json"))
    args = ap.parse_args()
    builds = {"old": bin_dir(args.old), "new": bin_dir(args.new)}
    old = builds["old"]
    work = tempfile.mkdtemp(prefix="corvale-ab.")
    try:
        files = sorted(glob.glob(os.path.join(args.json_dir, "*.json")))
        if not files:
            sys.exit("no JSON files in %s (--json-dir, or CORVALE_SHARED_DIR)" % args.json_dir)
        inputs = {}  # job -> [(name, path)]
        for f in files:
            name = os.path.basename(f)[:-5]
            with open(f, "rb") as src:
                data = src.read()
            binary = output_of(os.path.join(old, "corvale_from_json"), data)
            text = readable_text(output_of(os.path.join(old, "corvale_decode"), binary))
            for suffix, content in (("bin", binary), ("txt", text)):
                with open(os.path.join(work, name + "." + suffix), "wb") as out:
                    out.write(content)
            inputs.setdefault("corvale_from_json", []).append((name, f))
            inputs.setdefault("corvale_decode", []).append((name, os.path.join(work, name + ".bin")))
            inputs.setdefault("corvale_to_json", []).append((name, os.path.join(work, name + ".bin")))
            if parses(os.path.join(old, "corvale_encode"), text):
                inputs.setdefault("corvale_encode", []).append((name, os.path.join(work, name + ".txt")))
            else:
                print("  %s: its text form does not read back; left out of corvale_encode" % name)

        if not args.no_callgrind:
            print("instructions (callgrind), old -> new")
            for job in JOBS:
                total = {"old": 0, "new": 0}
                for name, path in inputs[job]:
                    counts = {b: instructions(os.path.join(d, job), path) for b, d in builds.items()}
                    for b in counts:
                        total[b] += counts[b]
                    print("  %-18s %-36s %14d %14d  %+6.2f%%" % (job, name, counts["old"], counts["new"],
                                                                  100.0 * (counts["new"] / counts["old"] - 1)))
                print("  %-18s %-36s %14d %14d  %+6.2f%%" % (job, "all files", total["old"], total["new"],
                                                              100.0 * (total["new"] / total["old"] - 1)))

        if not args.no_time:
            datas = []
            for f in files:
                with open(f, "rb") as src:
                    datas.append(src.read())
            one = sum(len(d) for d in datas) + len(datas)
            copies = (args.target_mb * 1000000 + one - 1) // one
            doc = os.path.join(work, "doc.json")
            with open(doc, "wb") as out:
                for i in range(copies):
                    for j, d in enumerate(datas):
                        out.write(b"," if i or j else b"[")
                        out.write(d)
                out.write(b"]")
            del datas
            with open(doc, "rb") as src, open(os.path.join(work, "doc.bin"), "wb") as out:
                subprocess.run([os.path.join(old, "corvale_from_json")], stdin=src, stdout=out, check=True)
            with open(os.path.join(work, "doc.bin"), "rb") as src:
                text = readable_text(subprocess.run([os.path.join(old, "corvale_decode")], stdin=src,
                                                    capture_output=True, check=True).stdout)
            with open(os.path.join(work, "doc.txt"), "wb") as out:
                out.write(text)
            del text
            docs = {"corvale_from_json": doc, "corvale_decode": os.path.join(work, "doc.bin"),
                    "corvale_to_json": os.path.join(work, "doc.bin"),
                    "corvale_encode": os.path.join(work, "doc.txt")}
            print("whole process on %d copies of the files (best / median of %d, peak RSS)" % (copies, args.runs))
            for job in JOBS:
                size = os.path.getsize(docs[job])
                seen = {"old": [], "new": []}
                peak = {"old": 0, "new": 0}
                for _ in range(args.runs):
                    for b, d in builds.items():
                        t, rss = timed(os.path.join(d, job), docs[job], args.cpu, work)
                        seen[b].append(t)
                        peak[b] = max(peak[b], rss)
                best = {b: min(v) for b, v in seen.items()}
                med = {b: statistics.median(v) for b, v in seen.items()}
                print("  %-18s %6.1f MB in   old %.3f / %.3f s %7.1f MB   new %.3f / %.3f s %7.1f MB   best %+.1f%%"
                      % (job, size / 1e6, best["old"], med["old"], peak["old"] / 1024, best["new"], med["new"],
                         peak["new"] / 1024, 100.0 * (best["new"] / best["old"] - 1)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
