#!/usr/bin/env bash
# Sets up, builds and runs every test, with warnings as errors and under AddressSanitizer and
# UndefinedBehaviorSanitizer. Usage: bash scripts/test.sh [build-folder]
# ORRISWEAVE_TEST_SANITIZE=OFF runs the same tests in an optimised build without the checkers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
build="${1:-build-test}"
sanitize="${ORRISWEAVE_TEST_SANITIZE:-ON}"
build_type=Debug
[ "$sanitize" = ON ] || build_type=RelWithDebInfo
# A sanitized build, a release build and their precompiled headers outgrow ccache's default.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-25G}"
cmake -S . -B "$build" -G Ninja -DORRISWEAVE_WERROR=ON -DORRISWEAVE_SANITIZE="$sanitize" \
  -DCMAKE_BUILD_TYPE="$build_type"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
