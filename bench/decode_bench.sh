#!/usr/bin/env bash
# corvale_decode as a whole process on a large binary document, next to cat on
# the same input: throughput (MB/s of input) and peak memory against the input
# size; then a deeply nested input, which must end in the nesting stop.
#
#   bench/decode_bench.sh [BUILD_DIR] [TARGET_MB] [RUNS]
#
# The document is a sequence of the shared benchmark JSON files, each turned
# into the binary syntax by corvale_from_json and repeated until it reaches
# TARGET_MB (default 100). Inputs are generated under a temporary folder in
# /tmp and removed at the end; nothing large is kept.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
target_mb=${2:-100}
runs=${3:-3}
[[ -f $build/bin-dir.txt ]] || { echo "no $build/bin-dir.txt: configure and build $build first" >&2; exit 1; }
bin=$(cat "$build/bin-dir.txt")
json_dir=${CORVALE_SHARED_DIR:-$here/../../shared}/bench/json

for name in corvale_decode corvale_from_json; do
  [[ -x $bin/$name ]] || { echo "no $bin/$name: build the corvale target first" >&2; exit 1; }
done
[[ -d $json_dir ]] || { echo "no benchmark JSON folder $json_dir" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }

work=$(mktemp -d /tmp/corvale-decode-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One binary document per JSON file, then the sequence of enough copies.
for f in "$json_dir"/*.json; do
  "$bin/corvale_from_json" < "$f" > "$work/$(basename "$f" .json).bin"
done
one_pass=$(cat "$work"/*.bin | wc -c)
copies=$(( (target_mb * 1000000 + one_pass - 1) / one_pass ))
{
  printf '\xb5'
  for ((i = 0; i < copies; i++)); do cat "$work"/*.bin; done
  printf '\x84'
} > "$work/input"
rm -f "$work"/*.bin
size=$(stat -c %s "$work/input")

# Best of RUNS for elapsed time, and the largest peak resident set seen.
measure() {
  local label=$1; shift
  local best="" peak=0 t m
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" < "$work/input" > /dev/null
    read -r t m < "$work/time"
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    (( m > peak )) && peak=$m
  done
  awk -v label="$label" -v t="$best" -v kb="$peak" -v size="$size" 'BEGIN {
    mbs = t > 0 ? size / 1e6 / t : 0
    printf "%-16s %8.3f s %10.1f MB/s   peak RSS %8.1f MB (%.2fx input)\n",
           label, t, mbs, kb / 1024, kb * 1024 / size }'
}

printf 'input: %s bytes (%d copies of %s bytes from %s)\n' "$size" "$copies" "$one_pass" "$json_dir"
measure cat cat
measure corvale_decode "$bin/corvale_decode"

# A million levels of nesting, cut off by the bound long before the end.
head -c 1000000 /dev/zero | tr '\0' '\265' > "$work/deep"
start=$(date +%s.%N)
set +e
"$bin/corvale_decode" < "$work/deep" > "$work/deep.out" 2> "$work/deep.err"
status=$?
set -e
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v st="$status" -v out="$(wc -c < "$work/deep.out")" 'BEGIN {
  printf "1,000,000 nested: status %d in %.3f s, %d bytes on stdout, stderr: ", st, e - s, out }'
cat "$work/deep.err"
