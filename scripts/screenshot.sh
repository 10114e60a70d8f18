#!/usr/bin/env bash
# Starts the reader under Xvfb with an empty storage folder of its own (so the starter Channels
# are installed as on a first start), waits until its window is shown, saves a picture of the
# window and exits. Usage: bash scripts/screenshot.sh [OUT.png] [WIDTHxHEIGHT]
# (defaults: orrisweave.png on a 1280x800 screen; the window fits the screen it opens on).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-orrisweave.png}")"
screen="${2:-1280x800}"
if [[ ! "$screen" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "The screen size is WIDTHxHEIGHT, for example 900x700: $screen" >&2
  exit 2
fi
bash scripts/install-dependencies.sh
cmake -S . -B build -G Ninja
cmake --build build --target orrisweave
# The web engine's sandbox cannot start for root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
storage="$(mktemp -d)"
trap 'rm -rf "$storage"' EXIT
# A private session bus, so that a reader already running on the desktop does not take over,
# and no cloud sync or update check: the picture shows this start alone.
ORRISWEAVE_STORAGE_DIRECTORY="$storage" \
ORRISWEAVE_DISABLE_CLOUD_SYNC=1 \
ORRISWEAVE_DISABLE_APP_UPDATES=1 \
ORRISWEAVE_SCREENSHOT_PATH="$out" \
QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}" \
  timeout 120 xvfb-run -a -s "-screen 0 ${screen}x24" dbus-run-session -- ./build/app/orrisweave
test -s "$out"
echo "$out"
