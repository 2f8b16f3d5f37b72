#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the modules and the player under
# Wine, then the native fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
"$root/tools/configure-build.sh" -DGAUGE_WERROR=ON

. "$build/wine-env.sh"
# One wineserver for the whole run: each test process then starts in a fraction
# of a second instead of bringing up its own.
mkdir -p "$WINEPREFIX"
wineserver -p
"$build/wine-run" --start
trap 'wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
wineserver -k
trap - EXIT

# The Windows-free code, natively with sanitizers: bounded fuzzing runs.
native="$build/native"
cmake -S "$root/native" -B "$native" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$native"
ctest --test-dir "$native" --output-on-failure -j "$(nproc)"
