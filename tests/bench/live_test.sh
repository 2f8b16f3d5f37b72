#!/usr/bin/env bash
# bench live on an X server of the test's own (Xvfb, the display number it picks
# free) with a small window manager (evilwm), with real input (xdotool) and
# screenshots of the window (ImageMagick):
# - a gauge that crashes is reported as in `run`, with exit code 3;
# - paused at frame 0, the window shows exactly what `run` draws for frame 0;
# - a period steps one frame;
# - the window enlarged to twice the panel shows it scaled by whole pixels;
# - R restarts: frame 0 again, still paused;
# - Space plays, and a press held on the PULL UP light runs the self-test: the window
#   comes to show the picture `run` draws when the same press lights PULL UP;
# - the flight window has a control for each variable the gauges read: a radio height
#   typed into its control takes the flight over, and the gauges see it (PULL UP lights
#   for the height and the closure); the shortcuts set the gear and the descent;
# - P withholds the simulator's sound;
# - a hover on an area shows its tooltip, a longer one on the BELOW G/S light;
# - Alt+F4 closes the panel and the bench ends with 0, having recorded the session:
#   `run` replays the recording with the same presses, sound changes and lights at the
#   same frames as the window had them;
# - sound goes to ALSA's file plugin: the session's capture holds the self-test's
#   voice, and one with the simulator paused from the start holds none.
# Wine runs in a prefix of the test's own, kept between runs (made on first use): a
# wineserver's desktop process draws on the display of the program that started it,
# and in the build's prefix a headless test may have started it on none.
# Usage: live_test.sh WINE_RUN BENCH_EXE PANEL.cfg ALSA_NULL_CONF WORKDIR PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$1 bench=$2 panel=$3 alsa=$4 work=$5
export GAUGE_WINEPREFIX=$6
rm -rf "$work"
mkdir -p "$work"
# ALSA's file plugin as the machine's sound device: what the bench plays, in a WAV file.
# The null device is written out as its slave: the system's alsa.conf is not read.
capture_conf() {
  printf 'pcm.!default { type file slave.pcm { type null } file "%s" format "wav" }\n' "$1"
  printf 'ctl.!default { type hw card 0 }\n'
}
capture_conf "$work/capture.wav" >"$work/capture.conf"
capture_conf "$work/paused.wav" >"$work/paused.conf"

xvfb= wm= live=
cleanup() {
  # Every step, whatever the one before gave.
  set +e
  [ -n "$live" ] && kill "$live" 2>/dev/null && wait "$live" 2>/dev/null
  WINEPREFIX=$GAUGE_WINEPREFIX wineserver -k 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  return 0
}
trap cleanup EXIT
fail() {
  echo "live_test: $*" >&2
  [ -f "$work/live.out" ] && sed 's/^/  live: /' "$work/live.out" >&2
  exit 1
}

# Polls `$@` every 0.2 s until it succeeds, for at most $1 seconds.
within() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
within 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
# A window manager, as a desktop has: Wine 10 follows a resize from the X side only
# when one manages the window. evilwm keeps nothing, and its home is the test's
# folder all the same; the X server's one built-in font is all it needs. No border:
# Wine 10 takes the corner of the manager's frame for its window's, and a press
# would land a border's width off.
mkdir -p "$work/wm-home"
HOME=$work/wm-home XDG_CONFIG_HOME=$work/wm-home XDG_CACHE_HOME=$work/wm-home \
  evilwm -fn fixed -bw 0 >"$work/wm.log" 2>&1 &
wm=$!
# Up once it has told the root window its desktops.
wm_up() { [ "$(xdotool get_num_desktops 2>/dev/null)" -gt 0 ] 2>/dev/null; }
within 20 wm_up || fail "the window manager did not start: $(cat "$work/wm.log")"

# A steady flight at 1000 ft, and the same with the PULL UP light held from frame 1.
steady='set RADIO_HEIGHT 1000
set ALTITUDE 1000
set SPEED 8000'
printf 'name live test\nframes 100000\n%s\n' "$steady" >"$work/steady.scn"
printf 'frames 100\n%s\nat 1 press 84 46\n' "$steady" >"$work/pressed.scn"
"$wine_run" "$bench" run "$panel" "$work/pressed.scn" "$work/run" --no-audio >/dev/null ||
  fail "bench run failed"
