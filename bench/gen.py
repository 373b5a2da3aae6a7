"""Generators of the whole-program benchmark inputs, each deterministic.

Every generator is a function of its size and a fixed seed, so the same call
gives the same bytes on every machine (Python's Mersenne Twister with an
integer seed is stable across versions). Documents come in up to three forms:
JSON (for the two JSON jobs and the anchors), binary and text. Binary and text
are written here directly wherever the arrival order of members matters,
since corvale's own writers would sort them.

The text syntax has almost no string escapes and no literal for NaN or for a
big integer below 2^63, so text-safe values avoid double quotes, control bytes
and a leading backslash in strings, keep doubles to what sixteen significant
digits give back, and spell NaN and big integers in the compact form (a
binary value inside the text).
"""

import json
import math
import random
import struct

SEEDS = {"records": 42, "items": 7, "shapes": 1234}


# --- the binary syntax, for inputs whose member order must be kept -------------

def varint(n):
    out = bytearray()
    while True:
        group = n & 0x7F
        n >>= 7
        if n:
            out.append(group | 0x80)
        else:
            out.append(group)
            return bytes(out)


def bin_int(i):
    if -3 <= i <= 12:
        return bytes([0x90 + (i & 0x0F)])
    length = 1
    while not -(1 << (8 * length - 1)) <= i < (1 << (8 * length - 1)):
        length += 1
    return bytes([0xA0 + length - 1]) + i.to_bytes(length, "big", signed=True)


def bin_big_wide(i):
    """A non-negative integer in the nine-byte medium form, which reads as a big integer."""
    return b"\xa8" + i.to_bytes(9, "big")


def bin_double(x):
    return b"\x83" + struct.pack(">d", x)


def bin_string(s):
    data = s.encode("utf-8")
    return b"\xb1" + varint(len(data)) + data


def bin_compound(lead, members):
    return bytes([lead]) + b"".join(members) + b"\x84"


NAN = float("nan")


def text_double(x):
    if math.isnan(x):
        return '#=#x"' + bin_double(x).hex() + '"'
    text = repr(x)
    return text if ("." in text or "e" in text) else text + ".0"


def text_big_wide(i):
    return '#=#x"' + bin_big_wide(i).hex() + '"'


# --- generated documents --------------------------------------------------------

def records_json(target_bytes, seed=SEEDS["records"]):
    """Records shaped like API output: short and long strings with escapes,
    integers, floats, keywords, nesting. Text-safe: the escapes are a \\u form
    and a backslash inside a string, and floats have at most ten digits."""
    rng = random.Random(seed)
    parts = ["["]
    size = 1
    i = 0
    while size < target_bytes:
        rec = ('{"id":%d,"name":"user_%d","score":%.6f,"active":%s,'
               '"tags":["t%d","t%d","t%d"],"loc":{"lat":%.5f,"lon":%.5f},"count":%d,'
               '"note":"line %d with \'quotes\', a path C:\\\\tmp and caf\\u00e9 \u00e9 text of some length",'
               '"parent":null}') % (
            i, i, rng.random() * 1000, "true" if i % 3 else "false", i % 7, i % 11, i % 13,
            rng.random() * 180 - 90, rng.random() * 360 - 180, int(rng.random() * 1e9), i)
        if i:
            parts.append(",")
            size += 1
        parts.append(rec)
        size += len(rec.encode("utf-8"))
        i += 1
    parts.append("]\n")
    return "".join(parts).encode("utf-8")


def items_text(target_bytes, seed=SEEDS["items"]):
    """A sequence of records of the kinds data files hold (symbols, byte
    strings, sets, dictionaries); text only, as records have no JSON form."""
    rng = random.Random(seed)
    parts = ["["]
    size = 1
    i = 0
    while size < target_bytes:
        line = ('<item %d %.3f "name %d and some text" sym%d #[AAAAAAAAAAAAAAAA] '
                '#{%d %d %d} {a: #t, b: #f, c: %d}>\n') % (
            int(rng.random() * 1e9) - 500000000, rng.random() * 1000, i, i % 100,
            i % 7, i % 11, i % 13, i)
        parts.append(line)
        size += len(line)
        i += 1
    parts.append("]")
    return "".join(parts).encode("ascii")


def _sixteen_digit(x):
    """The double that sixteen significant digits write and read back as itself."""
    while True:
        y = float("%.16g" % x)
        if y == x or not math.isfinite(y):
            return y
        x = y


def text_safe(value):
    """A JSON value changed as little as possible so that its text form reads
    back to the same binary: quotes become apostrophes, control bytes spaces, a
    leading backslash a slash, doubles their sixteen-digit neighbour, and
    integers beyond 64 bits the string that corvale reads them as anyway."""
    if isinstance(value, str):
        s = value.replace('"', "'")
        s = "".join(c if c >= " " else " " for c in s)
        if s.startswith("\\"):
            s = "/" + s[1:]
        return s
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return value if -(1 << 63) <= value < (1 << 63) else str(value)
    if isinstance(value, float):
        return _sixteen_digit(value)
    if isinstance(value, list):
        return [text_safe(v) for v in value]
    return {text_safe(k): text_safe(v) for k, v in value.items()}


