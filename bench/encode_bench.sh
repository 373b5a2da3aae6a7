#!/usr/bin/env bash
# corvale_encode as a whole process: the text form of each shared benchmark
# JSON file (corvale_from_json | corvale_decode), then generated text
# documents of 10 and 100 MB; throughput (MB/s of input text), peak memory,
# and corvale_decode on the binary form of the same values beside it.
#
#   bench/encode_bench.sh [BUILD_DIR] [RUNS]
#
# Inputs are generated under a temporary folder in /tmp and removed at the
# end; nothing large is kept. For the parser alone against the binary reader
# alone, in one process, see bench_text_parser.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-3}
[[ -f $build/bin-dir.txt ]] || { echo "no $build/bin-dir.txt: configure and build $build first" >&2; exit 1; }
bin=$(cat "$build/bin-dir.txt")
json_dir=${CORVALE_SHARED_DIR:-$here/../../shared}/bench/json

for name in corvale_encode corvale_decode corvale_from_json; do
  [[ -x $bin/$name ]] || { echo "no $bin/$name: build the corvale target first" >&2; exit 1; }
done
[[ -d $json_dir ]] || { echo "no benchmark JSON folder $json_dir" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

work=$(mktemp -d /tmp/corvale-encode-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Best of RUNS for elapsed time, and the largest peak resident set seen; the
# program's output must equal `expected` when one is given.
measure() {
  local label=$1 input=$2 expected=$3; shift 3
  local best="" peak=0 t m size
  size=$(stat -c %s "$input")
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" < "$input" > "$work/out"
    read -r t m < "$work/time"
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    (( m > peak )) && peak=$m
  done
  if [[ -n $expected ]] && ! cmp -s "$work/out" "$expected"; then
    echo "$label: output differs from the expected bytes" >&2
    exit 1
  fi
  awk -v label="$label" -v t="$best" -v kb="$peak" -v size="$size" 'BEGIN {
    mbs = t > 0 ? size / 1e6 / t : 0
    printf "%-40s %11d B %8.3f s %8.1f MB/s   peak RSS %8.1f MB\n", label, size, t, mbs, kb / 1024 }'
}

# One document: encode its text, then decode the binary that encode wrote.
pair() {
  local name=$1 text=$2
  "$bin/corvale_encode" < "$text" > "$work/$name.bin"
  measure "encode $name (text)" "$text" "$work/$name.bin" "$bin/corvale_encode"
  measure "decode $name (binary)" "$work/$name.bin" "" "$bin/corvale_decode"
}

# The text syntax cannot write a double quote inside a string, which the
# JSON files hold in plenty: each escaped quote becomes an apostrophe (escaped
# backslashes are passed over as pairs), which keeps sizes and shapes. A file
# whose text still does not read back is named and left out.
for f in "$json_dir"/*.json; do
  name=$(basename "$f" .json)
  "$bin/corvale_from_json" < "$f" | "$bin/corvale_decode" |
    perl -pe 's/(\\\\)|\\"/defined $1 ? $1 : "\x27"/ge' > "$work/$name.txt"
  if ! "$bin/corvale_encode" < "$work/$name.txt" > /dev/null 2> "$work/err"; then
    printf '%-40s left out: %s\n' "$name" "$(head -c 60 "$work/err" | tr '\n' ' ')"
    continue
  fi
  pair "$name" "$work/$name.txt"
done

# A sequence of records of the kinds data files hold, about MB megabytes.
generate() {
  awk -v target="$1" 'BEGIN {
    srand(7)
    printf "["
    size = 1
    for (i = 0; size < target * 1000000; i++) {
      line = sprintf("<item %d %.3f \"name %d and some text\" sym%d #[AAAAAAAAAAAAAAAA] #{%d %d %d} {a: #t, b: #f, c: %d}>\n",
                     int(rand() * 1e9) - 5e8, rand() * 1000, i, i % 100, i % 7, i % 11, i % 13, i)
      printf "%s", line
      size += length(line)
    }
    printf "]"
  }'
}

for mb in 10 100; do
  generate "$mb" > "$work/generated_$mb.txt"
  pair "generated_${mb}MB" "$work/generated_$mb.txt"
  rm -f "$work/generated_$mb.txt" "$work/generated_${mb}MB.bin"
done
