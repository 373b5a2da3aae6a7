#!/usr/bin/env bash
# Builds examples/consumer as a user of the library would, and checks what it
# prints. Usage: scripts/check_consumer.sh <build-dir>
#   1. installs the build into a staging prefix;
#   2. configures the consumer against it (find_package(corvale), linking
#      corvale::corvale, -DCMAKE_PREFIX_PATH=<stage>), builds it and runs it;
#   3. for static libraries, configures it once more with pkg-config disabled:
#      the package must find GMP by name;
#   4. compiles the same main.cpp with the flags of the staged corvale.pc,
#      and runs that;
#   5. configures a parent project that adds corvale's source tree with
#      add_subdirectory and the consumer beside it: corvale's tests, fuzz
#      targets and benchmarks must stay out, GoogleTest and Google Benchmark
#      unasked for.
# Exits 77 (skipped) for a sanitizer build, whose libraries link only into a
# program built with the same sanitizer.
set -euo pipefail
build=$(cd "${1:?usage: check_consumer.sh <build-dir>}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
for option in CORVALE_SANITIZE CORVALE_TSAN CORVALE_FUZZ; do
  case "$(cached "$option")" in ON | TRUE | 1) echo "a $option build: skipped"; exit 77 ;; esac
done
cxx=$(cached CMAKE_CXX_COMPILER)
cmake=$(cached CMAKE_COMMAND)
version=$(cached CMAKE_PROJECT_VERSION)
libdir=$(cached CMAKE_INSTALL_LIBDIR)
shared=no
case "$(cached BUILD_SHARED_LIBS)" in ON | TRUE | 1) shared=yes ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
problem() { echo "FAIL: $*"; status=1; }
# Runs a step quietly, and shows its output when it fails.
step() {
  local what=$1
  shift
  "$@" >"$tmp/step.log" 2>&1 || {
    problem "$what failed:"
    sed 's/^/  /' "$tmp/step.log"
    return 1
  }
}

# One document that converts, one that is not JSON.
documents=('{"b": 1, "a": [true, 2.5]}' '{"a" 1}')
expected_out="corvale $version
binary: b7 b1 01 61 b5 b3 04 74 72 75 65 83 40 04 00 00 00 00 00 00 84 b1 01 62 91 84
text:   {\"a\": [true 2.5], \"b\": 1}
json:   {\"a\":[true,2.5],\"b\":1}
same:   yes"
expected_err='not JSON: {"a" 1}: (1, 6) Error: : expected'

check_run() {
  local what=$1 program=$2
  local out rc=0
  out=$("$program" "${documents[@]}" 2>"$tmp/err") || rc=$?
  [ "$out" = "$expected_out" ] ||
    problem "$what printed otherwise:$(diff <(echo "$expected_out") <(echo "$out") | sed 's/^/  /')"
  [ "$(cat "$tmp/err")" = "$expected_err" ] || problem "$what reported: $(cat "$tmp/err")"
  [ "$rc" -eq 1 ] || problem "$what exited with status $rc, not 1"
  # A shared build's consumer loads the staged libraries; a static one's none.
  local loaded outside
  loaded=$(ldd "$program" | awk '$1 ~ /^libcorvale/ { print $3 }')
  if [ "$shared" = yes ]; then
    [ -n "$loaded" ] || problem "$what loads no corvale library"
    for lib in $loaded; do
      case "$(readlink -f "$lib")" in "$(readlink -f "$stage")"/*) ;; *) outside+=" $lib" ;; esac
    done
    [ -z "${outside:-}" ] || problem "$what loads libraries from outside the stage:$outside"
  else
    [ -z "$loaded" ] || problem "$what loads shared libraries of a static build: $loaded"
  fi
}

stage=$tmp/stage
step "installing $build" "$cmake" --install "$build" --prefix "$stage"

consumer=$tmp/cmake-consumer
if step "configuring the consumer" "$cmake" -S "$source_dir/examples/consumer" -B "$consumer" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$stage" &&
  step "building the consumer" "$cmake" --build "$consumer"; then
  found=$(sed -n 's/^corvale_DIR:[A-Z]*=//p' "$consumer/CMakeCache.txt")
  [ "$found" = "$stage/$libdir/cmake/corvale" ] || problem "find_package took corvale from $found, not the stage"
  check_run "the CMake consumer" "$consumer/consumer"
fi

# Static libraries leave GMP to the consumer's link: the package finds it
# without pkg-config too, by its header and library.
if [ "$shared" = no ] && step "configuring the consumer without pkg-config" "$cmake" \
  -S "$source_dir/examples/consumer" -B "$tmp/no-pkg-config" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON; then
  grep -q '^GMP_LIBRARY:FILEPATH=/' "$tmp/no-pkg-config/CMakeCache.txt" ||
    problem "without pkg-config the package found no GMP library"
  ! grep -q 'PC_GMP' "$tmp/no-pkg-config/CMakeCache.txt" ||
    problem "pkg-config was asked for GMP although it was disabled"
fi

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$stage/$libdir/pkgconfig
  if step "reading corvale.pc" pkg-config --cflags --libs corvale; then
    read -r -a flags <<<"$(pkg-config --cflags --libs corvale)"
    rpath=$(pkg-config --variable=libdir corvale)
    step "compiling with pkg-config's flags" "$cxx" -std=c++20 -O1 "$source_dir/examples/consumer/main.cpp" \
      -o "$tmp/pc-consumer" "${flags[@]}" -Wl,-rpath,"$rpath" &&
      check_run "the pkg-config consumer" "$tmp/pc-consumer"
  fi
else
  echo "pkg-config not found: its consumer skipped"
fi

# Even a parent that asks for tests and benchmarks gets none of corvale's.
mkdir "$tmp/parent"
cat >"$tmp/parent/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
include(CTest)
add_subdirectory("$source_dir" corvale)
add_subdirectory("$source_dir/examples/consumer" consumer)
EOF
if step "configuring a parent project with add_subdirectory" "$cmake" -S "$tmp/parent" -B "$tmp/parent/build" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCORVALE_BENCH=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON; then
  "$cmake" --build "$tmp/parent/build" --target help >"$tmp/targets"
  for target in consumer corvale corvale_library; do
    grep -qx "\.\.\. $target" "$tmp/targets" || problem "the parent project has no target $target"
  done
  extra=$(grep -E '^\.\.\. (fuzz_|bench_|.*_test$|corvale_test_)' "$tmp/targets" || true)
  [ -z "$extra" ] || problem "the parent project builds corvale's own tools:$(echo "$extra" | sed 's/^/  /')"
  # Nor does corvale add to the parent's install unless CORVALE_INSTALL says so.
  installs=$(grep -rl 'file(INSTALL' "$tmp/parent/build/corvale" || true)
  [ -z "$installs" ] || problem "the parent project installs corvale's files without asking: $installs"
fi

[ "$status" -eq 0 ] && echo "consumer ($([ "$shared" = yes ] && echo shared || echo static)): ok"
exit "$status"
