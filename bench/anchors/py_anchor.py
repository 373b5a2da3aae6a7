"""Anchors in Python: the standard json module with cbor2 and msgpack, each
used as its documentation shows for one document on standard input.

    python3 py_anchor.py json-to-cbor|cbor-to-json|json-to-msgpack|msgpack-to-json
"""
import json
import sys

import cbor2
import msgpack


def main(mode):
    data = sys.stdin.buffer.read()
    out = sys.stdout.buffer
    if mode == "json-to-cbor":
        out.write(cbor2.dumps(json.loads(data)))
    elif mode == "json-to-msgpack":
        out.write(msgpack.packb(json.loads(data)))
    elif mode == "cbor-to-json":
        out.write(json.dumps(cbor2.loads(data), separators=(",", ":"), ensure_ascii=False)
                  .encode("utf-8", "surrogatepass") + b"\n")
    elif mode == "msgpack-to-json":
        value = msgpack.unpackb(data, strict_map_key=False)
        out.write(json.dumps(value, separators=(",", ":"), ensure_ascii=False)
                  .encode("utf-8", "surrogatepass") + b"\n")
    else:
        sys.exit("usage: py_anchor.py json-to-cbor|cbor-to-json|json-to-msgpack|msgpack-to-json")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "")
