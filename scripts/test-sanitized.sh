#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests of one part:
# "core" (the default; the windowed application is left out of the build) or "app" (the
# application's tests and the end-to-end run). Usage: bash scripts/test-sanitized.sh [build] [part]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
build="${1:-build-sanitize}"
part="${2:-core}"
if [ "$part" = core ]; then
  with_app=OFF
  labels=core
else
  with_app=ON
  labels='app|e2e'
fi
cmake -S . -B "$build" -G Ninja -DORRISWEAVE_WERROR=ON -DORRISWEAVE_SANITIZE=ON \
  -DORRISWEAVE_BUILD_BENCH=OFF -DORRISWEAVE_BUILD_APP="$with_app" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"
# The web engine's own allocator pairs new and delete in ways the checker cannot follow, and the
# toolkit keeps process-long caches that read as leaks: those checks are left to the core run.
checks="detect_leaks=1"
[ "$part" = core ] || checks="detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0"
ASAN_OPTIONS="${checks}:abort_on_error=1" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L "$labels"
