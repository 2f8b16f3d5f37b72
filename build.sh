#!/usr/bin/env bash
# Builds the gauge modules and installs them, ready to copy into the simulator, then
# flies them on the panel test bench through its built-in scenarios.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
dist=${GAUGE_DIST_DIR:-$root/dist}
# The deliverables only: the tests are the test command's.
"$root/tools/configure-build.sh" deliverables
cmake --install "$build" --prefix "$dist" >/dev/null
echo
echo "Gauge modules installed in $dist/Gauges: $(cd "$dist/Gauges" && echo *.gau)."
echo "GPWS voice clips installed in $dist/Sound ($(ls "$dist/Sound" | wc -l) files)."
# The install names the zips of this version, whatever older ones dist/ holds: the
# package for the simulator's folder and the bench's for Windows users.
zips=$(grep '\.zip$' "$build/install_manifest.txt")
package=$dist/$(basename "$(grep -v -- '-bench-[^/]*\.zip$' <<<"$zips")")
bench_package=$dist/$(basename "$(grep -- '-bench-[^/]*\.zip$' <<<"$zips")")
echo "Release package: $package."
echo "Copy both folders into the simulator's folder, or unpack the package there (see README.md)."
echo "The bench for Windows users, unpacked anywhere: $bench_package."
echo "The SHA-256 sums of both zips: $dist/SHA256SUMS."

echo
echo "Flying the built-in scenarios on the panel test bench:"
report="$build/report"
# The bench ends with the report's path; open it in a browser.
"$build/wine-run" "$build/bin/bench.exe" scenarios "$report"
