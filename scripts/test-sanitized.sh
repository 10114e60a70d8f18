#!/usr/bin/env bash
# Builds the core alone (the windowed application is left out) and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
build="${1:-build-sanitize}"
cmake -S . -B "$build" -G Ninja -DORRISWEAVE_WERROR=ON -DORRISWEAVE_SANITIZE=ON \
  -DORRISWEAVE_BUILD_BENCH=OFF -DORRISWEAVE_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L core
