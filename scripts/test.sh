#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: bash scripts/test.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
build="${1:-build}"
cmake -S . -B "$build" -G Ninja -DORRISWEAVE_WERROR=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
