#!/usr/bin/env bash
# Instruction counts (valgrind's callgrind: the same figure on every run, where
# times on a shared machine are not) of the four jobs of two builds on the
# same JSON files, their binary forms and their text forms, side by side.
#
#   bench/instructions.sh OLD_BUILD NEW_BUILD [file.json ...]
#
# Each BUILD is a configured and built tree (it holds bin-dir.txt). The files
# default to the number-heavy ones of ../shared/bench/json beside the source
# tree (canada, marine_ik, mesh, numbers). The binary form of each is the old
# build's from_json output and its text form the old build's decode output;
# from_json reads the file, encode the text form, decode and to_json the
# binary form. Prints one row per job and file: old, new, new/old.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
[[ $# -ge 2 ]] || { sed -n '2,13p' "$0" >&2; exit 2; }
old="$(cat "$1/bin-dir.txt")"
new="$(cat "$2/bin-dir.txt")"
shift 2
if [[ $# -eq 0 ]]; then
  set -- "$here"/../shared/bench/json/{canada,marine_ik,mesh,numbers}.json
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
tmp="$(mktemp -d "${TMPDIR:-/tmp}/corvale_instructions.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

count() {  # program input; a job that fails is counted all the same
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null || true; } |
    awk '/Collected/ {print $4}'
}

printf '%-28s %14s %14s %8s\n' "job/file" old new new/old
for json in "$@"; do
  [[ -f "$json" ]] || { echo "no such file: $json (name the JSON files to measure)" >&2; exit 1; }
  name="$(basename "$json" .json)"
  "$old/corvale_from_json" <"$json" >"$tmp/$name.bin" || true
  "$old/corvale_decode" <"$tmp/$name.bin" >"$tmp/$name.txt" || true
  for job in from_json:"$json" encode:"$tmp/$name.txt" decode:"$tmp/$name.bin" to_json:"$tmp/$name.bin"; do
    j="${job%%:*}"
    input="${job#*:}"
    a="$(count "$old/corvale_$j" "$input")"
    b="$(count "$new/corvale_$j" "$input")"
    printf '%-28s %14s %14s %8.4f\n' "$j/$name" "$a" "$b" "$(echo "$b / $a" | bc -l)"
  done
done
