#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. release build (warnings as errors): unit tests, window tests under Xvfb
#   2. clang build with AddressSanitizer + UndefinedBehaviorSanitizer: unit tests
#      and bounded libFuzzer runs, beside the release build's tests
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)
# Machine-only caches shared by the window tests (see with-desktop.sh).
export SORVEL_TEST_SHARED_CACHE="$top/build/test-cache"
phase() { echo "== $1 ($SECONDS s)"; }

phase "release build"
# Line tables are enough for a failure's backtrace; full debug info costs a
# quarter of the compile time.
cmake -S "$top" -B "$top/build/test-release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVEL_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$top/build/test-release" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
reports=$(mktemp -d)
sanitizer=
stop_sanitizer() { [[ -z $sanitizer ]] || kill -TERM -- "-$sanitizer" 2>/dev/null || true; }
trap 'stop_sanitizer; rm -rf "$reports"' EXIT

# The sanitizer build and its tests need no display and nothing of the release
# build: they run beside the release build's tests, filling the time those
# spend waiting for the engine. Its own process group, so an interrupted run
# stops it too; its output follows the window tests'.
set -m
(
  set -e
  cmake -S "$top" -B "$top/build/test-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVEL_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSORVEL_SANITIZE=ON -DSORVEL_GTK=OFF -DSORVEL_FUZZ=ON -DSORVEL_FUZZ_SECONDS="${SORVEL_FUZZ_SECONDS:-20}"
  cmake --build "$top/build/test-asan" -j "$jobs"
  echo "== sanitizer tests ($SECONDS s)"
  ctest --test-dir "$top/build/test-asan" --output-on-failure -j "$jobs" \
    --output-junit "$reports/asan.xml"
) </dev/null >"$reports/sanitizer.log" 2>&1 &
sanitizer=$!
set +m

phase "unit tests"
ctest --test-dir "$top/build/test-release" --output-on-failure -j "$jobs" -L unit \
  --output-junit "$reports/unit.xml" || status=1
# Window tests run side by side, each on a desktop of its own; most of their
# time is spent waiting for the engine, so a few more than the cores keep them busy.
phase "window tests"
ctest --test-dir "$top/build/test-release" --output-on-failure -j "${SORVEL_E2E_JOBS:-$((jobs + 1))}" \
  -L e2e --output-junit "$reports/e2e.xml" || status=1
phase "sanitizer build and tests"
wait "$sanitizer" || status=1
sanitizer=
cat "$reports/sanitizer.log"
# Audio through a sound server of the test's own, one test at a time on a
# machine with nothing else left to do: a waiting audio thread tears a take.
phase "audio tests"
ctest --test-dir "$top/build/test-release" --output-on-failure -L audio \
  --output-junit "$reports/audio.xml" || status=1

phase "slowest tests"
for report in "$reports"/*.xml; do
  sed -n "s/.*<testcase name=\"\([^\"]*\)\".* time=\"\([0-9.]*\)\".*/\2 $(basename "$report" .xml) \1/p" "$report"
done | sort -rn | head -n 10 | awk '{ printf "%8.1f s  %-5s %s\n", $1, $2, $3 }' || true

# One closing line over all three runs.
total=0 failed=0 skipped=0
for report in "$reports"/*.xml; do
  [[ -s $report ]] || continue
  field() { grep -o -m1 "[[:space:]]$1=\"[0-9]*\"" "$report" | head -n1 | tr -dc 0-9 || true; }
  t=$(field tests) f=$(field failures) s=$(field skipped) d=$(field disabled)
  # Disabled tests did not run: they count as skipped, never as passed.
  total=$((total + ${t:-0})) failed=$((failed + ${f:-0})) skipped=$((skipped + ${s:-0} + ${d:-0}))
done
((failed == 0)) || status=1
echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit $status
