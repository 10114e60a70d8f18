#!/usr/bin/env bash
# Sets up, builds and runs the reader's manifest checker on the bundled sample Channel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja -DORRISWEAVE_BUILD_TESTS=OFF -DORRISWEAVE_BUILD_BENCH=OFF
cmake --build build --target orrisweave-check
./build/tools/orrisweave-check json samples/sample-channel.json
