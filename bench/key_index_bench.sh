#!/usr/bin/env bash
# corvale_from_json on objects whose keys collide under the hash of the
# retired object-key index, against random keys of the same count and size,
# and on large objects of distinct and of repeated keys: for each build given
# (say the current tree and one of an older commit), in one run, so that the
# builds meet the same machine load.
#
#   bench/key_index_bench.sh BUILD_DIR [BUILD_DIR...]
#
# Each BUILD_DIR is a configured and built tree (its bin-dir.txt names the
# folder of the programs). Inputs are generated into $TMPDIR (default /tmp)
# and removed at the end. Per input and build: the best wall and CPU (user +
# system) seconds per run, start-up included, and the peak RSS in KB; then,
# per build, crafted time over random time for the same key count and size. Every
# build must write the same bytes for an input, or the script says so and
# exits with status 1.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
(($# >= 1)) || { echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2; exit 1; }
bins=()
builds=("$@")
for build in "$@"; do
  [[ -f "$build/bin-dir.txt" ]] || { echo "no $build/bin-dir.txt: configure and build $build first" >&2; exit 1; }
  bin="$(cat "$build/bin-dir.txt")"
  [[ -x "$bin/corvale_from_json" ]] || { echo "missing $bin/corvale_from_json" >&2; exit 1; }
  bins+=("$bin")
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
tmp="${TMPDIR:-/tmp}/corvale_key_index_bench.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

# One object of 80,000 members, and 200,000 members in objects of 32 (where
# the retired index's filter decided whether to scan).
python3 "$here/colliding_keys.py" --keys 80000 "$tmp/crafted_80k.json" "$tmp/random_80k.json"
python3 "$here/colliding_keys.py" --keys 200000 --per-object 32 \
  "$tmp/crafted_200k_in_32s.json" "$tmp/random_200k_in_32s.json"
python3 - "$tmp" <<'EOF'
import random, sys
tmp = sys.argv[1]
rng = random.Random(3)
def write(name, keys):
    with open(f"{tmp}/{name}.json", "w") as out:
        out.write("{" + ",".join(f'"{k}":{i}' for i, k in enumerate(keys)) + "}\n")
# 200,000 distinct keys in random order.
keys = [f"key{n}" for n in range(200000)]
rng.shuffle(keys)
write("distinct_200k", keys)
# 200,000 members over 1,000 keys, each 200 times, in random order.
keys = [f"field_{n % 1000}" for n in range(200000)]
rng.shuffle(keys)
write("repeats_1k_keys_x200", keys)
# 40 distinct keys, then one of them 200,000 times.
write("repeats_one_key_x200k", [f"k{n}" for n in range(40)] + ["k7"] * 200000)
EOF

inputs=(crafted_80k random_80k crafted_200k_in_32s random_200k_in_32s distinct_200k
        repeats_1k_keys_x200 repeats_one_key_x200k)

# "wall cpu rss": the best per-run wall and CPU seconds over three loops of
# enough runs for about half a second each (one run if a run is slower), and
# the peak RSS of one run.
measure() {
  local bin=$1 file=$2 once reps trial
  /usr/bin/time -o "$tmp/time.txt" -f "%e %M" "$bin/corvale_from_json" < "$file" > /dev/null
  read -r once rss < <(tail -1 "$tmp/time.txt")
  reps=$(awk -v t="$once" 'BEGIN { r = int(0.5 / (t > 0.005 ? t : 0.005)); print r < 1 ? 1 : r }')
  for ((trial = 0; trial < 3; trial++)); do
    /usr/bin/time -o "$tmp/time.txt" -f "%e %U %S" \
      bash -c "for ((i = 0; i < $reps; i++)); do '$bin/corvale_from_json' < '$file' > /dev/null; done"
    tail -1 "$tmp/time.txt"
  done | awk -v n="$reps" -v m="$rss" 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 }
                                       END { printf "%.4f %.4f %d\n", w / n, c / n, m }'
}

status=0
declare -A cpu
printf '%-24s %7s  %-32s %8s %8s %8s\n' input KB build wall_s cpu_s rss_KB
for name in "${inputs[@]}"; do
  file="$tmp/$name.json"
  kb=$(( $(stat -c %s "$file") / 1000 ))
  for ((b = 0; b < ${#bins[@]}; b++)); do
    "${bins[b]}/corvale_from_json" < "$file" > "$tmp/out.$b"
    if ((b > 0)) && ! cmp -s "$tmp/out.0" "$tmp/out.$b"; then
      echo "$name: ${bins[b]} writes other bytes than ${bins[0]}" >&2
      status=1
    fi
    read -r wall c rss < <(measure "${bins[b]}" "$file")
    cpu[$name,$b]=$c
    printf '%-24s %7d  %-32s %8s %8s %8s\n' "$name" "$kb" "${builds[b]}" "$wall" "$c" "$rss"
  done
done
for ((b = 0; b < ${#bins[@]}; b++)); do
  for shape in 80k 200k_in_32s; do
    awk -v c="${cpu[crafted_$shape,$b]}" -v r="${cpu[random_$shape,$b]}" -v s="$shape" -v n="${builds[b]}" \
      'BEGIN { printf "crafted/random CPU, %s: %.2fx  (%s)\n", s, c / (r > 0 ? r : 1e-4), n }'
  done
done
exit $status
