#!/usr/bin/env bash
# Whole-process throughput and peak memory of corvale_from_json, of
# corvale_from_json | corvale_to_json, and of `jq -c .` on the same inputs:
# every file of a JSON folder plus generated 10 MB and 100 MB documents.
#
#   bench/json_bench.sh [BUILD_DIR] [json-folder]
#
# BUILD_DIR is a configured and built tree (default build); json-folder defaults to
# ../shared/bench/json beside the source tree. Generated documents go to
# $TMPDIR (default /tmp) and are removed at the end. Times are the best of
# several runs, start-up included; MB/s counts input bytes (10^6) per wall
# second.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
[[ -f "$build/bin-dir.txt" ]] || { echo "no $build/bin-dir.txt: configure and build $build first" >&2; exit 1; }
bin="$(cat "$build/bin-dir.txt")"
data="${2:-$here/../shared/bench/json}"
tmp="${TMPDIR:-/tmp}/corvale_json_bench.$$"
from="$bin/corvale_from_json"
to="$bin/corvale_to_json"

for tool in "$from" "$to"; do
  [[ -x "$tool" ]] || { echo "missing $tool (build the corvale target first)" >&2; exit 1; }
done
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

# A document of n records shaped like typical API output: short and long
# strings with escapes, integers, floats, keywords, nesting.
generate() {
  local megabytes=$1 out=$2
  awk -v target=$((megabytes * 1000000)) 'BEGIN {
    srand(42); printf "["; size = 1; i = 0
    while (size < target) {
      rec = sprintf("{\"id\":%d,\"name\":\"user_%d\",\"score\":%.6f,\"active\":%s,\"tags\":[\"t%d\",\"t%d\",\"t%d\"],\"loc\":{\"lat\":%.5f,\"lon\":%.5f},\"count\":%d,\"note\":\"line %d with \\\"quotes\\\", a tab\\t and caf\\u00e9 \xc3\xa9 text of some length\",\"parent\":null}",
        i, i, rand() * 1000, (i % 3 ? "true" : "false"), i % 7, i % 11, i % 13,
        rand() * 180 - 90, rand() * 360 - 180, int(rand() * 1e9), i)
      if (i) { printf ","; size++ }
      printf "%s", rec; size += length(rec); i++
    }
    printf "]\n"
  }' > "$out"
}

# Best per-run wall and CPU (user + system, children included) seconds,
# "wall cpu", over three timed loops of `reps` runs of a shell command line.
# CPU time stays meaningful when other work shares the machine.
best_time() {
  local reps=$1 cmd=$2 trial
  for ((trial = 0; trial < 3; trial++)); do
    /usr/bin/time -o "$tmp/time.txt" -f "%e %U %S" \
      bash -c "for ((i = 0; i < $reps; i++)); do $cmd; done" >/dev/null 2>&1
    tail -1 "$tmp/time.txt"
  done | awk -v n="$reps" 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 }
                          END { printf "%.4f %.4f\n", w / n, c / n }'
}

# Peak resident set size in KB of one run of a command on a file.
peak_kb() {
  local file=$1; shift
  /usr/bin/time -v "$@" < "$file" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

inputs=()
for f in "$data"/*.json; do inputs+=("$f"); done
generate 10 "$tmp/generated_10MB.json"
generate 100 "$tmp/generated_100MB.json"
inputs+=("$tmp/generated_10MB.json" "$tmp/generated_100MB.json")

printf '%-32s %8s | %7s %6s | %7s %6s | %7s %6s | %5s %5s | %5s %5s | %7s %7s %7s\n' \
  file KB fj_s MB/s pipe_s MB/s jq_s MB/s x_fj x_pip cx_fj cx_pi rss_fj rss_tj rss_jq
declare -A fj_time rss_of
for f in "${inputs[@]}"; do
  name=$(basename "$f")
  bytes=$(stat -c %s "$f")
  # Enough runs per timed loop for about 30 MB of input, at most 100.
  reps=$((30000000 / (bytes + 1)))
  ((reps < 1)) && reps=1
  ((reps > 100)) && reps=100
  "$from" < "$f" > "$tmp/out.bin" || { echo "$name: corvale_from_json failed" >&2; continue; }
  read -r w_fj c_fj < <(best_time "$reps" "'$from' < '$f' > /dev/null")
  read -r w_pipe c_pipe < <(best_time "$reps" "'$from' < '$f' | '$to' > /dev/null")
  read -r w_jq c_jq < <(best_time "$reps" "jq -c . < '$f' > /dev/null")
  r_fj=$(peak_kb "$f" "$from")
  r_tj=$(peak_kb "$tmp/out.bin" "$to")
  r_jq=$(peak_kb "$f" jq -c .)
  fj_time[$name]=$c_fj
  rss_of[$name]=$r_fj
  awk -v n="$name" -v b="$bytes" -v a="$w_fj" -v p="$w_pipe" -v j="$w_jq" \
      -v ca="$c_fj" -v cp="$c_pipe" -v cj="$c_jq" \
      -v ra="$r_fj" -v rt="$r_tj" -v rj="$r_jq" 'BEGIN {
    mb = b / 1e6
    d = 1e-4  # keeps a zero time from dividing
    printf "%-32s %8.1f | %7.4f %6.1f | %7.4f %6.1f | %7.4f %6.1f | %5.1f %5.1f | %5.1f %5.1f | %7d %7d %7d\n",
      n, b / 1000, a, mb / (a + d), p, mb / (p + d), j, mb / (j + d), j / (a + d), j / (p + d),
      cj / (ca + d), cj / (cp + d), ra, rt, rj
  }'
done
echo "x_fj, x_pip: jq's wall time over corvale_from_json's and over the pipeline's;"
echo "cx_fj, cx_pi: the same ratios of CPU time; rss in KB (the pipeline's two halves apart)."

awk -v t10="${fj_time[generated_10MB.json]}" -v t100="${fj_time[generated_100MB.json]}" \
    -v r10="${rss_of[generated_10MB.json]}" -v r100="${rss_of[generated_100MB.json]}" 'BEGIN {
  printf "growth 10 MB -> 100 MB (corvale_from_json): CPU time x%.2f, peak RSS x%.2f\n", t100 / t10, r100 / r10
}'
