#!/usr/bin/env bash
# Installs what is missing, then configures and builds into the build folder
# ($GAUGE_BUILD_DIR, default ./build). Shared by build.sh, test.sh and bench.sh: all
# use the one configuration, so each reuses what the others built. Arguments are
# build targets (default: everything, tests included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"
