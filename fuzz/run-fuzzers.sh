#!/usr/bin/env bash
# Runs every fuzz target for a while, at most three at a time, each from its seeds, and prints
# how many inputs each one ran and whether it found anything.
# Usage: bash fuzz/run-fuzzers.sh [build-folder] [seconds-per-target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${2:-600}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json-fuzzer media-type-fuzzer manifest-fuzzer search-page-fuzzer directory-page-fuzzer
           http-headers-fuzzer url-fuzzer download-address-fuzzer image-fuzzer map-tile-fuzzer
           storage-file-fuzzer property-list-fuzzer property-list-round-trip-fuzzer)
fi
runs="$build/fuzz-runs"
mkdir -p "$runs"

# The manifest target takes a version selector byte before the body: version N is byte N - 2.
manifest_seeds="$runs/manifest-seeds"
mkdir -p "$manifest_seeds"
for file in tests/fixtures/manifests/*/*.json samples/*.json; do
  version=$(grep -o '"schemaVersion": *[0-9]*' "$file" | head -1 | grep -o '[0-9]*$' || true)
  [[ "$version" =~ ^([2-9]|10)$ ]] || version=9
  { printf "\\$(printf '%03o' $((version - 2)))"; cat "$file"; } > "$manifest_seeds/$(basename "$file")"
done

run() {
  local target="$1" dir="$runs/$1"
  local options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/")
  local seeds=()
  case "$target" in
    json-fuzzer) seeds=(tests/fixtures/manifests/valid samples) ;;
    manifest-fuzzer) seeds=("$manifest_seeds"); options+=(-dict=fuzz/manifest.dict) ;;
    media-type-fuzzer) ;;
    property-list-fuzzer | property-list-round-trip-fuzzer) seeds=(fuzz/seeds/storage-file) ;;
    *) seeds=("fuzz/seeds/${target%-fuzzer}") ;;
  esac
  mkdir -p "$dir/corpus"
  "$build/fuzz/$target" "${options[@]}" "$dir/corpus" "${seeds[@]}" > "$dir/log" 2>&1 || true
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 3 ]; do
    wait -n || true
  done
  run "$target" &
done
wait

for target in "${targets[@]}"; do
  dir="$runs/$target"
  executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo "?")
  findings=$(find "$dir" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
  echo "$target: $executed runs, $findings findings (log: $dir/log)"
done
