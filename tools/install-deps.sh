#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing,
# quietly: one line of what it installs and how long that took. The package manager's
# own output goes to a log ($GAUGE_BUILD_DIR/logs/install-deps.log), shown when it fails.
# Safe to run again; does nothing when everything is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log_dir=${GAUGE_BUILD_DIR:-$root/build}/logs
log=$log_dir/install-deps.log

packages=(
  cmake ninja-build make
  clang-format-19             # one version for the format check: they differ in detail
  clang libclang-rt-dev       # native fuzzing with sanitizers
  g++-mingw-w64-i686          # cross compiler, win32 and posix thread variants
  googletest                  # sources, built with the cross compiler
  libstb-dev                  # stb_image_write: the bench's PNG frames
  python3 python3-pil fonts-dejavu-core   # bitmap artwork generation
  python3-junitparser         # reads bench check's JUnit files in its test, as CI would
  festival festvox-kallpc16k sox               # the GPWS voice clips
  pocketsphinx pocketsphinx-en-us   # hears them in their test (its C library, by ctypes)
  wine wine32:i386 wine64     # runs the modules and tests
  chromium                    # the bench's report pages, tested headless
  valgrind                    # counts the GPWS frame's instructions against its ceiling
  xvfb xdotool imagemagick    # the live window's test: an X server, input, screenshots,
  evilwm                      # and a window manager, which Wine 10 needs to resize
)

# apt-get under sudo: sudo drops the environment, so the front end is passed through.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

mkdir -p "$log_dir"
: >"$log"
start=$(date +%s)
echo "install-deps: installing ${missing[*]} (log: $log)"
fail() {
  echo "install-deps: $1 failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
if [ $need_i386 -eq 1 ]; then
  "${as_root[@]}" dpkg --add-architecture i386 >>"$log" 2>&1 || fail "adding the i386 architecture"
fi
"${as_root[@]}" apt-get update -q >>"$log" 2>&1 || fail "apt-get update"
# A package this release does not have is named as such, not as apt's first refusal.
unknown=()
for p in "${missing[@]}"; do
  [ -n "$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v '(none)')" ] ||
    unknown+=("$p")
done
if [ ${#unknown[@]} -gt 0 ]; then
  release=$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME" || echo "this system")
  echo "install-deps: $release's package sources have no ${unknown[*]}; the list in" \
    "$0 is checked on Debian 12 and 13" >&2
  exit 1
fi
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1 ||
  fail "apt-get install"
echo "install-deps: ${#missing[@]} packages (and what they need) installed in $(( $(date +%s) - start )) s"
