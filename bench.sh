#!/usr/bin/env bash
# The panel test bench under Wine (on Windows, run build\bin\bench.exe directly):
#   ./bench.sh run PANEL.cfg SCENARIO OUTDIR | scenarios OUTDIR | inspect MODULE.gau | benchmark
#              | envelope MODULE.gau [OUTDIR] | live [PANEL.cfg [SCENARIO]] [--paused]
# Builds first if needed. Live plays through the user's own sound (GAUGE_SOUND=user in
# the build's Wine environment); everything else keeps the build's silent ALSA device.
# SIGTERM, like Ctrl-C, asks the bench to stop: it writes the report of what ran and
# exits with 130.
set -euo pipefail
# A stop is noted from the first line on, and passed on below.
stop=0
trap 'stop=1' INT TERM
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
[ -x "$build/wine-run" ] && [ -f "$build/bin/bench.exe" ] || "$root/tools/configure-build.sh" deliverables >&2
sound=
[ "${1:-}" = live ] && sound=user
# The bench takes Ctrl-C only once its handler is in; before that, Wine would end it
# with 0 as if it had finished. It makes this file then, and a stop waits for it (as
# Wine names a host path: \\?\unix and the path).
ready=$(mktemp -u "${TMPDIR:-/tmp}/bench-ready.XXXXXX")
trap 'rm -f "$ready"' EXIT
BENCH_READY_FILE="\\\\?\\unix${ready//\//\\}" GAUGE_SOUND=$sound "$build/wine-run" \
  "$build/bin/bench.exe" "$@" &
bench=$!
# Polled, not waited for: a stop noted just before a wait began would wait with it.
while kill -0 "$bench" 2>/dev/null; do
  if [ "$stop" = 1 ]; then
    # Wine turns SIGINT into the console's Ctrl-C, which the bench handles; SIGTERM it
    # would take as a kill, so a stop is passed on as SIGINT, once the bench is ready
    # (or after 10 s at most).
    for _ in $(seq 200); do
      { [ -e "$ready" ] || ! kill -0 "$bench" 2>/dev/null; } && break
      sleep 0.05
    done
    kill -INT "$bench" 2>/dev/null || true
    stop=2
    since=0
  elif [ "$stop" = 2 ] && [ $((++since % 10)) = 0 ]; then
    # Again each second until it ends: one SIGINT in a great many was seen to go
    # unanswered, and a repeated Ctrl-C only asks the bench again.
    kill -INT "$bench" 2>/dev/null || true
  fi
  sleep 0.1
done
wait "$bench" && status=0 || status=$?
exit "$status"