lit=$(awk -F, '$3 == "light" && $4 == "PULL UP" && $5 == "on" { print $1; exit }' \
  "$work/run/events.csv")
[ -n "$lit" ] || fail "the run's press never lit PULL UP"
first="$work/run/frames/000000.png"
lit_png=$(printf '%s/run/frames/%06d.png' "$work" "$lit")
[ -f "$first" ] && [ -f "$lit_png" ] || fail "the run wrote no pictures"


# The bench's own crashing gauge, from the test modules beside it.
printf '[Window00]\ngauge00=oddcrash!odd, 0, 0, 10, 10\n' >"$work/crash.cfg"
status=0
GAUGE_ALSA_CONFIG=$alsa timeout 60 "$wine_run" "$bench" live "$work/crash.cfg" \
  --gauges "$(dirname "$bench")/fixtures" >"$work/crash.out" 2>&1 || status=$?
[ $status -eq 3 ] || fail "a crashing gauge ended bench live with $status, not 3"
grep -q '^bench: oddcrash crashed in its update routine at frame 0: access violation' \
  "$work/crash.out" || fail "the crash was not reported as run reports it: $(cat "$work/crash.out")"

GAUGE_ALSA_CONFIG=$work/capture.conf "$wine_run" "$bench" live "$panel" "$work/steady.scn" \
  --paused --record "$work/recorded.scn" >"$work/live.out" 2>&1 &
live=$!
window= flight=
find_window() { window=$(xdotool search --name '^bench live: live test' 2>/dev/null | head -1); [ -n "$window" ]; }
find_flight() { flight=$(xdotool search --name '^bench live: flight$' 2>/dev/null | head -1); [ -n "$flight" ]; }
within 60 find_window || fail "no live window appeared"
within 20 find_flight || fail "no flight window appeared"

# Screenshot of the window (the client's own X window, inside the manager's frame),
# compared pixel by pixel with a picture.
shows() {
  import -window "$window" "$work/shot.png" 2>/dev/null || return 1
  [ "$(compare -metric AE "$work/shot.png" "$1" null: 2>&1)" = 0 ]
}
titled() { xdotool getwindowname "$window" | grep -q "$1"; }
# A key typed on the real keyboard (XTEST) into the panel's window, focused first: a
# key event sent to a window that does not have the focus yet may be lost.
press_key() {
  timeout 5 xdotool windowfocus --sync "${2:-$window}" 2>/dev/null || true
  xdotool key "$1"
}
told() { tr -d '\r' <"$work/live.out" | grep -q "$1"; }

# replayed RECORDING NAME: the recording flown by `run`, its events as the console tells
# them (replayed-NAME.txt), and the console's since the window's last start
# (live-events-NAME.txt).
replayed() {
  "$wine_run" "$bench" run "$panel" "$1" "$work/replay-$2" --no-audio --no-frames \
    >/dev/null || fail "bench run did not replay the recording"
  python3 "$here/replayed_events.py" "$work/replay-$2/events.csv" >"$work/replayed-$2.txt"
  # The console since the last start, without what only the window says (its state,
  # what was done by hand).
  awk '/^restarted$/ { n = NR } { line[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print line[i] }' \
    "$work/live.out" |
    grep -E '^frame [0-9]+: ' |
    grep -vE '^frame [0-9]+: (running|paused|stepped|the scenario has ended|taken over|by hand:)' |
    sort -s -n -t' ' -k2 >"$work/live-events-$2.txt" ||
    true
}

within 20 shows "$first" || fail "the window does not show run's frame 0"
titled 'frame 0 (paused)' || fail "not paused at frame 0: $(xdotool getwindowname "$window")"
press_key period
within 10 titled 'frame 1 (paused)' || fail "a period did not step one frame"

