#!/usr/bin/env bash
# Instructions a GPWS frame costs in the gauge's steps, in their floor and in the
# reference's naive steps, from one callgrind run of gpws_frame_cost over the busy
# flight, and their ratios to the floor.
#   benchmarks/gpws_frame_cost.sh [FRAMES]     (needs valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${GAUGE_BUILD_DIR:-$root/build}/native
frames=${1:-200000}
out=$(mktemp)
trap 'rm -f "$out" "$out.txt"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$native/gpws_frame_cost" "$frames" 2>/dev/null
# Inclusive counts of the three flights, each over the same frames.
callgrind_annotate --inclusive=yes "$out" >"$out.txt"
count() { grep -m1 "$1" "$out.txt" | awk '{gsub(",", "", $1); print $1}'; }
gauge=$(count 'flyGauge')
floor=$(count 'flyFloor')
naive=$(count 'flyNaive')
awk -v g="$gauge" -v f="$floor" -v r="$naive" -v n="$frames" 'BEGIN {
  printf "instructions a frame over %d frames: gauge %.1f, floor %.1f, ratio %.3f", n, g / n, f / n, g / f
  printf " (the naive steps: %.1f, ratio %.3f)\n", r / n, r / f
}'
