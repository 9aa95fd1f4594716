#!/usr/bin/env bash
# Runs one gui test on a display and a session bus of its own: a private Xvfb server (the display
# number it picks itself) and a private D-Bus session. Skips (77) when either is missing, so that
# a machine without them never counts the test as passed. Everything the test writes under the
# home's cache and data folders lands in a fresh folder that is removed afterwards.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed (scripts/setup installs it)"; exit 77; }
command -v dbus-run-session >/dev/null 2>&1 || { echo "SKIP: dbus-run-session is not installed"; exit 77; }

work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "SKIP: Xvfb did not start"; exit 77; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "SKIP: Xvfb gave no display"; exit 77; }

mkdir -p "$work/home/.cache" "$work/home/.local/share" "$work/run"
chmod 700 "$work/run"
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export TAMSEL_GUI_HOME="$work/home"
# Software drawing: the virtual screen has no GPU behind it.
export LIBGL_ALWAYS_SOFTWARE=1
# No accessibility bus: nothing here reads the screen aloud.
export NO_AT_BRIDGE=1
dbus-run-session -- "$@"
