#!/usr/bin/env bash
# Runs the coroutine statement check on its fixture: it must fail and name every line marked
# "flagged", and no other line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
fixture=tests/tools/fixtures/coroutine_statement_shapes.cpp
expected=$(grep -n '// flagged$' "$root/$fixture" | cut -d: -f1)
status=0
report=$(bash "$root/scripts/check-coroutine-statements.sh" "$root/$fixture" -- -std=c++20 2>&1) ||
  status=$?
found=$(sed -n "s|^$fixture:\([0-9]*\): .*(g++ 12 destroys it twice)$|\1|p" <<<"$report")
if [ "$status" -ne 1 ] || [ "$found" != "$expected" ] ||
  [ "$(wc -l <<<"$report")" -ne "$(wc -l <<<"$expected")" ]; then
  echo "exit status $status (1 expected); the report:" >&2
  echo "$report" >&2
  echo "lines expected: $(echo $expected)" >&2
  exit 1
fi
# What clang cannot read is not passed: an unlisted unreadable file fails with status 2.
unreadable=tests/tools/fixtures/coroutine_statement_unreadable.cpp
status=0
report=$(bash "$root/scripts/check-coroutine-statements.sh" "$root/$unreadable" -- -std=c++20 2>&1) ||
  status=$?
if [ "$status" -ne 2 ] || ! grep -q "^not checked: $root/$unreadable:7:" <<<"$report"; then
  echo "an unreadable statement gave exit status $status (2 expected); the report:" >&2
  echo "$report" >&2
  exit 1
fi
