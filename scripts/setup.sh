#!/usr/bin/env bash
# Installs the build dependencies that are missing, on Debian or Ubuntu,
# without prompting. Extra words add optional parts:
#   scripts/setup.sh bench   also Google Benchmark (for -DCORVALE_BENCH=ON)
#   scripts/setup.sh fuzz    also clang (for -DCORVALE_FUZZ=ON)
set -euo pipefail
packages=(g++ cmake make pkg-config libgmp-dev libgtest-dev libgmock-dev)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(libbenchmark-dev) ;;
    fuzz) packages+=(clang) ;;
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
