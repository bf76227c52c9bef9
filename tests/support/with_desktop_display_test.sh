#!/usr/bin/env bash
# with-desktop.sh's display takes every client, also one that connects just as
# the last other client leaves. An X server that resets at that moment drops the
# newcomer, and a started app fails with "cannot open display" while a test polls
# for its window with short-lived xdotool calls.
# Usage: with_desktop_display_test.sh path/to/with-desktop.sh
set -uo pipefail
desktop=$1
probe='
  ( while :; do xdotool search --name "^no such window$" >/dev/null 2>&1; done ) &
  poller=$!
  refused=0
  for _ in $(seq 300); do xdotool getdisplaygeometry >/dev/null 2>&1 || refused=$((refused + 1)); done
  kill "$poller"
  echo "$refused"'
refused=$("$desktop" sh -c "$probe" 2>/dev/null)
if [[ $refused != 0 ]]; then
  echo "FAIL: the display turned away ${refused:-?} of 300 clients"
  exit 1
fi
echo "with-desktop.sh's display took all 300 clients while others came and went"
