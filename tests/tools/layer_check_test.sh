#!/usr/bin/env bash
# Runs the build's include check on its fixtures: a folder and its subfolder that include each
# other fail it, with both includes named; a subfolder that its folder includes, and nothing
# more, passes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
fixtures="$root/tests/tools/fixtures/layers"
check() {
  cmake -DSOURCE_DIR="$fixtures/$1" -P "$root/cmake/CheckLayers.cmake" 2>&1
}
status=0
# CMake wraps its messages; the words are compared without the line breaks.
report=$(check cycle | tr -s ' \n' '  ') || status=$?
expected=(
  "$fixtures/cycle/app/management/channel_list.h: #include \"app/management/sync/membership_list.h\" (app/management includes app/management/sync, which includes app/management back)"
  "$fixtures/cycle/app/management/sync/membership_list.cpp: #include \"app/management/channel_list.h\" (app/management/sync includes app/management, which includes app/management/sync back)"
)
for line in "${expected[@]}"; do
  if [ "$status" -eq 0 ] || ! grep -qF -e "$line" <<<"$report"; then
    echo "the cycle gave exit status $status and did not name: $line" >&2
    echo "the report: $report" >&2
    exit 1
  fi
done
if ! report=$(check one-way); then
  echo "includes in one direction failed the check: $report" >&2
  exit 1
fi
