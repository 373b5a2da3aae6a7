#!/usr/bin/env python3
"""Runs the four jobs of two builds on the same inputs and reports every input
on which their standard output, standard error or exit status differ.

    scripts/compare_builds.py OLD NEW [--mutations N] [--seed S] [--jobs J] [DIR ...]

OLD and NEW are build folders (holding bin-dir.txt) or folders holding the
four program names. The inputs are every file under the DIRs (default: the
shared benchmark JSON and test data beside the source tree, tests/data and
fuzz/corpus), each given to the jobs that read its syntax:

  - a JSON file (.json, or under a json_reader corpus) to corvale_from_json;
    its binary form, as OLD's corvale_from_json writes it, to corvale_decode and
    corvale_to_json; and its text form, as OLD's corvale_decode writes it, to
    corvale_encode;
  - a file under a binary_* corpus to corvale_decode and corvale_to_json;
  - a file under a text_parser corpus to corvale_encode;
  - any other file to all four jobs.

Then N mutations of each input (default 4; seeded, so a run can be repeated):
bytes flipped, inserted, deleted or repeated, the input cut short, or a piece
of it repeated in place. Exits with status 1 when any run differs, and prints
the count of runs compared.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

JOBS = ("corvale_encode", "corvale_decode", "corvale_from_json", "corvale_to_json")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def bin_dir(path):
    marker = os.path.join(path, "bin-dir.txt")
    if os.path.isfile(marker):
        with open(marker) as f:
            return f.read().strip()
    return path


def run(binary, data, timeout=120):
    try:
        p = subprocess.run([binary], input=data, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def jobs_for(path):
    parts = path.split(os.sep)
    if path.endswith(".json") or "json_reader" in parts:
        return "json"
    if any(p.startswith("binary_") for p in parts):
        return ("corvale_decode", "corvale_to_json")
    if "text_parser" in parts:
        return ("corvale_encode",)
    return JOBS


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(6)
        at = rng.randrange(len(b) + 1)
        if op == 0 and b:
            b[min(at, len(b) - 1)] ^= 1 << rng.randrange(8)
        elif op == 1:
            b[at:at] = bytes([rng.randrange(256)])
        elif op == 2 and b:
            del b[min(at, len(b) - 1)]
        elif op == 3:
            del b[at:]
        elif op == 4 and b:
            piece = b[at:at + rng.randint(1, 64)]
            b[at:at] = piece * rng.randint(1, 8)
        else:
            b[at:at] = bytes([rng.choice(b"\x84\x86\xb5\xb7\x91[]{}\"\\,:")])
    return bytes(b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("dirs", nargs="*")
    ap.add_argument("--mutations", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=8)
    args = ap.parse_intermixed_args()
    old, new = bin_dir(args.old), bin_dir(args.new)
    shared = os.path.join(ROOT, "..", "shared")
    dirs = args.dirs or [os.path.join(shared, "bench", "json"), os.path.join(shared, "testdata"),
                         os.path.join(ROOT, "tests", "data"), os.path.join(ROOT, "fuzz", "corpus")]

    # (job, input bytes, label) for every run.
    runs = []
    rng = random.Random(args.seed)
    for d in dirs:
        for base, _, files in sorted(os.walk(d)):
            for name in sorted(files):
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    data = f.read()
                kind = jobs_for(path)
                if kind == "json":
                    _, binary, _ = run(os.path.join(old, "corvale_from_json"), data)
                    _, text, _ = run(os.path.join(old, "corvale_decode"), binary)
                    inputs = [("corvale_from_json", data), ("corvale_decode", binary),
                              ("corvale_to_json", binary), ("corvale_encode", text.rstrip(b"\n"))]
                else:
                    inputs = [(job, data) for job in kind]
                for job, item in inputs:
                    runs.append((job, item, path))
                    for m in range(args.mutations):
                        runs.append((job, mutate(item, rng), "%s (mutation %d)" % (path, m)))

    def compare(entry):
        job, data, label = entry
        a = run(os.path.join(old, job), data)
        b = run(os.path.join(new, job), data)
        return None if a == b else (job, label, a, b)

    differ = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(compare, runs):
            if result:
                differ += 1
                job, label, a, b = result
                print("DIFFER %s on %s: status %s/%s, stdout %d/%d bytes, stderr %r/%r"
                      % (job, label, a[0], b[0], len(a[1]), len(b[1]), a[2][:80], b[2][:80]))
    print("%d runs compared, %d differ" % (len(runs), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
