#!/usr/bin/env bash
# Instructions a GPWS frame costs in the gauge's steps, in their floor and in the
# reference's naive steps, from one callgrind run of gpws_frame_cost over the busy
# flight, and their ratios to the floor; first, natively, the check that the floor
# gives the gauge's results every frame of every flight the differential tests fly.
#   benchmarks/gpws_frame_cost.sh [--ceiling N] [FRAMES]     (needs valgrind)
# With --ceiling, fails when the gauge's steps cost more than N instructions a frame:
# the counts are deterministic, so this is a check of cost, not of time.
# GAUGE_NATIVE_DIR names the native build folder (default: $GAUGE_BUILD_DIR/native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${GAUGE_NATIVE_DIR:-${GAUGE_BUILD_DIR:-$root/build}/native}
ceiling=
if [ "${1:-}" = --ceiling ]; then
  ceiling=$2
  shift 2
fi
frames=${1:-200000}
"$native/gpws_frame_cost" check
out=$(mktemp)
trap 'rm -f "$out" "$out.txt"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$native/gpws_frame_cost" "$frames" 2>/dev/null
# Inclusive counts of the three flights, each over the same frames.
callgrind_annotate --inclusive=yes "$out" >"$out.txt"
count() { grep -m1 "$1" "$out.txt" | awk '{gsub(",", "", $1); print $1}'; }
gauge=$(count 'flyGauge')
floor=$(count 'flyFloor')
naive=$(count 'flyNaive')
if [ -z "$gauge" ] || [ -z "$floor" ] || [ -z "$naive" ]; then
  echo "callgrind_annotate gave no count for flyGauge, flyFloor or flyNaive" >&2
  exit 1
fi
awk -v g="$gauge" -v f="$floor" -v r="$naive" -v n="$frames" 'BEGIN {
  printf "instructions a frame over %d frames: gauge %.1f, floor %.1f, ratio %.3f", n, g / n, f / n, g / f
  printf " (the naive steps: %.1f, ratio %.3f)\n", r / n, r / f
}'
if [ -n "$ceiling" ]; then
  awk -v g="$gauge" -v n="$frames" -v c="$ceiling" 'BEGIN {
    if (g / n > c) {
      printf "FAILED: the gauge'\''s steps cost %.1f instructions a frame, above their ceiling of %s\n", g / n, c
      exit 1
    }
    printf "the gauge'\''s steps cost %.1f instructions a frame, within their ceiling of %s\n", g / n, c
  }'
fi
