#!/usr/bin/env bash
# The panel test bench under Wine (on Windows, run build\bin\bench.exe directly):
#   ./bench.sh run PANEL.cfg SCENARIO OUTDIR | scenarios OUTDIR | inspect MODULE.gau | benchmark
# Builds first if needed.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
[ -x "$build/wine-run" ] && [ -f "$build/bin/bench.exe" ] || "$root/tools/configure-build.sh" deliverables >&2
exec "$build/wine-run" "$build/bin/bench.exe" "$@"
