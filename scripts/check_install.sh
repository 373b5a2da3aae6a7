#!/usr/bin/env bash
# Installs a build into a fresh prefix (and once more under DESTDIR) and checks
# that the four job names are there, resolve inside the prefix, and run their
# own jobs. Usage: scripts/check_install.sh <build-dir>
set -euo pipefail
build=${1:?usage: check_install.sh <build-dir>}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
problem() { echo "FAIL: $*"; status=1; }

check_bin() {
  local bin=$1 root=$2
  for name in corvale_encode corvale_decode corvale_from_json corvale_to_json; do
    local p="$bin/$name"
    if [ ! -x "$p" ]; then problem "$p missing or not executable"; continue; fi
    local real
    real=$(readlink -f "$p")
    case "$real" in "$root"/*) ;; *) problem "$p resolves outside the install: $real" ;; esac
    # Every job fails on empty input with a message of its own; only an
    # unknown name gives "no behavior defined".
    local err
    err=$("$p" </dev/null 2>&1 >/dev/null) && problem "$name succeeded on empty input"
    case "$err" in "no behavior defined"*) problem "$name did not pick its job: $err" ;; esac
  done
  local out
  out=$(printf '\x91' | "$bin/corvale_decode") || problem "installed corvale_decode failed on 91"
  [ "$out" = "1" ] || problem "installed corvale_decode printed '$out' for 91, not 1"
  local err
  err=$("$bin/corvale" </dev/null 2>&1) && problem "corvale under its own name succeeded"
  [ "$err" = "no behavior defined for corvale" ] || problem "corvale under its own name said: $err"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_bin "$tmp/prefix/bin" "$tmp/prefix"

DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/corvale >/dev/null
check_bin "$tmp/stage/opt/corvale/bin" "$tmp/stage/opt/corvale"

[ "$status" -eq 0 ] && echo "installed names: ok"
exit "$status"
