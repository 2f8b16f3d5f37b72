#!/usr/bin/env bash
# A report written where the disk runs full: the run must exit with 2 naming the file
# it could not write, and leave nothing that claims to be whole — no picture cut
# short, no sound file whose header counts more than it holds, no page but the whole
# one of a run that says it stopped. The disk is a small
# tmpfs where this machine lets the test mount one (as root); elsewhere a limit on the
# size of each file the bench writes stands in for it (its writes then fail the same
# way, with nothing to mount).
#   full_disk_test.sh BENCH_SH WINE_RUN PANEL SCENARIO
set -u
bench_sh=$1 wine_run=$2 panel=$3 scenario=$4
dir=$(mktemp -d)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# What a report folder holds after a failed run: each picture whole, the sound file's
# header true to its length, a page only if it says the run stopped.
check_left() {
  python3 - "$1" <<'EOF' || return 1
import pathlib, struct, sys
out = pathlib.Path(sys.argv[1])
bad = []
page = out / "index.html"
if page.exists():
    # Only the whole page of what ran, saying why it stopped.
    text = page.read_text(errors="replace")
    if not text.endswith("</html>\n") or "The run stopped at frame" not in text:
        bad.append("index.html is there, and is not the page of a stopped run")
for png in out.rglob("*.png"):
    data = png.read_bytes()
    if not (data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")):
        bad.append(f"{png.relative_to(out)} is not a whole picture ({len(data)} bytes)")
wav = out / "audio.wav"
if wav.exists() and wav.stat().st_size:
    data = wav.read_bytes()
    if len(data) < 44 or struct.unpack("<I", data[4:8])[0] + 8 != len(data) or \
            struct.unpack("<I", data[40:44])[0] + 44 != len(data):
        bad.append(f"audio.wav's header does not match its {len(data)} bytes")
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
EOF
}

# Runs the scenario into $dir/out with the given limit ("mount SIZE" or "files KB") and
# checks what it says and leaves.
run_full() {
  local how=$1 size=$2 status log=$dir/log
  rm -rf "$dir/out"
  mkdir -p "$dir/out"
  if [ "$how" = mount ]; then
    mount -t tmpfs -o "size=$size" tmpfs "$dir/out" || return 1
    mounted=$dir/out
    "$bench_sh" run "$panel" "$scenario" "$dir/out" >"$log" 2>&1
    status=$?
  else
    # A write past the limit fails with EFBIG instead of ending the process.
    (
      trap '' XFSZ
      ulimit -f "$size"
      exec "$bench_sh" run "$panel" "$scenario" "$dir/out"
    ) >"$log" 2>&1
    status=$?
  fi
  [ "$status" = 2 ] || { cat "$log"; fail "$how $size: exit $status, not 2"; }
  grep -q "^bench: $dir/out/.*: cannot be written" "$log" ||
    { cat "$log"; fail "$how $size: no message naming the file that could not be written"; }
  check_left "$dir/out" || fail "$how $size: left behind what claims to be whole"
  echo "$how $size: exit 2, $(grep -m1 'cannot be written' "$log" | sed "s|$dir/||")"
  if [ -n "$mounted" ]; then
    umount "$mounted"
    mounted=
  fi
  return 0
}

# Wine's own background processes start here, outside any limit.
"$wine_run" --start
if [ "$(id -u)" = 0 ] && run_full mount 400k; then
  # Sound cut off part way, then nearly nothing written at all.
  run_full mount 40k
else
  echo "full_disk_test: no tmpfs can be mounted here; a limit on the size of each file stands in"
  # The sound file cut off part way; then the first picture already.
  run_full files 300
  run_full files 20
fi
