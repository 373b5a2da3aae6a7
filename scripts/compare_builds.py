#!/usr/bin/env python3
"""Runs two builds' programs on the same inputs and reports every difference in
standard output, standard error or exit status.

    scripts/compare_builds.py OLD_BUILD NEW_BUILD [--mutations N] [--seed S]
                              [--json-dir DIR ...] [--shapes N ...] [--jobs J]

Each build folder must hold bin-dir.txt (any configured and built tree does).
The inputs are: every JSON file of the given folders (default: tests/data's
parsing suite and, when it is there, ../shared/bench/json), through from_json;
the binary form of each (the old build's from_json output) through decode and
to_json; the text form of each (the old build's decode output) through encode;
every file of fuzz/corpus/<target>/ through the jobs that read its syntax; and
N mutations of all of these (bytes flipped, cut, repeated, spliced; fixed seed)
through the same jobs. With --shapes, also bench/gen.py's collections of N
members in every arrival order (sets and the same members as sequences, in
binary through decode and to_json and in text through encode; the shuffled
dictionary, also as JSON through from_json), which a writer would have sorted. Prints one line per difference and a summary; exit
status 1 when any input differs.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
JOBS = ("corvale_encode", "corvale_decode", "corvale_from_json", "corvale_to_json")
# Which jobs read which fuzz corpus.
CORPUS_JOBS = {
    "binary_reader": ("corvale_decode", "corvale_to_json"),
    "binary_text": ("corvale_decode", "corvale_to_json"),
    "binary_json": ("corvale_decode", "corvale_to_json"),
    "round_trip": ("corvale_decode", "corvale_to_json", "corvale_from_json"),
    "text_parser": ("corvale_encode",),
    "json_reader": ("corvale_from_json",),
}


def bin_dir(build):
    with open(os.path.join(build, "bin-dir.txt")) as f:
        return f.read().strip()


def run(program, data):
    p = subprocess.run([program], input=data, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(5)
        if not b:
            b = bytearray(rng.randbytes(rng.randint(1, 8)))
            continue
        i = rng.randrange(len(b))
        if op == 0:
            b[i] = rng.randrange(256)
        elif op == 1:
            del b[i:i + rng.randint(1, 16)]
        elif op == 2:
            b[i:i] = b[i:i + rng.randint(1, 32)]
        elif op == 3:
            b = b[:i]
        else:
            b[i:i] = bytes([rng.choice(b"\x84\x86\xb5\xb6\xb7\x90\xa0\xb1[]{}\",:#\\")])
    return bytes(b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--mutations", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json-dir", action="append")
    ap.add_argument("--shapes", type=int, action="append", default=[],
                    help="members of bench/gen.py's collection shapes (repeatable)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    a = ap.parse_args()
    old, new = bin_dir(a.old), bin_dir(a.new)
    json_dirs = a.json_dir or [os.path.join(ROOT, "tests/data/jsontestsuite/test_parsing"),
                               os.path.join(ROOT, "..", "shared", "bench", "json")]

    cases = []  # (job, name, bytes)
    for d in json_dirs:
        if not os.path.isdir(d):
            print("skipped (absent):", d)
            continue
        for name in sorted(os.listdir(d)):
            with open(os.path.join(d, name), "rb") as f:
                doc = f.read()
            cases.append(("corvale_from_json", name, doc))
            code, binary, _ = run(os.path.join(old, "corvale_from_json"), doc)
            if code == 0:
                cases.append(("corvale_decode", name + ".bin", binary))
                cases.append(("corvale_to_json", name + ".bin", binary))
                code, text, _ = run(os.path.join(old, "corvale_decode"), binary)
                if code == 0:
                    cases.append(("corvale_encode", name + ".txt", text))
    if a.shapes:
        sys.path.insert(0, os.path.join(ROOT, "bench"))
        import gen
    for n in a.shapes:
        for order in gen.SET_ORDERS:
            members = gen.set_members(order, n)
            for kind in ("set", "seq"):
                binary, text = gen.collection(kind, members)
                name = "%s-%s-%d" % (kind, order, n)
                cases += [("corvale_decode", name, binary), ("corvale_to_json", name, binary),
                          ("corvale_encode", name + ".txt", text)]
        for kind, (js, binary, text) in (("dict", gen.dict_forms(gen.dict_entries(n))),
                                         ("keys-seq", gen.dict_as_sequence(gen.dict_entries(n)))):
            name = "%s-%d" % (kind, n)
            cases += [("corvale_from_json", name + ".json", js), ("corvale_decode", name, binary),
                      ("corvale_to_json", name, binary), ("corvale_encode", name + ".txt", text)]
    corpus = os.path.join(ROOT, "fuzz", "corpus")
    for target in sorted(os.listdir(corpus)) if os.path.isdir(corpus) else []:
        for name in sorted(os.listdir(os.path.join(corpus, target))):
            with open(os.path.join(corpus, target, name), "rb") as f:
                data = f.read()
            for job in CORPUS_JOBS.get(target, JOBS):
                cases.append((job, target + "/" + name, data))
    rng = random.Random(a.seed)
    base = list(cases)
    for k in range(a.mutations):
        job, name, data = rng.choice(base)
        cases.append((job, "%s~%d" % (name, k), mutate(data, rng)))

    def compare(case):
        job, name, data = case
        try:
            r_old = run(os.path.join(old, job), data)
            r_new = run(os.path.join(new, job), data)
        except subprocess.TimeoutExpired:
            return "%s %s: timed out" % (job, name)
        if r_old == r_new:
            return None
        what = [w for w, x, y in zip(("status", "stdout", "stderr"), r_old, r_new) if x != y]
        return "%s %s: %s differ (old %r / new %r)" % (job, name, ", ".join(what), r_old[2][:80], r_new[2][:80])

    differences = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for result in pool.map(compare, cases):
            if result:
                differences += 1
                print(result)
    print("%d runs compared (%d mutations, seed %d): %d differ" % (len(cases), a.mutations, a.seed, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