def text_safe_json(raw):
    return json.dumps(text_safe(json.loads(raw)), separators=(",", ":")).encode("ascii")


def corpus_mix(files_json, target_bytes):
    """The (text-safe) corpus documents in one array, cycled to the size."""
    parts = [b"["]
    size = 1
    first = True
    while size < target_bytes:
        for doc in files_json:
            if not first:
                parts.append(b",")
                size += 1
            first = False
            parts.append(doc)
            size += len(doc)
            if size >= target_bytes:
                break
    parts.append(b"]")
    return b"".join(parts)


# --- shapes ---------------------------------------------------------------------

def set_members(order, n, seed=SEEDS["shapes"]):
    """Members of a set in arrival order, as (binary, text) pairs."""
    rng = random.Random(seed)
    if order == "desc-int":
        values = range(n - 1, -1, -1)
        return [(bin_int(v), str(v)) for v in values]
    if order == "shuffled-int":
        values = list(range(n))
        rng.shuffle(values)
        return [(bin_int(v), str(v)) for v in values]
    if order in ("nan-1pct", "nan-50pct"):
        share = 0.01 if order == "nan-1pct" else 0.5
        out = []
        for _ in range(n):
            x = NAN if rng.random() < share else rng.random() * 2e6 - 1e6
            out.append((bin_double(x), text_double(x)))
        return out
    if order == "int-kinds":
        # One number in both integer kinds: neither sorts before the other.
        v = 1000000007
        out = []
        for _ in range(n):
            if rng.random() < 0.5:
                out.append((bin_int(v), str(v)))
            else:
                out.append((bin_big_wide(v), text_big_wide(v)))
        return out
    raise ValueError(order)


SET_ORDERS = ("desc-int", "shuffled-int", "nan-1pct", "nan-50pct", "int-kinds")


def collection(kind, members):
    """(binary, text) of a set or a sequence of the given members."""
    lead, opening, closing = {"set": (0xB6, "#{", "}"), "seq": (0xB5, "[", "]")}[kind]
    binary = bin_compound(lead, [b for b, _ in members])
    text = opening + " ".join(t for _, t in members) + closing
    return binary, text.encode("ascii")


def dict_entries(n, seed=SEEDS["shapes"]):
    """Distinct string keys in shuffled order, each with an integer value."""
    rng = random.Random(seed)
    ids = list(range(n))
    rng.shuffle(ids)
    return [("key_%d" % i, i) for i in ids]


def dict_forms(entries):
    binary = bin_compound(0xB7, [bin_string(k) + bin_int(v) for k, v in entries])
    text = "{" + ", ".join('"%s": %d' % (k, v) for k, v in entries) + "}"
    js = "{" + ",".join('"%s":%d' % (k, v) for k, v in entries) + "}"
    return js.encode(), binary, text.encode()


def dict_as_sequence(entries):
    """The same members, keys and values in turn, as a sequence."""
    binary = bin_compound(0xB5, [bin_string(k) + bin_int(v) for k, v in entries])
    text = "[" + " ".join('"%s" %d' % (k, v) for k, v in entries) + "]"
    js = "[" + ",".join('"%s",%d' % (k, v) for k, v in entries) + "]"
    return js.encode(), binary, text.encode()


def inner_sequences(n):
    inner = [(i, -i, "item", 0.5) for i in range(n)]
    binary = bin_compound(0xB5, [bin_compound(0xB5, [bin_int(a), bin_int(b), bin_string(s), bin_double(x)])
                                 for a, b, s, x in inner])
    text = "[" + " ".join('[%d %d "%s" %s]' % (a, b, s, text_double(x)) for a, b, s, x in inner) + "]"
    js = "[" + ",".join('[%d,%d,"%s",%s]' % (a, b, s, repr(x)) for a, b, s, x in inner) + "]"
    return js.encode(), binary, text.encode()


def long_string(n, seed=SEEDS["shapes"]):
    rng = random.Random(seed)
    alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.,;:-_/()"
    chunk = "".join(rng.choice(alphabet) for _ in range(4096))
    s = (chunk * (n // len(chunk) + 1))[:n]
    data = s.encode("ascii")
    return b'"' + data + b'"', b"\xb1" + varint(n) + data, b'"' + data + b'"'


def big_integer(digits, seed=SEEDS["shapes"]):
    """Binary of a random integer of exactly so many decimal digits."""
    rng = random.Random(seed)
    lo = 10 ** (digits - 1)
    v = lo + rng.randrange(9 * lo)
    mag = v.to_bytes((v.bit_length() + 7) // 8, "big")
    if mag[0] >= 0x80:
        mag = b"\x00" + mag
    return b"\xb0" + varint(len(mag)) + mag


def deep_nesting(levels):
    return b"\xb5" * levels
