#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the modules, the player and the
# bench under Wine, then the Windows-free code natively with sanitizers and bounded
# fuzzing. Every suite runs whatever the others gave; the last line adds them up, and
# the exit status is 0 only when every test passed.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=${GAUGE_BUILD_DIR:-$root/build}
# The tests bring their own sound configurations; the user's (bench live's) never.
unset GAUGE_SOUND
"$root/tools/configure-build.sh"
native="$build/native"
# A native build folder made from another source folder (one this tree's layout no
# longer has) is made afresh: CMake refuses to reuse it.
if [ -f "$native/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root/cmake/native" "$native/CMakeCache.txt"; then
  rm -rf "$native"
fi
if ! cmake -S "$root/cmake/native" -B "$native" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  >"$build/logs/configure-native.log" 2>&1; then
  echo "configuring the native build failed; the end of $build/logs/configure-native.log:" >&2
  tail -n 40 "$build/logs/configure-native.log" >&2
  exit 1
fi
"$root/tools/logged-build.sh" "building the native tests and fuzzers" "$build/logs/build-native.log" \
  cmake --build "$native"

summary=()
passed_all=0
failed_all=0
# junit_counts REPORT: "PASSED FAILED DISABLED" from CTest's JUnit report. Failed are
# its failures and errors and every test it did not run (not built, a fixture it
# needs failed; no test here may pass by not running); disabled tests count neither
# way, as in CTest's own summary. Fails when the report is missing or unreadable or
# holds no test that was to run.
junit_counts() {
  /usr/bin/python3 - "$1" 2>/dev/null <<'EOF'
import sys
import xml.etree.ElementTree as ET

suite = ET.parse(sys.argv[1]).getroot()
n = {k: int(suite.get(k, "0")) for k in ("tests", "failures", "errors", "disabled", "skipped")}
failed = n["failures"] + n["errors"] + n["skipped"]
passed = n["tests"] - n["disabled"] - failed
if suite.tag != "testsuite" or n["tests"] - n["disabled"] <= 0 or passed < 0:
    sys.exit(1)
print(passed, failed, n["disabled"])
EOF
}

# run_suite NAME LOG DIR: runs the tests of one build folder, noting its counts from
# CTest's JUnit report (LOG's name with .xml for .log), which CTest writes only once
# it has run every test. The terminal gets each test's verdict and what a failing
# one said; the log has all of CTest's output.
run_suite() {
  local name=$1 log=$2 dir=$3
  local report=${log%.log}.xml
  local status=0
  rm -f "$report"
  (cd "$dir" && ctest --output-on-failure --output-junit "$report" -j "$(nproc)") 2>&1 | tee "$log" |
    grep --line-buffered -v -E '^ +Start +[0-9]+: |^Test project |^$' || status=$?
  local counts passed failed disabled
  if ! counts=$(junit_counts "$report"); then
    summary+=("  $name: did not run to its end (ctest exit $status)")
    failed_all=$((failed_all + 1))
    return
  fi
  read -r passed failed disabled <<<"$counts"
  local line="  $name: $passed passed, $failed failed"
  [ "$disabled" -eq 0 ] || line+=", $disabled disabled"
  summary+=("$line")
  passed_all=$((passed_all + passed))
  failed_all=$((failed_all + failed))
}

. "$build/wine-env.sh"
# One wineserver for the whole run, so that each test process starts in a fraction
# of a second; one that is running already for this prefix is used and left running.
mkdir -p "$WINEPREFIX" "$HOME"
own_server=0
if wineserver -p 2>/dev/null; then own_server=1; fi
"$build/wine-run" --start
[ $own_server -eq 1 ] && trap 'wineserver -k 2>/dev/null || true' EXIT
echo
echo "Wine suite: the modules, the player and the bench under Wine, in parallel. The"
echo "longest, gpws_soak, flies 2,000,000 GPWS frames and 1,000 connect cycles (and as"
echo "many of a control) on Wine's DirectSound, about a minute."
run_suite "Wine suite (modules, player, bench)" "$build/logs/wine-suite.log" "$build"
if [ $own_server -eq 1 ]; then
  wineserver -k 2>/dev/null || true
  trap - EXIT
fi

echo
echo "Native suite: the readers, the mixer and the GPWS logic with sanitizers, then each"
echo "fuzz target for its bounded time, in parallel (parse_wave_fuzzer: any file through"
echo "the player's load path; gpws_frame_fuzzer: any host values through the frame steps;"
echo "bench_readers_fuzzer: any text as a panel and a scenario)."
run_suite "Native suite (sanitizers, fuzzing)" "$build/logs/native-suite.log" "$native"

echo
echo "Summary"
printf '%s\n' "${summary[@]}"
echo "$passed_all passed, $failed_all failed"
[ "$failed_all" -eq 0 ]
