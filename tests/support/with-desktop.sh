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
# Every process started on a loaded machine costs a noticeable moment, so the
# usual case (the session already empty) takes one look.
sid=
# Ended processes count as gone: the engine's helpers outlive the command as
# zombies that this machine's init reaps only seconds later.
alive() { pgrep -s "$sid" -r R,S,D,T,t,W,P,I >/dev/null; }
cleanup() {
  if [ -n "$sid" ] && alive; then
    pkill -TERM -s "$sid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      alive || break
      sleep 0.1
    done
    pkill -KILL -s "$sid" 2>/dev/null || true
    for _ in $(seq 50); do
      alive || break
      sleep 0.1
    done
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
printf 'XDG_MUSIC_DIR="$HOME/Music"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
# Caches that only depend on the machine (the media framework's plugin list,
# compiled GL shaders) may be shared between runs: each fresh HOME otherwise
# rebuilds them, which costs every test seconds.
if [ -n "${SORVEL_TEST_SHARED_CACHE:-}" ]; then
  mkdir -p "$SORVEL_TEST_SHARED_CACHE/mesa"
  export GST_REGISTRY=$SORVEL_TEST_SHARED_CACHE/gstreamer-registry.bin
  export MESA_SHADER_CACHE_DIR=$SORVEL_TEST_SHARED_CACHE/mesa
fi
# The session bus offers the system's services but the accessibility bus: no
# test uses it, and the engine's lookup would start three processes per test
# that then have to be stopped.
mkdir "$tmp/services"
for service in /usr/share/dbus-1/services/*.service; do
  [ -e "$service" ] || continue
  case $service in */org.a11y.Bus.service) continue ;; esac
  ln -s "$service" "$tmp/services/"
done
cat >"$tmp/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$tmp/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
export GTK_A11Y=none
# Xvfb has no GPU: the engine's GL is Mesa's software rasterizer, whose
# contexts race when the engine paints on threads of its own beside the
# compositor's (the compositor thread died in swrast_dri.so amid window tests,
# twice at the same instruction). The engine paints on the CPU here instead.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The display is chosen by Xvfb itself (-displayfd): it takes the first free
# number under its own lock, so parallel runs never race for one. xvfb-run's
# guess from lock files did, and a loser ran its command on a display that
# never came up. SORVEL_TEST_WM=1 adds a window manager (openbox), for manual
# runs that need maximize, move or focus; window tests that need one start it
# themselves.
# The display and the session bus are children of the shell that runs the
# command, which stops and reaps them as soon as the command ends: left to the
# system's init, ended processes lingered for seconds on a loaded machine, and
# the cleanup below waited for them after every test.
# -noreset: by default the server resets when its last client leaves and drops
# a client that connects at that moment; tests that poll with short-lived
# xdotool calls while an app starts hit that often.
start_desktop='
  rm -f "$0/display"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$0/display" 2>"$0/xvfb.log" &
  xvfb=$!
  number=
  for _ in $(seq 600); do
    read -r number 2>/dev/null <"$0/display" || true
    [ -n "$number" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$number" ]; then
    echo "with-desktop.sh: Xvfb did not start" >&2
    cat "$0/xvfb.log" >&2
    exit 125
  fi
  export DISPLAY=":$number"
  dbus-daemon --config-file="$0/session.conf" --nofork --nopidfile --print-address=4 4>"$0/bus" 2>"$0/bus.log" &
  bus=$!
  address=
  for _ in $(seq 600); do
    read -r address 2>/dev/null <"$0/bus" || true
    [ -n "$address" ] && break
    kill -0 "$bus" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$address" ]; then
    echo "with-desktop.sh: the session bus did not start" >&2
    cat "$0/bus.log" >&2
    exit 125
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
  if [ "${SORVEL_TEST_WM:-0}" = 1 ] && command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    sleep 0.4
  fi
  # The command keeps this standard input (a background job would get /dev/null).
  exec 5<&0
  "$@" <&5 5<&- &
  command=$!
  status=0
  wait "$command" || status=$?
  kill -TERM "$bus" "$xvfb" 2>/dev/null
  wait "$bus" "$xvfb" 2>/dev/null
  exit "$status"'
# Not exec: the trap above must run when the command ends.
setsid --wait sh -c 'echo $$ >"$0/session"; script=$1; shift; exec sh -c "$script" "$0" "$@"' \
  "$tmp" "$start_desktop" "$@" &
child=$!
while [ -z "$sid" ] && kill -0 "$child" 2>/dev/null; do
  read -r sid 2>/dev/null <"$tmp/session" || true
  [ -n "$sid" ] || sleep 0.01
done
status=0
wait "$child" || status=$?
[ -n "$sid" ] || read -r sid 2>/dev/null <"$tmp/session" || true
exit "$status"
