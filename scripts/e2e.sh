#!/usr/bin/env bash
# End-to-end check of the real program on a real X server (Xvfb, 1024x768),
# run twice: once on a bare X server and once under a real window manager
# (openbox, with its stock configuration). Each run starts its own Xvfb, and
# the program pointed at the demo lookup service (started once on a free
# loopback port), then:
#   - checks the window's outer box, frame and caption included: 398x325,
#     centred on the screen; under openbox the box is read from the window
#     manager's frame window and must match the client area plus the frame
#     extents the window manager publishes (_NET_FRAME_EXTENTS);
#   - under openbox, drags the window twice by its caption with the pointer
#     (press, move, release) and checks that it lands where it was dropped,
#     with the same outer size;
#   - types a listed number, clicks 查询 with xdotool and reads the six lines
#     back from the log box (through the program's PELLORA_DEBUG output);
#   - checks that the window is still where it was (after the drags: where it
#     was dropped), saves a screenshot as <build>/e2e-screenshot-<run>.png and
#     closes the window with Esc.
# Usage: e2e.sh [build folder] [run...]; the runs are "bare" and "openbox",
# both by default.
# Exit status: 0 passed, 1 failed, 77 skipped (Xvfb, xdotool, xwininfo or
# xprop missing; or openbox missing, after the bare run has passed).
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
shift || true
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(bare openbox)
app="$build/app/pellora"
demo="$build/demo/pellora-demo-service"

readonly screen_w=1024 screen_h=768 outer_w=398 outer_h=325
readonly centre_x=$(((screen_w - outer_w) / 2)) centre_y=$(((screen_h - outer_h) / 2))

for tool in Xvfb xdotool xwininfo xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
for bin in "$app" "$demo"; do
  if [ ! -x "$bin" ]; then
    echo "e2e: FAILED: $bin is not built"
    exit 1
  fi
done

work=$(mktemp -d)
pids=()  # every process started here and not yet stopped
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

run=setup
label="e2e[$run]"
# shellcheck source=scripts/e2e-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e-lib.sh"

# Prints the outer box of window $1: that of its ancestor right under the
# root window (the window manager's frame; the window itself when there is
# none).
outer_box() {
  local win=$1 parent
  while parent=$(xwininfo -tree -id "$win" | awk '/Parent window id:/ { print $4 }') &&
    [ -n "$parent" ] && [ "$parent" != "$root" ]; do
    win=$parent
  done
  box_of "$win"
}

# Prints the frame extents "left right top bottom" the window manager
# published on window $1; nothing when there are none.
frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/^_NET_FRAME_EXTENTS(CARDINAL) = //p' | tr -d ','
}

# Waits up to $2 seconds until the outer box of window $1 is "$3"; fails
# with $4 and the box last seen otherwise.
wait_for_box() {
  local win=$1 seconds=$2 want=$3 what=$4 seen=""
  for _ in $(seq $((seconds * 20))); do
    seen=$(outer_box "$win")
    [ "$seen" = "$want" ] && return 0
    sleep 0.05
  done
  fail "$what: the outer box is $seen, expected $want"
}

# Checks that the outer box of window $1 is "$2" and, under a window manager,
# that it is the client area plus the published frame extents.
check_box() {
  local win=$1 want=$2 what=$3 ext client cx cy cw ch l r t b x y w h
  wait_for_box "$win" 10 "$want" "$what"
  client=$(box_of "$win")
  read -r cx cy cw ch <<<"$client"
  ext=$(frame_extents "$win")
  if [ "$run" = bare ]; then
    [ -z "$ext" ] || fail "$what: frame extents $ext without a window manager"
    [ "$client" = "$want" ] || fail "$what: client area $client, expected $want"
    echo "e2e[$run]: $what: client area = outer box $cx,$cy ${cw}x$ch"
    return
  fi
  [ -n "$ext" ] || fail "$what: the window manager published no frame extents"
  read -r l r t b <<<"$ext"
  [ "$((t > 0))" = 1 ] || fail "$what: no caption in the frame extents $ext"
  local framed="$((cx - l)) $((cy - t)) $((cw + l + r)) $((ch + t + b))"
  [ "$framed" = "$want" ] ||
    fail "$what: client area $client with frame extents $ext makes $framed, expected $want"
  read -r x y w h <<<"$want"
  echo "e2e[$run]: $what: outer box $x,$y ${w}x$h (client area $cx,$cy ${cw}x$ch, frame extents $ext)"
}

# Drags window $1 by its caption with the pointer by $2,$3 pixels: presses
# the left button on the caption, moves the pointer, waits until the window
# has followed it, then releases the button.
drag_caption() {
  local win=$1 dx=$2 dy=$3 x y w h l r t b px py
  read -r x y w h <<<"$(outer_box "$win")"
  read -r l r t b <<<"$(frame_extents "$win")"
  px=$((x + w / 4)) py=$((y + t / 2))  # on the caption, left of its buttons
  xdotool mousemove "$px" "$py"
  xdotool mousedown 1
  xdotool mousemove "$((px + dx / 4))" "$((py + dy / 4))"
  xdotool mousemove "$((px + dx))" "$((py + dy))"
  wait_for_box "$win" 10 "$((x + dx)) $((y + dy)) $w $h" "dragging by $dx,$dy"
  xdotool mouseup 1
}

one_run() {
  run=$1
  label="e2e[$run]"
  local xvfb wm="" app_pid wid status here
  : >"$work/app.log"
  : >"$work/app-stderr.log"
  # Xvfb picks a free display itself and writes its number to fd 3. With
  # -noreset it does not start afresh (refusing connections for a moment)
  # each time its last client leaves, as the short-lived xwininfo does.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')

  if [ "$run" = openbox ]; then
    # The stock configuration: an empty personal configuration folder.
    mkdir -p "$work/openbox-home"
    XDG_CONFIG_HOME="$work/openbox-home" XDG_CACHE_HOME="$work/openbox-home" \
      XDG_DATA_HOME="$work/openbox-home" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    pids+=("$wm")
    for _ in $(seq 200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$wm" 2>/dev/null || fail "openbox ended at start"
      sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"
  fi

  # Driven by xdotool only: no commands on stdin.
  QT_QPA_PLATFORM=xcb PELLORA_DEBUG=1 PELLORA_LOOKUP_HOST="127.0.0.1:$port" \
    "$app" </dev/null >"$work/app.log" 2>"$work/app-stderr.log" &
  app_pid=$!
  pids+=("$app_pid")
  wait_for_line "$work/app.log" 15 '^shown ' >/dev/null || fail "the window did not appear"
  wid=$(xdotool search --sync --limit 1 --name '^Pellorav1\.0  $')
  [ -n "$wid" ] || fail "the window was not found by its caption"

  here="$centre_x $centre_y $outer_w $outer_h"
  check_box "$wid" "$here" "opened"
  if [ "$run" = openbox ]; then
    local drag dx dy x y
    for drag in "120 80" "-250 -150"; do
      read -r dx dy <<<"$drag"
      read -r x y _ _ <<<"$here"
      drag_caption "$wid" "$dx" "$dy"
      here="$((x + dx)) $((y + dy)) $outer_w $outer_h"
      check_box "$wid" "$here" "dropped after a drag by $dx,$dy"
    done
  fi

  xdotool windowfocus --sync "$wid"
  # Client coordinates from the window's layout: number box at 80,27
  # 192x24, button at 294,26 64x24.
  xdotool mousemove --window "$wid" 150 39 click 1
  xdotool type --delay 20 13800138000
  xdotool mousemove --window "$wid" 326 38 click 1

  line=$(wait_for_line "$work/app.log" 10 '^log .*名字：') || fail "no result in the log box"
  expected='log 手机号：13800138000\n名字：张三\n余额：58.20\n积分：1200\n当前消费：36.50\n温馨提示：以上数据来自于互联网，请勿用作非法用途。'
  [ "$line" = "$expected" ] || fail "unexpected log box text: $line"
  echo "e2e[$run]: the log box shows:"
  printf '%b\n' "${line#log }" | sed 's/^/  /'

  # The lookup took seconds of the program's own event handling: a window
  # that moves back by itself has done so by now.
  check_box "$wid" "$here" "after the lookup"

  if command -v import >/dev/null 2>&1; then
    import -window root "$build/e2e-screenshot-$run.png"
  elif command -v xwd >/dev/null 2>&1; then
    xwd -root -silent >"$build/e2e-screenshot-$run.xwd"
  fi
  ls "$build"/e2e-screenshot-"$run".* >/dev/null 2>&1 && echo "e2e[$run]: screenshot saved in $build"

  xdotool windowfocus --sync "$wid"
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "Esc did not close the window"; fi
  status=0
  wait "$app_pid" || status=$?
  forget "$app_pid"
  [ "$status" -eq 0 ] || fail "the program ended with status $status"

  [ -z "$wm" ] || stop "$wm"
  stop "$xvfb"
  echo "e2e[$run]: passed"
}

"$demo" --port 0 --port-file "$work/demo.port" >"$work/demo.log" 2>&1 &
pids+=($!)
port=$(wait_for_line "$work/demo.port" 10 '^[0-9][0-9]*$') || fail "demo service did not start"

skipped=""
for r in "${runs[@]}"; do
  case "$r" in
    bare) one_run bare ;;
    openbox)
      if command -v openbox >/dev/null 2>&1; then
        one_run openbox
      else
        skipped="openbox is not installed (scripts/setup.sh installs it)"
      fi
      ;;
    *) fail "unknown run $r (bare or openbox)" ;;
  esac
done
if [ -n "$skipped" ]; then
  echo "e2e: skipped in part: $skipped"
  exit 77
fi
echo "e2e: passed"
