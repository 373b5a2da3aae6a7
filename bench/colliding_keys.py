#!/usr/bin/env python3
"""Writes a JSON object whose keys all collide under the object-key hash that
corvale_from_json once used, and an object of random keys of the same count
and byte size, to show that no choice of keys slows the key index down.

  bench/colliding_keys.py [--keys N] [--per-object K] [--seed S] CRAFTED RANDOM

The two functions below reproduce the retired index's hash (hashBytes, which
placed a key in the open-addressing table of a large object) and its filter
(filterBit, one of 64 bits that let a small object skip its scan of the keys),
constant for constant. Every crafted key is eight bytes long and has the same
low 32 bits of hashBytes, so all of them land in one probe chain of any table
up to 2^32 slots: quadratic work in the old index. The first 32 also share
their filter bit, so that in a small object each key is scanned against all
the keys before it (the builder that replaced the index keeps the filter for
short keys: its worst case is that scan of at most 32 keys, which the
--per-object shape shows). hashBytes is a bijection of an eight-byte key, so the keys
are found by inverting it from chosen hash values instead of by search.

With --per-object K the document is an array of objects of K members each, the
same K keys in every object (K up to 32 meets the small-object path); otherwise
it is one object of N members. Keys are raw bytes other than NUL, CR, LF, the
double quote and the backslash, which the reader takes as they are (the files
are not UTF-8); the random keys come from the same bytes, and both files hold
the same values, so they have the same size to the byte.
"""

import argparse
import random
import sys

MASK = (1 << 64) - 1
SHORT_STRING_TAG = 7  # the tag byte of a key stored inline in its node
KEY_LENGTH = 8
SCAN_LIMIT = 32  # members of an object up to which the old index scanned
AVOIDED = {0x00, 0x0A, 0x0D, 0x22, 0x5C}


def hash_bytes(key: bytes) -> int:
    """The retired index's hash of a key's bytes."""
    h = 0x9E3779B97F4A7C15 ^ len(key)
    p = 0
    while len(key) - p >= 8:
        w = int.from_bytes(key[p:p + 8], "little")
        h = ((h ^ w) * 0xFF51AFD7ED558CCD) & MASK
        h ^= h >> 32
        p += 8
    w = int.from_bytes(key[p:], "little")
    h = ((h ^ w) * 0xC4CEB9FE1A85EC53) & MASK
    h ^= h >> 29
    return h


def filter_bit(key: bytes) -> int:
    """The retired filter's bit number of a key of up to 14 bytes: the node's
    two words are the tag, the length and the key, zero-padded."""
    assert len(key) <= 14
    node = bytes([SHORT_STRING_TAG, len(key)]) + key + bytes(14 - len(key))
    w0 = int.from_bytes(node[:8], "little")
    w1 = int.from_bytes(node[8:], "little")
    h = ((w0 * 0x9E3779B97F4A7C15) & MASK) ^ ((w1 * 0xC2B2AE3D27D4EB4F) & MASK)
    h ^= h >> 29
    h = (h * 0xFF51AFD7ED558CCD) & MASK
    return h >> 58


def unxorshift(x: int, shift: int) -> int:
    y = x
    for _ in range(64 // shift + 1):
        y = x ^ (y >> shift)
    return y


INVERSE_1 = pow(0xFF51AFD7ED558CCD, -1, 1 << 64)
INVERSE_2 = pow(0xC4CEB9FE1A85EC53, -1, 1 << 64)


def eight_byte_key(h: int) -> bytes:
    """The eight-byte key whose hash_bytes is h."""
    h = unxorshift(h, 29)
    h = (h * INVERSE_2) & MASK
    h = unxorshift(h, 32)
    h = (h * INVERSE_1) & MASK
    return (h ^ 0x9E3779B97F4A7C15 ^ KEY_LENGTH).to_bytes(8, "little")


def crafted_keys(count: int) -> list:
    """Keys of one low half of hash_bytes, the first SCAN_LIMIT of them also
    of one filter bit: the old index consulted the filter only while an
    object had fewer members than that."""
    low = 0x5EED  # the shared low 32 bits; any value serves
    front, rest = [], []
    bit = None
    high = 0
    while len(front) + len(rest) < count or len(front) < min(count, SCAN_LIMIT):
        key = eight_byte_key((high << 32) | low)
        high += 1
        if AVOIDED.intersection(key):
            continue
        b = filter_bit(key)
        if bit is None:
            bit = b
        if b == bit and len(front) < SCAN_LIMIT:
            front.append(key)
        else:
            rest.append(key)
    keys = (front + rest)[:count]
    for i, key in enumerate(keys):
        assert hash_bytes(key) & 0xFFFFFFFF == low
        assert i >= SCAN_LIMIT or filter_bit(key) == bit
    return keys


def random_keys(count: int, rng: random.Random) -> list:
    alphabet = bytes(b for b in range(256) if b not in AVOIDED)
    seen = set()
    while len(seen) < count:
        seen.add(bytes(rng.choice(alphabet) for _ in range(KEY_LENGTH)))
    keys = list(seen)
    rng.shuffle(keys)
    return keys


def write(path: str, keys: list, count: int, per_object: int) -> None:
    with open(path, "wb") as out:
        if per_object:
            out.write(b"[")
            for start in range(0, count, per_object):
                if start:
                    out.write(b",")
                members = range(start, min(count, start + per_object))
                out.write(b"{" + b",".join(b'"' + keys[i - start] + b'":' + str(i).encode()
                                           for i in members) + b"}")
            out.write(b"]\n")
        else:
            out.write(b"{" + b",".join(b'"' + keys[i] + b'":' + str(i).encode()
                                       for i in range(count)) + b"}\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keys", type=int, default=80000, help="members in all (default 80000)")
    parser.add_argument("--per-object", type=int, default=0,
                        help="members per object of an array of objects (default: one object)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("crafted")
    parser.add_argument("random")
    args = parser.parse_args()
    distinct = min(args.keys, args.per_object) if args.per_object else args.keys
    write(args.crafted, crafted_keys(distinct), args.keys, args.per_object)
    write(args.random, random_keys(distinct, random.Random(args.seed)), args.keys, args.per_object)
    return 0


if __name__ == "__main__":
    sys.exit(main())
