#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Safe to run again; does nothing when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build make clang-format
  clang libclang-rt-14-dev    # native fuzzing with sanitizers
  g++-mingw-w64-i686          # cross compiler, win32 and posix thread variants
  googletest                  # sources, built with the cross compiler
  libstb-dev                  # stb_image_write: the bench's PNG frames
  python3 python3-pil fonts-dejavu-core   # bitmap artwork generation
  espeak-ng sox               # the GPWS voice clips
  wine wine32:i386 wine64     # runs the modules and tests
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  sudo_cmd=(sudo)
fi

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture (32-bit Wine)"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
