#!/usr/bin/env bash
# Installs a build into a fresh prefix (and once more under DESTDIR) and checks
# what lands there. Usage: scripts/check_install.sh <build-dir> [check...]
#   names    the four job names are there, resolve inside the prefix, and run
#            their own jobs
#   files    the public headers and nothing else under include/, the libraries,
#            the CMake package, the pkg-config file, the manual page, the
#            licence and the README
#   headers  every installed header compiles on its own with the installed
#            include/ as the only include path of the project, so a public
#            header that includes an internal one fails here
# With no check named, all three run.
set -euo pipefail
build=$(cd "${1:?usage: check_install.sh <build-dir> [names|files|headers]...}" && pwd)
shift
checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(names files headers)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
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

libdir=$(cached CMAKE_INSTALL_LIBDIR)
version=$(cached CMAKE_PROJECT_VERSION)

check_files() {
  local root=$1
  # The headers directly in src/corvale, src/bigint and src/json under one
  # corvale/ prefix, the generated version header beside them: no more, no less.
  local want have
  want=$( (cd "$source_dir/src/corvale" && ls ./*.hpp; echo ./version.hpp
    for part in bigint json; do (cd "$source_dir/src/$part" && ls ./*.hpp | sed "s|^\./|./$part/|"); done) |
    sed 's|^\./||' | sort)
  have=$(cd "$root/include/corvale" && find . -type f | sed 's|^\./||' | sort)
  [ "$want" = "$have" ] ||
    problem "installed headers differ from the public ones:$(diff <(echo "$want") <(echo "$have") | sed 's/^/  /')"
  [ "$(find "$root/include" -mindepth 1 -maxdepth 1)" = "$root/include/corvale" ] ||
    problem "include/ holds more than corvale/: $(ls "$root/include")"
  grep -q '#include "corvale/version.hpp"' "$root/include/corvale/corvale.hpp" ||
    problem "the umbrella header does not include the version"

  local kind=a
  case "$(cached BUILD_SHARED_LIBS)" in ON|TRUE|1) kind=so ;; esac
  for lib in corvale corvale_value corvale_bigint corvale_json corvale_parse corvale_jsonhooks; do
    [ -f "$root/$libdir/lib$lib.$kind" ] || problem "lib$lib.$kind missing from $libdir/"
  done
  ! ls "$root/$libdir" | grep -qE '^libcorvale_(driver_io|jobs)\.' ||
    problem "the program's own parts were installed as libraries"

  local cmakedir="$root/$libdir/cmake/corvale"
  for f in corvaleConfig.cmake corvaleConfigVersion.cmake corvaleTargets.cmake FindGMP.cmake; do
    [ -f "$cmakedir/$f" ] || problem "$libdir/cmake/corvale/$f missing"
  done
  for target in corvale value bigint json parse jsonhooks; do
    grep -q "^add_library(corvale::$target " "$cmakedir/corvaleTargets.cmake" 2>/dev/null ||
      problem "the package exports no target corvale::$target"
  done
  grep -q "PACKAGE_VERSION \"$version\"" "$cmakedir/corvaleConfigVersion.cmake" 2>/dev/null ||
    problem "the package's version file does not say $version"

  local pc="$root/$libdir/pkgconfig/corvale.pc"
  if [ ! -f "$pc" ]; then
    problem "$libdir/pkgconfig/corvale.pc missing"
  elif command -v pkg-config >/dev/null; then
    local got
    got=$(PKG_CONFIG_PATH="$root/$libdir/pkgconfig" pkg-config --modversion corvale) ||
      problem "pkg-config cannot read corvale.pc"
    [ "$got" = "$version" ] || problem "corvale.pc says version $got, not $version"
    # The paths it gives lead into this install, wherever that was put.
    got=$(PKG_CONFIG_PATH="$root/$libdir/pkgconfig" pkg-config --variable=includedir corvale)
    [ "$(readlink -f "$got")" = "$(readlink -f "$root/include")" ] || problem "corvale.pc's includedir is $got"
    got=$(PKG_CONFIG_PATH="$root/$libdir/pkgconfig" pkg-config --variable=libdir corvale)
    [ "$(readlink -f "$got")" = "$(readlink -f "$root/$libdir")" ] || problem "corvale.pc's libdir is $got"
  fi

  [ -f "$root/share/man/man1/corvale.1" ] || problem "the manual page is not in share/man/man1"
  for f in LICENSE README.md; do
    cmp -s "$source_dir/$f" "$root/share/doc/corvale/$f" || problem "share/doc/corvale/$f missing or not the repository's"
  done
}

# Each header twice in one unit, as a user includes it: it must bring all it
# needs and guard itself. The project's warnings are errors here, so the
# headers stay clean in a user's build too.
check_headers() {
  local root=$1 cxx
  cxx=$(cached CMAKE_CXX_COMPILER)
  local found=0
  while IFS= read -r header; do
    found=1
    local name=${header#"$root/include/"}
    printf '#include "%s"\n#include "%s"\n' "$name" "$name" |
      "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Werror -I "$root/include" -x c++ - \
        >"$tmp/header.log" 2>&1 ||
      problem "$name does not compile on its own:$(sed 's/^/  /' "$tmp/header.log")"
  done < <(find "$root/include" -name '*.hpp' | sort)
  [ "$found" -eq 1 ] || problem "no header installed"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for check in "${checks[@]}"; do
  case "$check" in
    names) check_bin "$tmp/prefix/bin" "$tmp/prefix" ;;
    files) check_files "$tmp/prefix" ;;
    headers) check_headers "$tmp/prefix" ;;
    *) echo "unknown check $check (known: names, files, headers)" >&2; exit 2 ;;
  esac
done

# A staged install, as a packager makes it: everything lands under DESTDIR.
DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/corvale >/dev/null
[ "$(ls "$tmp/stage")" = "opt" ] || problem "a DESTDIR install wrote outside DESTDIR/opt: $(ls "$tmp/stage")"
for check in "${checks[@]}"; do
  case "$check" in
    names) check_bin "$tmp/stage/opt/corvale/bin" "$tmp/stage/opt/corvale" ;;
    files) check_files "$tmp/stage/opt/corvale" ;;
  esac
done

[ "$status" -eq 0 ] && echo "install (${checks[*]}): ok"
exit "$status"
