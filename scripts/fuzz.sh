#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded
# time, starting from its committed corpus (fuzz/corpus/<name>/). New inputs
# go to a scratch folder, so the committed corpus stays as it is. A crash, a
# leak, a timeout or running out of memory fails the run; the input is then
# printed in hex so it can be added to the corpus.
#
#   scripts/fuzz.sh [SECONDS [NAME...]]
#
# SECONDS per target (default 60); NAMEs pick targets (default: one per corpus
# folder). CORVALE_BUILD_DIR (default build-fuzz) is the build folder, and
# CORVALE_JOBS (default: all processors) is both the build's width and how
# many targets run at once. Inputs found go to $CORVALE_BUILD_DIR/fuzz-runs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
(($# > 0)) && shift
build=${CORVALE_BUILD_DIR:-build-fuzz}
jobs=${CORVALE_JOBS:-$(nproc)}
if (($#)); then
  names=("$@")
else
  names=()
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi

./scripts/setup.sh fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVALE_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF
# The whole tree, not only the fuzz targets: the program must link with the
# sanitizers' runtime too.
cmake --build "$build" -j"$jobs"

# Symbolized reports where the symbolizer is there.
for s in llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer; do
  if command -v "$s" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH; ASAN_SYMBOLIZER_PATH=$(command -v "$s")
    break
  fi
done
export UBSAN_OPTIONS=print_stacktrace=1

runs="$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"

# One target: its log, new inputs and artifacts under $runs/<name>.
fuzz_one() {
  local name=$1 dir="$runs/$1"
  mkdir -p "$dir/new" "$dir/artifacts"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/new" "fuzz/corpus/$name" >"$dir/log" 2>&1
}

# What one target did: its final statistics, or on failure the end of its
# report and each input that showed the fault, in hex.
report() {
  local name=$1 status=$2 dir="$runs/$1"
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf 'fuzz %-14s ok      %s runs in %s s, scratch corpus %s inputs\n' "$name" "${execs:-?}" \
      "$seconds" "$(find "$dir/new" -type f | wc -l)"
    return
  fi
  printf 'fuzz %-14s FAILED  (exit %s)\n' "$name" "$status"
  tail -n 60 "$dir/log"
  local f
  for f in "$dir"/artifacts/*; do
    [ -f "$f" ] || continue
    echo "input $(basename "$f") ($(wc -c <"$f") bytes), hex:"
    od -An -v -tx1 "$f" | tr -d ' \n' | fold -w 128
    echo
  done
}

status=0
pids=()
running=()
# Waits for the oldest running target and reports it.
reap() {
  local rc=0
  wait "${pids[0]}" || rc=$?
  report "${running[0]}" "$rc"
  ((rc == 0)) || status=1
  pids=("${pids[@]:1}")
  running=("${running[@]:1}")
}
for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ] || [ ! -d "fuzz/corpus/$name" ]; then
    echo "fuzz $name: no target fuzz_$name or no corpus fuzz/corpus/$name" >&2
    status=1
    continue
  fi
  ((${#pids[@]} < jobs)) || reap
  fuzz_one "$name" &
  pids+=("$!")
  running+=("$name")
done
while ((${#pids[@]})); do reap; done
exit "$status"
