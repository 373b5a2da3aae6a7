#!/usr/bin/env bash
# Installs the build dependencies that are missing (Debian/Ubuntu), without prompting.
set -euo pipefail
need=()
for p in g++ cmake make pkg-config libgmp-dev libgtest-dev libgmock-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi
