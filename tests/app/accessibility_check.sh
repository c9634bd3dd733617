#!/usr/bin/env bash
# What a screen reader says for the real program's window, read through
# AT-SPI on an X server of its own (Xvfb, 1024x768), at the scale factors 1
# and 1.5. Starts a private D-Bus session bus and the accessibility bus
# (at-spi-bus-launcher, which starts the accessibility bus daemon; that bus
# starts the registry), then for each scale factor starts pellora with Qt's
# accessibility on and checks, through accessibility_check.py, the role and
# name of the window and of every control; and, through the X server, that the
# window is 398x325 at scale 1 and 597x488 at scale 1.5. Nothing is clicked,
# so no lookup is made. Every process started here is stopped by its PID.
# Usage: accessibility_check.sh <pellora binary>
# Exit status: 0 passed, 1 failed, 77 skipped (python3-pyatspi missing).
set -euo pipefail
app=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's own Python, which python3-pyatspi installs into (a python3 found
# first on the PATH may be another).
python=/usr/bin/python3

if ! "$python" -c 'import pyatspi' >/dev/null 2>&1; then
  echo "accessibility: skipped: python3-pyatspi is not installed (scripts/setup.sh installs it)"
  exit 77
fi
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "accessibility: FAILED: at-spi-bus-launcher not found (at-spi2-core)"; exit 1; }
for tool in Xvfb dbus-daemon dbus-send xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "accessibility: FAILED: $tool is not installed"; exit 1; }
done
[ -x "$app" ] || { echo "accessibility: FAILED: $app is not built"; exit 1; }

work=$(mktemp -d)
pids=()  # every process started here and not yet stopped, in the order started

# True while process $1 runs; one that has ended but is not yet reaped by its
# parent (a zombie) has ended.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Stops process $1 by its PID and waits (up to 10 s) until it has ended; reaps
# it when it is a child of this script.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 200); do running "$1" || break; sleep 0.05; done
  wait "$1" 2>/dev/null || true
}

# The PID of the owner of name $2 on the bus at address $1; nothing if none.
owner_pid() {
  dbus-send --bus="$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$2" 2>/dev/null | awk '{ print $2 }'
}

a11y_bus=""
cleanup() {
  set +e
  local i p
  # The processes the buses started, found while their bus is still there:
  # the accessibility bus daemon (the launcher's child) and the registry it
  # started, to be stopped the other way round.
  if [ -n "$a11y_bus" ]; then
    for p in $(owner_pid "$a11y_bus" org.freedesktop.DBus) \
      $(owner_pid "$a11y_bus" org.a11y.atspi.Registry); do
      pids+=("$p")
    done
  fi
  # Newest first: the program, the registry, the buses, the X server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "accessibility: FAILED: $*"
  for f in "$work"/*.log; do echo "--- $(basename "$f")"; cat "$f"; done
  exit 1
}

# Waits up to $1 seconds for file $2 to hold a line.
wait_for_file() {
  for _ in $(seq $(($1 * 20))); do [ -s "$2" ] && return 0; sleep 0.05; done
  return 1
}

# The launcher puts the accessibility bus's socket under XDG_RUNTIME_DIR.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for_file 10 "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

dbus-daemon --session --nofork --print-address=3 3>"$work/session-bus" 2>"$work/dbus.log" &
pids+=($!)
wait_for_file 10 "$work/session-bus" || fail "the D-Bus session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/session-bus")
export DBUS_SESSION_BUS_ADDRESS

# Started here, not by D-Bus activation, so its PID is known.
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  a11y_bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') || true
  [ -n "$a11y_bus" ] && break
  sleep 0.05
done
[ -n "$a11y_bus" ] || fail "the accessibility bus did not start"

for scale in 1 1.5; do
  case $scale in
    1) size="398x325" ;;
    1.5) size="597x488" ;;
  esac
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_SCALE_FACTOR=$scale \
    PELLORA_LOOKUP_HOST=127.0.0.1:9 "$app" </dev/null >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  echo "accessibility[scale $scale]: the tree as AT-SPI has it:"
  "$python" "$here/accessibility_check.py" "$app_pid" 30 ||
    fail "at scale $scale the window or a control lacks its role or name"

  seen=""
  for _ in $(seq 200); do
    seen=$(xwininfo -name 'Pellorav1.0  ' 2>/dev/null |
      awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }') || true
    [ "$seen" = "$size" ] && break
    sleep 0.05
  done
  [ "$seen" = "$size" ] || fail "at scale $scale the window is $seen, expected $size"
  echo "accessibility[scale $scale]: the window is $seen on the X server"

  stop "$app_pid"
  unset 'pids[${#pids[@]}-1]'
done
echo "accessibility: passed"
