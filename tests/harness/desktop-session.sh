#!/usr/bin/env bash
# Runs a command inside a private desktop session and cleans everything up afterwards:
# its own HOME, XDG_RUNTIME_DIR and TMPDIR, a private D-Bus session bus, Xvfb on a free display, the openbox
# window manager, an unlocked gnome-keyring (secrets only), PulseAudio with a null sink and a FIFO
# microphone, and a tray host (trayer). Usage: desktop-session.sh [--no-tray] [--no-audio] cmd args...
#
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=xcb, QUORVANE_E2E_MIC_FIFO, and
# QUORVANE_DESKTOP_SESSION=1. Every wait is event-driven with a generous bound.
set -euo pipefail
[ -n "${QUORVANE_SESSION_TRACE:-}" ] && set -x

if [ -z "${QUORVANE_SESSION_INNER:-}" ]; then
  T=$(mktemp -d /tmp/quorvane-session.XXXXXX)
  mkdir -p "$T/home" "$T/run" "$T/tmp"
  chmod 700 "$T/run"
  # A temporary directory of its own too: the app also looks for a running copy under it, and must not
  # find one of another session's.
  export HOME="$T/home" XDG_RUNTIME_DIR="$T/run" XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share"
  export TMPDIR="$T/tmp"
  export QUORVANE_SESSION_INNER=1 QUORVANE_SESSION_TMP="$T"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  rc=0
  dbus-run-session -- "$0" "$@" || rc=$?
  rm -rf "$T"
  exit $rc
fi

tray=1 audio=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-tray) tray=0; shift ;;
    --no-audio) audio=0; shift ;;
    *) break ;;
  esac
done

T="$QUORVANE_SESSION_TMP"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Up to 5 s to end by themselves, then no choice.
  local deadline=$((SECONDS + 5)) p
  for p in "${pids[@]}"; do
    while kill -0 "$p" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -9 "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT

# wait_for <seconds> <command...>: polls a readiness probe (not a fixed sleep) until it succeeds. Each
# probe is itself bounded: a client of a server that is not ready yet can hang.
wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until timeout 10 "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then echo "desktop-session: timed out waiting for: $*" >&2; return 1; fi
    sleep 0.05
  done
}

exec 3<>"$T/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$T/xvfb.log" 2>&1 &
pids+=($!)
wait_for 30 test -s "$T/displayfd"
export DISPLAY=":$(head -1 "$T/displayfd")"
wait_for 30 xdpyinfo

# The stock window-manager configuration minus its key bindings: it binds Super+D (show desktop), which
# is one of our default shortcuts, and a test session has no use for window-manager keys.
sed '/<keyboard>/,/<\/keyboard>/{/<keyboard>/!{/<\/keyboard>/!d}}' /etc/xdg/openbox/rc.xml >"$T/openbox-rc.xml"
openbox --sm-disable --config-file "$T/openbox-rc.xml" >"$T/openbox.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

printf 'quorvane-session' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$T/keyring.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"'

if [ "$audio" = 1 ]; then

  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=quorvane_sink" \
    --load="module-pipe-source source_name=quorvane_mic file=$T/mic.fifo format=s16le rate=16000 channels=1" \
    >"$T/pulse.log" 2>&1 &
  pids+=($!)
  wait_for 30 pactl info
  timeout 30 pactl set-default-sink quorvane_sink || { cat "$T/pulse.log" >&2; exit 1; }
  timeout 30 pactl set-default-source quorvane_mic || { cat "$T/pulse.log" >&2; timeout 30 pactl list short sources >&2; exit 1; }
  export QUORVANE_E2E_MIC_FIFO="$T/mic.fifo"
fi

if [ "$tray" = 1 ]; then
  trayer --edge top --align right --widthtype request --height 24 >"$T/trayer.log" 2>&1 &
  pids+=($!)
  wait_for 30 sh -c 'xprop -root | grep -q _NET_SYSTEM_TRAY || xwininfo -root -tree | grep -qi trayer'
  export QUORVANE_EXPECT_TRAY=1
fi

export QT_QPA_PLATFORM=xcb QUORVANE_DESKTOP_SESSION=1
unset QT_QUICK_BACKEND
rc=0
"$@" || rc=$?
exit $rc
