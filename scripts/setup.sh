#!/usr/bin/env bash
# Installs the build dependencies that are missing, on Debian or Ubuntu,
# without prompting. Extra words add optional parts:
#   scripts/setup.sh bench   also Google Benchmark (for -DCORVALE_BENCH=ON)
#   scripts/setup.sh fuzz    also clang, its sanitizer and libFuzzer runtimes, and
#                            the symbolizer for readable reports (-DCORVALE_FUZZ=ON)
# The sanitizer build with g++ (-DCORVALE_SANITIZE=ON) needs nothing more: g++
# brings its sanitizer runtimes.
set -euo pipefail
packages=(g++ cmake make pkg-config libgmp-dev libgtest-dev libgmock-dev)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(libbenchmark-dev) ;;
    # The runtimes and the symbolizer of Debian 12's clang, which is clang 14.
    fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
    *) echo "setup.sh: unknown part '$extra' (known: bench, fuzz)" >&2; exit 1 ;;
  esac
done
need=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
((${#need[@]})) || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: missing ${need[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "setup.sh: installing ${need[*]}"
# No terminal in CI: nothing may wait for an answer.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${need[@]}" </dev/null
