#!/usr/bin/env bash
# Sets up, builds and starts the reader. Arguments are handed to it (for example an
# "orrisweave://channel?url=…" link). Without a display it says how to run it under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja
cmake --build build --target orrisweave
# The web engine's sandbox cannot start for root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the reader on; run it under Xvfb instead: xvfb-run -a bash scripts/run.sh${*:+ $*}"
  exit 1
fi
exec ./build/app/orrisweave "$@"
