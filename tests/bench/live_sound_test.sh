#!/usr/bin/env bash
# Which sound bench.sh gives the bench: live the user's own (their PulseAudio or
# PipeWire, or ALSA's default with their configuration, as any Wine program has),
# everything else the build's silent ALSA device, whatever the caller's environment
# holds. Run through a stand-in build folder whose wine-run only writes down the
# environment the build's Wine settings make: nothing is started, no speaker touched.
#   live_sound_test.sh BENCH_SH WINE_ENV_SH WORK
set -euo pipefail
bench_sh=$1 wine_env=$2 work=$3
rm -rf "$work"
mkdir -p "$work/build/bin"
: >"$work/build/bin/bench.exe"
cat >"$work/build/wine-run" <<EOS
#!/bin/sh
. "$wine_env"
env >"$work/env-\$2"
EOS
chmod +x "$work/build/wine-run"
fail() { echo "live_sound_test: $*" >&2; exit 1; }
value() { sed -n "s/^$1=//p" "$work/env-$2"; }

# The caller's environment as a user's shell and a test run might have it.
export HOME=/home/pilot ALSA_CONFIG_PATH=/home/pilot/alsa.conf
GAUGE_ALSA_CONFIG=/tests/capture.conf GAUGE_BUILD_DIR="$work/build" "$bench_sh" live
GAUGE_SOUND=user GAUGE_BUILD_DIR="$work/build" "$bench_sh" run

[ "$(value HOME live)" = /home/pilot ] || fail "live has HOME=$(value HOME live), not the user's"
[ "$(value ALSA_CONFIG_PATH live)" = /home/pilot/alsa.conf ] ||
  fail "live has ALSA_CONFIG_PATH=$(value ALSA_CONFIG_PATH live), not the user's own"
case "$(value WINEDLLOVERRIDES live)" in
  *winepulse*) fail "live switches the PulseAudio driver off: $(value WINEDLLOVERRIDES live)" ;;
esac
case "$(value ALSA_CONFIG_PATH run)" in
  */alsa/null.conf) ;;
  *) fail "run, asked for the user's sound from outside, has ALSA_CONFIG_PATH=$(value ALSA_CONFIG_PATH run)" ;;
esac
case "$(value WINEDLLOVERRIDES run)" in
  *winepulse.drv=d*) ;;
  *) fail "run leaves the PulseAudio driver on: $(value WINEDLLOVERRIDES run)" ;;
esac
[ "$(value HOME run)" != /home/pilot ] || fail "run uses the user's home"
echo "live_sound_test: live has the user's sound, run the build's"
