#!/usr/bin/env bash
# Instructions a GPWS frame costs in the modules' own kind of code, 32-bit x87 from
# GCC, for each processor the frame steps may be built for: the cross compiler's
# default (the Pentium Pro) and the 486DX that what ships is built for. The steps,
# their floor and the busy flight are built as 32-bit Linux programs with the same GCC
# version and options as the modules (-O3), checked to agree every frame of every
# differential flight, and counted under callgrind.
#   benchmarks/gpws_frame_cost_x87.sh [FRAMES]   (needs g++-multilib and valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-200000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for march in pentiumpro i486; do
  g++ -m32 -std=c++20 -O3 -march=$march -mtune=generic -gdwarf-4 -fno-exceptions -fno-rtti \
    -I"$root/gpws/logic" -I"$root/framework/include" -I"$root/tests/gpws" \
    -I"$root/benchmarks" -o "$work/cost-$march" \
    "$root/benchmarks/gpws_frame_cost.cpp" "$root/tests/gpws/reference_steps.cpp" \
    "$root/gpws/logic/alert_modes.cpp" "$root/gpws/logic/callouts.cpp" \
    "$root/gpws/logic/annunciation.cpp"
  "$work/cost-$march" check >/dev/null
  valgrind --tool=callgrind --callgrind-out-file="$work/out-$march" "$work/cost-$march" "$frames" \
    >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$work/out-$march" >"$work/out-$march.txt"
  count() { grep -m1 "$1" "$work/out-$march.txt" | awk '{gsub(",", "", $1); print $1}'; }
  awk -v m="$march" -v g="$(count flyGauge)" -v f="$(count flyFloor)" -v n="$frames" 'BEGIN {
    printf "-march=%s: instructions a frame over %d frames: gauge %.1f, floor %.1f\n", m, n, g / n, f / n
  }'
done
