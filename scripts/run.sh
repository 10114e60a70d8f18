#!/usr/bin/env bash
# Sets up, builds and starts the reader. Arguments are handed to it (for example an
# "orrisweave://channel?url=…" link). Without a display it says how to run it under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }
no_display="No display to show the reader on; run it under Xvfb instead: xvfb-run -a bash scripts/run.sh${*:+ $*}"
# Said before the long first build as well, so that nobody waits for it in vain.
has_display || echo "$no_display (building it all the same)" >&2
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja
cmake --build build --target orrisweave
# The web engine's sandbox cannot start for root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if ! has_display; then
  echo "$no_display"
  exit 1
fi
exec ./build/app/orrisweave "$@"
