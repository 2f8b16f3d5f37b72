#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything into the build
# folder ($GAUGE_BUILD_DIR, default ./build). Shared by build.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "$@" >/dev/null
cmake --build "$build"
