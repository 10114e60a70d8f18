#!/usr/bin/env bash
# Sets up, builds and runs the manifest checker on the bundled sample Channel: download-free,
# it reads the file through the same pipeline the reader uses (size, media type, JSON, decoding,
# validation).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja -DORRISWEAVE_BUILD_TESTS=OFF -DORRISWEAVE_BUILD_BENCH=OFF
cmake --build build --target orrisweave-check
./build/tools/orrisweave-check manifest samples/sample-channel.json \
  "application/vnd.veldtwing.channel+json; version=9"
