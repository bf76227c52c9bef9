#!/usr/bin/env bash
# Runs a command on a private desktop: its own Xvfb display, its own D-Bus
# session and a throwaway HOME with XDG folders, so no test touches a real
# user's files or session. Listing tests needs none of that.
set -euo pipefail
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sorvel-desktop.XXXXXX")
# Everything below runs in a session of its own; whatever is left of it when the
# command ends (a stray child, a bus, a display) is stopped before the folders go.
sid=
cleanup() {
  if [ -n "$sid" ]; then
    pkill -TERM -s "$sid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      pgrep -s "$sid" >/dev/null || break
      sleep 0.1
    done
    pkill -KILL -s "$sid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

export HOME=$tmp/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
export XDG_STATE_HOME=$HOME/.local/state
export XDG_RUNTIME_DIR=$tmp/runtime
export XDG_DATA_DIRS=${SORVEL_TEST_XDG_DATA_DIRS:-/usr/local/share:/usr/share}
export TMPDIR=$tmp/tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$TMPDIR" \
         "$HOME/Music"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/user-dirs.dirs" <<DIRS
XDG_MUSIC_DIR="\$HOME/Music"
DIRS
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
export GTK_A11Y=none
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# SORVEL_TEST_WM=1 adds a window manager (openbox), for manual runs that need
# maximize, move or focus; window tests that need one start it themselves.
desktop=(dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp")
if [ "${SORVEL_TEST_WM:-0}" = 1 ] && command -v openbox >/dev/null; then
  desktop+=(sh -c 'openbox --sm-disable >/dev/null 2>&1 & sleep 0.4; exec "$@"' sh)
fi
# Not exec: the trap above must run when the command ends.
setsid --wait sh -c 'echo $$ >"$0"; exec "$@"' "$tmp/session" "${desktop[@]}" "$@" &
child=$!
while [ -z "$sid" ] && kill -0 "$child" 2>/dev/null; do
  sid=$(cat "$tmp/session" 2>/dev/null || true)
  [ -n "$sid" ] || sleep 0.01
done
status=0
wait "$child" || status=$?
[ -n "$sid" ] || sid=$(cat "$tmp/session" 2>/dev/null || true)
exit "$status"
