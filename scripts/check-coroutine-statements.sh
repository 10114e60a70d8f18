#!/usr/bin/env bash
# Fails, naming file and line, on the statements that g++ 12 compiles wrongly in a coroutine (the
# rule is in core/network/worker_thread_run.h; the matchers in coroutine-statements.query).
# Usage: bash scripts/check-coroutine-statements.sh
#          checks every source of app, core, bench, tools and tests that holds a co_await or
#          includes a header that does, with the compile commands of a configure (no build) in
#          build-coroutine-check.
#        bash scripts/check-coroutine-statements.sh FILE... -- COMPILER-ARGUMENTS
#          checks the given files only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
query="$root/scripts/coroutine-statements.query"
folders='(app|core|bench|tools|tests)'

# Prints the sources to check: those with a co_await, and for each header with one, the first
# source that includes it (directly or through other headers of ours).
sources_to_check() {
  local sources header reached found
  cd "$root"
  sources=$(sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$1" | sed -nE "s#^$root/($folders/)#\1#p")
  (
    grep -lE '\bco_await\b' $sources || true
    for header in $(grep -rlE --include='*.h' '\bco_await\b' app core bench tools tests); do
      reached="$header"
      while true; do
        found=$(grep -lF -e "$(sed 's|.*|#include "&"|' <<<"$reached")" $sources | head -n 1 || true)
        [ -z "$found" ] || break
        found=$( (
          echo "$reached"
          grep -rlF --include='*.h' -e "$(sed 's|.*|#include "&"|' <<<"$reached")" \
            app core bench tools tests || true
        ) | sort -u)
        [ "$found" != "$reached" ] || break
        reached="$found"
      done
      echo "$found"
    done
  ) | sort -u | sed "s|^|$root/|"
}

if [ $# -gt 0 ]; then
  output=$(clang-query -f "$query" "$@" 2>&1) || status=$?
else
  build="$root/build-coroutine-check"
  cmake -S "$root" -B "$build" -G Ninja -DORRISWEAVE_PCH=OFF -DORRISWEAVE_CCACHE=OFF >/dev/null
  output=$(sources_to_check "$build/compile_commands.json" |
    xargs -P "$(nproc)" -n 2 clang-query -p "$build" -f "$query" 2>&1) || status=$?
fi
# clang 14 cannot read an aggregate built with parentheses (C++20); since g++ builds the tree,
# these two errors can only mean that shape. g++ 12 destroys it twice only in a statement with
# co_await: the query binds "unreadable" to what clang could not read in such a statement, and
# an error on another line is a harmless one.
paren_aggregate=': error: no matching (constructor for initialization of|conversion for functional-style cast from) '
unreadable_lines=$(sed -nE "s#^$root/($folders/[^:]*):([0-9]+):[0-9]+: note: \"unreadable\" binds here\$#\1:\3#p" <<<"$output" |
  sort -u)
paren_findings=$(grep -E "$paren_aggregate" <<<"$output" |
  sed -nE "s#^$root/($folders/[^:]*):([0-9]+):[0-9]+: .*#\1:\3#p" | sort -u |
  comm -12 - <(echo "$unreadable_lines") | sed 's/$/: paren-aggregate/' || true)
# Any other error leaves a statement unchecked, which fails the check unless its file is listed,
# with the reason, in coroutine-statements.unchecked.
listed=$(sed -nE 's/^([^#][^:]*):.*/\1/p' "$root/scripts/coroutine-statements.unchecked")
unchecked=$(grep -E ': (fatal )?error: ' <<<"$output" | grep -vE "$paren_aggregate" |
  while IFS= read -r error; do
    file=$(sed -E "s#^$root/##; s#:.*##" <<<"$error")
    grep -qxF -e "$file" <<<"$listed" || echo "not checked: $error"
  done || true)
if [ -n "$unchecked" ]; then
  echo "$unchecked" >&2
fi
if [ "${status:-0}" -ne 0 ] || [ -n "$unchecked" ]; then
  echo "the coroutine statement check could not read every source" >&2
  exit 2
fi

describe() {
  case "$1" in
    throw) echo "throw in a statement with co_await" ;;
    lambda) echo "lambda copying a capture of class type in a statement with co_await" ;;
    conditional) echo "?: of class type in a statement with co_await" ;;
    aggregate) echo "braced aggregate with members of class type in a statement with co_await" ;;
    paren-aggregate) echo "aggregate built with parentheses, which clang 14 cannot read" ;;
  esac
}
findings=$( (
  sed -nE "s#^$root/($folders/[^:]*):([0-9]+):[0-9]+: note: \"(throw|lambda|conditional|aggregate)\" binds here\$#\1:\3: \4#p" <<<"$output"
  [ -z "$paren_findings" ] || echo "$paren_findings"
) | sort -t: -k1,1 -k2,2n -u)
if [ -n "$findings" ]; then
  while IFS= read -r finding; do
    echo "${finding%: *}: $(describe "${finding##*: }") (g++ 12 destroys it twice)"
  done <<<"$findings" >&2
  exit 1
fi