# Twice the panel's size: every pixel of the panel repeated, nothing else.
size=$(identify -format '%w %h' "$first")
width=${size% *} height=${size#* }
convert "$first" -scale 200% "$work/double.png"
xdotool windowsize "$window" $((2 * width)) $((2 * height))
within 20 shows "$work/double.png" || fail "the window at twice the size is not the panel scaled"
xdotool windowsize "$window" "$width" "$height"
within 20 shows "$first" || fail "the window back at the panel's size does not show it"

press_key r
within 10 titled 'frame 0 (paused)' || fail "R did not restart: $(xdotool getwindowname "$window")"
within 20 shows "$first" || fail "the window after R does not show run's frame 0"

press_key space
xdotool mousemove --window "$window" 84 46 mousedown 1
within 30 shows "$lit_png" || fail "holding the PULL UP light did not light it as run does"
# Held a while longer: the self-test speaks.
sleep 2
xdotool mouseup 1
within 10 grep -q 'release on PULL UP (tooltip “GPWS Light”) at (84, 46)' "$work/live.out" ||
  fail "the release was not told as run tells it"
within 20 told 'PULL UP dark' || fail "the self-test did not end"

# The radio height typed into its control (the first row, the pilot's value): 200 ft.
xdotool mousemove --window "$flight" 340 38 click 1
xdotool key ctrl+a
xdotool type 200
xdotool key Return
within 10 told 'by hand: Radio height 200 ft (60.96)' || fail "the radio height control did nothing"
told 'taken over by hand' || fail "moving a control did not take the flight over"
by_hand=$(tr -d '\r' <"$work/live.out" | sed -n 's/^frame \([0-9]*\): by hand: Radio height.*/\1/p' | head -1)
lit_after() {
  tr -d '\r' <"$work/live.out" |
    awk -v f="$by_hand" -F'[ :]' '/^frame [0-9]+: PULL UP lit/ && $2 >= f { found = 1 } END { exit !found }'
}
within 20 lit_after || fail "the gauges did not see the radio height: no PULL UP after it"
# The shortcuts, with the flight window focused: gear down, then a descent.
press_key g "$flight"
within 10 told 'by hand: Gear DOWN' || fail "G did not put the gear down"
press_key Down "$flight"
within 10 told 'by hand: Vertical speed -500 ft/min' || fail "Down did not descend"
sleep 1

press_key p
within 10 grep -q 'simulator paused: sound withheld' "$work/live.out" || fail "P did not pause"

# The tooltip: the bench's one visible window besides the panel's, as wide as its text.
tip_width=0
tip_wider_than() {
  local id
  for id in $(xdotool search --onlyvisible --class bench 2>/dev/null); do
    [ "$id" = "$window" ] || [ "$id" = "$flight" ] && continue
    tip_width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    [ "${tip_width:-0}" -gt "$1" ] && return 0
  done
  return 1
}
xdotool mousemove --window "$window" 80 40
within 10 tip_wider_than 10 || fail "no tooltip over the PULL UP light"
short=$tip_width
xdotool mousemove --window "$window" 80 120
within 10 tip_wider_than "$short" || fail "the BELOW G/S light's longer tooltip did not come"

press_key alt+F4
within 20 bash -c "! kill -0 $live 2>/dev/null" || fail "Alt+F4 did not close the panel"
status=0
wait "$live" || status=$?
live=
[ $status -eq 0 ] || fail "bench live ended with $status"
grep -q '^live: closed after' "$work/live.out" || fail "the gauges were not closed"

# The session's sound, as ALSA's file plugin wrote it: the self-test's voice.
python3 "$here/../gpws/check_capture.py" "$work/capture.wav" >&2 ||
  fail "the capture does not hold the self-test's voice"

# The recording replayed: the same presses, sound changes, keys, voices and lights at
# the same frames as the window had them since its last start, the lights told as the
# console tells them (a flashing light once when it lights and once when it stops).
# Every light: the BELOW G/S too, lit in the self-test while its clip plays, though the
# null device behind the capture takes sound faster than real time.
replayed "$work/recorded.scn" session
[ "$(grep -c . "$work/live-events-session.txt")" -ge 3 ] || fail "the window told too few events"
grep -q 'BELOW G/S lit' "$work/live-events-session.txt" || fail "the self-test's BELOW G/S was not told"
diff "$work/live-events-session.txt" "$work/replayed-session.txt" >&2 ||
  fail "the recording replayed differs from the session"
# A flashing light is two lines of the console: its lighting and its end.
flashes=$(grep -c 'PULL UP dark, flashing since' "$work/live-events-session.txt" || true)
[ "$flashes" -ge 1 ] || fail "no flashing PULL UP told as one: $(cat "$work/live-events-session.txt")"
# Line ends are plain on the console.
! grep -q $'\r' "$work/live.out" || fail "the console's lines end in CR+LF"
# The state is told: paused at frame 0 (--paused), then running.
grep -q '^frame 0: paused' "$work/live.out" || fail "the paused start was not told"
# The simulator paused from the start (P at frame 1): the self-test runs, and nothing is
# heard.
GAUGE_ALSA_CONFIG=$work/paused.conf "$wine_run" "$bench" live "$panel" "$work/steady.scn" \
  --paused >"$work/live.out" 2>&1 &
live=$!
within 60 find_window || fail "no live window appeared for the paused session"
within 20 find_flight || fail "no flight window appeared for the paused session"
# P while paused at frame 1: the sound is withheld from frame 1 on, when it runs.
press_key p
press_key space
within 10 told '^frame 1: simulator paused: sound withheld' || fail "P did not pause the paused session"
xdotool mousemove --window "$window" 84 46 mousedown 1
within 30 told 'PULL UP lit' || fail "the self-test did not run with the simulator paused"
sleep 2
xdotool mouseup 1
within 20 told 'PULL UP dark' || fail "the paused self-test did not end"
press_key alt+F4
within 20 bash -c "! kill -0 $live 2>/dev/null" || fail "Alt+F4 did not close the paused session"
wait "$live" || fail "the paused session ended with $?"
live=
python3 - "$work/paused.wav" <<'PY' || fail "sound was heard with the simulator paused"
import struct, sys, wave
try:
    with wave.open(sys.argv[1], "rb") as w:
        width, data = w.getsampwidth(), w.readframes(w.getnframes())
except (OSError, wave.Error, EOFError):
    sys.exit(0)  # the device never opened: nothing was played
if width not in (2, 4):
    sys.exit(f"{width}-byte samples")
samples = struct.unpack("<%d%s" % (len(data) // width, "h" if width == 2 else "i"),
                        data[: len(data) // width * width])
peak = max((abs(s) for s in samples), default=0) / float(2 ** (8 * width - 1))
print(f"paused capture: {len(samples)} samples, peak {peak:.4f}", file=sys.stderr)
sys.exit(0 if peak < 0.01 else 1)
PY

# A scenario that ends, then flown on by hand: G after the end takes it over and the
# frames run on, into the recording.
printf '# Forty frames, then by hand.\nname live test short\nframes 40\nset RADIO_HEIGHT 1000\nset ALTITUDE 1000\n' \
  >"$work/short.scn"
GAUGE_ALSA_CONFIG=$alsa "$wine_run" "$bench" live "$panel" "$work/short.scn" \
  --record "$work/short-recorded.scn" >"$work/live.out" 2>&1 &
live=$!
within 60 find_window || fail "no live window appeared for the short scenario"
within 30 told '^frame 39: the scenario has ended' || fail "the end of the scenario was not told"
press_key g
within 10 told 'by hand: Gear' || fail "G did nothing after the end"
# The self-test after the end: its lights and voices, by hand.
xdotool mousemove --window "$window" 84 46 mousedown 1
within 30 told 'PULL UP lit' || fail "the self-test did not run after the end"
xdotool mouseup 1
within 10 told 'running; by hand since frame 40' || fail "the flight did not run on by hand"
within 30 titled 'frame [1-9][0-9][0-9] (by hand)' || fail "no frames ran after the end: $(xdotool getwindowname "$window")"
press_key alt+F4
within 20 bash -c "! kill -0 $live 2>/dev/null" || fail "Alt+F4 did not close the short session"
wait "$live" || fail "the short session ended with $?"
live=
grep -qE '^frames [1-9][0-9][0-9]+$' "$work/short-recorded.scn" ||
  fail "the recording holds no frames past the end: $(grep '^frames' "$work/short-recorded.scn")"
grep -qE '^at 4[0-9] set GEAR ' "$work/short-recorded.scn" ||
  fail "the gear set after the end is not in the recording"
replayed "$work/short-recorded.scn" short
grep -q 'BELOW G/S lit' "$work/live-events-short.txt" || fail "no self-test after the end"
diff "$work/live-events-short.txt" "$work/replayed-short.txt" >&2 ||
  fail "the recording of the flight after the end replays differently"
echo "live_test: passed"
