#!/usr/bin/env bash
# The panel test bench under Wine (on Windows, run build\bin\bench.exe directly):
#   ./bench.sh run PANEL.cfg SCENARIO OUTDIR | scenarios OUTDIR | inspect MODULE.gau | benchmark
#              | envelope MODULE.gau [OUTDIR] | live [PANEL.cfg [SCENARIO]] [--paused]
# Builds first if needed. Live plays through the user's own sound (GAUGE_SOUND=user in
# the build's Wine environment); everything else keeps the build's silent ALSA device.
# SIGTERM, like Ctrl-C, asks the bench to stop: it writes the report of what ran and
# exits with 130.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
[ -x "$build/wine-run" ] && [ -f "$build/bin/bench.exe" ] || "$root/tools/configure-build.sh" deliverables >&2
sound=
[ "${1:-}" = live ] && sound=user
GAUGE_SOUND=$sound "$build/wine-run" "$build/bin/bench.exe" "$@" &
bench=$!
# Wine turns SIGINT into the console's Ctrl-C, which the bench handles; SIGTERM it
# would take as a kill, so it is passed on as SIGINT.
trap 'kill -INT "$bench" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$bench" && status=0 || status=$?
  # A trapped signal ends the wait early; the bench itself is still finishing.
  kill -0 "$bench" 2>/dev/null || break
done
exit "$status"
