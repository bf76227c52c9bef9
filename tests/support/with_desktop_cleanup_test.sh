#!/usr/bin/env bash
# with-desktop.sh removes its throwaway folders and stops every process it
# started (display, bus, strays left by the command), whether the command
# succeeds, fails or the run is stopped from outside.
# Usage: with_desktop_cleanup_test.sh path/to/with-desktop.sh
set -uo pipefail
desktop=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-cleanup-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The command notes its session, its display and a stray child it leaves behind.
probe='echo "$HOME" >"$0/home"; echo "$DISPLAY" >"$0/display"; ps -o sid= $$ | tr -d " " >"$0/sid"
       sleep 600 >/dev/null 2>&1 & echo $! >"$0/stray"'

check_clean() {
  local label=$1 home sid stray
  home=$(cat "$scratch/home" 2>/dev/null) || { fail "$label: the command did not run"; return; }
  sid=$(cat "$scratch/sid") stray=$(cat "$scratch/stray")
  [[ -n $(cat "$scratch/display") ]] || fail "$label: no display"
  [[ -e $home ]] && fail "$label: throwaway HOME $home is still there"
  leftovers=$(find "$scratch/tmp" -mindepth 1 -maxdepth 1 2>/dev/null)
  [[ -z $leftovers ]] || fail "$label: left in TMPDIR: $leftovers"
  # An ended process waiting for init to reap it (a zombie) runs no more.
  [[ $(ps -o stat= -p "$stray" 2>/dev/null) == [!Z]* ]] && fail "$label: the stray child $stray still runs"
  remaining=$(pgrep -s "$sid" -r R,S,D,T,t,W,P,I | tr '\n' ' ')
  [[ -z $remaining ]] || fail "$label: processes of its session still run: $remaining"
  rm -f "$scratch"/{home,display,sid,stray}
}

run() { TMPDIR=$scratch/tmp "$desktop" sh -c "$1" "$scratch"; }
mkdir -p "$scratch/tmp"

run "$probe; exit 0"
status=$?
((status == 0)) || fail "success: status $status"
check_clean success

run "$probe; exit 3"
status=$?
((status == 3)) || fail "failure: status $status, expected 3"
check_clean failure

# Stopped from outside while the command still runs (as ctest does on a timeout).
TMPDIR=$scratch/tmp "$desktop" sh -c "$probe; sleep 600" "$scratch" &
runner=$!
for _ in $(seq 100); do [[ -s $scratch/stray ]] && break; sleep 0.1; done
kill -TERM "$runner"
wait "$runner"
status=$?
((status != 0)) || fail "stopped: status 0"
check_clean stopped

((failures == 0)) && echo "with-desktop.sh cleans up after success, failure and a stop"
exit $((failures > 0))
