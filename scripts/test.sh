#!/usr/bin/env bash
# Installs what is missing, configures and builds, and runs the whole test
# suite; the last lines are ctest's summary. A build folder that exists is
# reused as it is, its cached options included. CORVALE_BUILD_DIR (default
# build) and CORVALE_JOBS (default: all processors) adjust where and how wide
# it builds; further arguments go to cmake's configure step (e.g.
# -DCORVALE_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVALE_BUILD_DIR:-build}
jobs=${CORVALE_JOBS:-$(nproc)}
./scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j"$jobs"
exec ctest --test-dir "$build" --output-on-failure -j"$jobs"
