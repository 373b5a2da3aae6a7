#!/usr/bin/env bash
# Checks the manual page against the formatter, the README and the program.
#   check_man_page.sh render PAGE                  formats without a warning,
#                                                  no line past 80 columns
#   check_man_page.sh messages PAGE README VERSION every message of the README's
#                                                  error table is in the page, and
#                                                  the page's version is VERSION
#   check_man_page.sh examples PAGE BIN_DIR        every example, run with the
#                                                  programs of BIN_DIR, prints
#                                                  what the page shows
# Exits 77 (a skipped test) when a tool the check needs is missing.
set -euo pipefail
export LC_ALL=C
mode=${1:?usage: check_man_page.sh render|messages|examples PAGE ...}
page=${2:?missing the page}
status=0
problem() { echo "FAIL: $*"; status=1; }

# The page as the text a reader sees, line for line: no comments, no macro
# names (but .nf and .fi, which bound the examples), and the escapes the page uses turned into their characters (the
# backslash last, as the others are spelled with one).
plainText() {
  sed -E -e '/^[.'"'"']\\"/d' -e '/^\.(nf|fi)$/!s/^\.[A-Za-z]+ ?//' \
    -e 's/\\f(\[[^]]*\]|\(..|.)//g' \
    -e "s/\\\\\\(aq/'/g" -e 's/\\\(ga/`/g' -e 's/\\\(dq/"/g' -e 's/\\\(bu/*/g' \
    -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\e/\\/g' "$1"
}

case "$mode" in
render)
  command -v groff >/dev/null || { echo "groff not found: skipped"; exit 77; }
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null) || problem "groff failed"
  [ -z "$warnings" ] || problem "groff warns: $warnings"
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || problem "man failed"
    [ -z "$warnings" ] || problem "man warns: $warnings"
  fi
  # Lines left unfilled (examples, tags) are not broken by the formatter.
  while IFS= read -r line; do
    problem "wider than 80 columns: $line"
  done < <(groff -man -Tascii -P-cbou "$page" 2>/dev/null | awk 'length($0) > 80')
  ;;

messages)
  readme=${3:?missing the README}
  version=${4:?missing the version}
  grep -q '^\.TH .*"corvale '"$version"'"' "$page" ||
    problem "the page's .TH line does not name version $version: $(grep '^\.TH' "$page")"
  # The code spans of the first column of the table under "Errors and exit
  # status"; "..." in a span stands for any text.
  plainText "$page" >"${TMPDIR:-/tmp}/corvale_man_plain.$$"
  trap 'rm -f "${TMPDIR:-/tmp}/corvale_man_plain.$$"' EXIT
  missing=$(awk '
    FNR == NR { page[++lines] = $0; next }
    /^## / { inTable = ($0 == "## Errors and exit status"); next }
    !inTable || !/^\|/ || /^\|[- |]*$/ { next }
    {
      split($0, cells, "|")
      if (cells[2] ~ /^ *Message *$/) next
      cell = cells[2]
      while ((start = index(cell, "`")) > 0) {
        cell = substr(cell, start)
        ticks = 0
        while (substr(cell, ticks + 1, 1) == "`") ticks++
        fence = substr(cell, 1, ticks)
        rest = substr(cell, ticks + 1)
        end = index(rest, fence)
        if (end == 0) break
        span = substr(rest, 1, end - 1)
        cell = substr(rest, end + ticks)
        if (span ~ /^ .* $/) span = substr(span, 2, length(span) - 2)
        found++
        if (!onOneLine(span)) print span
      }
    }
    # The pieces of the span between its "..." in order on one line.
    function onOneLine(span,   pieces, n, i, k, at, line) {
      n = split(span, pieces, /\.\.\./)
      for (i = 1; i <= lines; i++) {
        line = page[i]
        for (k = 1; k <= n; k++) {
          at = index(line, pieces[k])
          if (at == 0) break
          line = substr(line, at + length(pieces[k]))
        }
        if (k > n) return 1
      }
      return 0
    }
    END { if (!found) print "(no message found in the README: has its error table moved?)" }
  ' "${TMPDIR:-/tmp}/corvale_man_plain.$$" "$readme")
  while IFS= read -r m; do
    [ -z "$m" ] || problem "in the README's error table but not in the page: $m"
  done <<<"$missing"
  ;;

examples)
  bin=${3:?missing the folder of the programs}
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # Each block between .nf and .fi: lines starting with "$ " are commands,
  # indented lines after a line ending in "|" continue them, the rest is
  # what the commands print (standard output and standard error).
  plainText "$page" | awk -v dir="$tmp" '
    /^\.nf$/ { block++; inBlock = 1; next }
    /^\.fi$/ { inBlock = 0; next }
    inBlock { print > (dir "/block" sprintf("%03d", block)) }
  '
  shopt -s nullglob
  blocks=("$tmp"/block*)
  [ ${#blocks[@]} -gt 0 ] || problem "no example found in the page"
  mkdir "$tmp/run"
  for block in "${blocks[@]}"; do
    if grep -q '| jq' "$block" && ! command -v jq >/dev/null; then
      echo "jq not found: example skipped: $(head -1 "$block")"
      continue
    fi
    # A script that shows each command as the page does and runs it, keeping
    # the status of the one before for "echo $?".
    awk '
      function flush() {
        if (cmd == "") return
        print "cat <<'"'"'__SHOWN__'"'"'"; print shown; print "__SHOWN__"
        print "(exit $s); {"; print cmd; print "} 2>&1; s=$?"
        cmd = ""
      }
      BEGIN { print "s=0" }
      /^\$ / { flush(); shown = $0; cmd = substr($0, 3); open = /\|$/; next }
      open && /^    / { shown = shown "\n" $0; cmd = cmd "\n" $0; open = /\|$/; next }
      { flush(); open = 0 }
      END { flush() }
    ' "$block" >"$block.sh"
    actual=$(cd "$tmp/run" && PATH="$bin:$PATH" bash --noprofile --norc "$block.sh" 2>&1) || true
    expected=$(cat "$block")
    [ "$actual" = "$expected" ] ||
      problem "example differs from the page:$(diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /')"
  done
  ;;

*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
[ "$status" -eq 0 ] && echo "$mode: ok"
exit "$status"
