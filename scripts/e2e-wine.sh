#!/usr/bin/env bash
# End-to-end check of the Windows program under wine, on a real X server
# (Xvfb, 1024x768), against the Windows build of the demo lookup service
# (also under wine, on a free loopback port). In a wine prefix of its own
# (<build>/e2e-wineprefix, made on first use, code page 936 through the
# locale zh_CN.UTF-8), where wine draws the windows' frames itself as Windows
# does, so the X window of the program is its whole outer box. The window is
# also read from outside, as a screen reader or test tool reads it: the
# window probe (tests/app/window_probe.cpp) sends WM_GETTEXT to each control
# and reads its rectangle. It:
#   - checks the window's outer box, frame and caption included: 398x325,
#     centred on the screen, as the program reports it (GetWindowRect) and as
#     the X server has it;
#   - clicks 查询 with the number box empty and finds the message box "信息：",
#     dismisses it with Enter and checks that no lookup started;
#   - Enter in the number box does nothing; in the log box it breaks the line;
#   - types a listed number with xdotool, clicks 查询 and reads the six lines
#     back from the log box (through the program's PELLORA_DEBUG output), then
#     saves a screenshot as <build>/e2e-wine-screenshot.png;
#   - an unknown number gives the not-found text; a 10,000-character number
#     (typed through the debug commands) reaches the service whole and finds
#     the account the check lists under it;
#   - Esc ends the program with status 0;
#   - the demo launcher (pellora-demo.exe) starts a demo service of its own
#     and the program pointed at it (six lines read back) and stops the
#     service when the program's window closes;
#   - a second program, pointed at a service that holds its replies back,
#     closed with Esc while five lookups are in flight, ends at once with
#     status 0; and so do ten more, closed with twenty lookups in flight each;
#   - on other systems, only what differs there: under the ANSI code pages
#     1252 (en_US.UTF-8), 950 (zh_TW.UTF-8) and 932 (ja_JP.UTF-8), and at 144 dpi (150 %, in a
#     prefix of its own, <build>/e2e-wineprefix-144, whose LogPixels is 144),
#     the texts read back through WM_GETTEXT are the program's (the message
#     box's title and text among them), a lookup's six lines read back the
#     same, and the geometry is the table scaled to the DPI; under 1252 the
#     demo launcher also runs from a folder named "张三", which that code
#     page cannot spell, and its service reads the accounts there; at 144 dpi
#     a screenshot is saved as <build>/e2e-wine-screenshot-144.png.
# Usage: e2e-wine.sh [build folder, default build/windows]
# Exit status: 0 passed, 1 failed, 77 skipped (wine, Xvfb, xdotool, xwininfo,
# ImageMagick or pgrep missing, or one of the locales zh_CN.UTF-8,
# en_US.UTF-8, zh_TW.UTF-8, ja_JP.UTF-8 missing).
set -euo pipefail
build=$(cd "${1:-build/windows}" && pwd)
app="$build/bin/pellora.exe"
demo="$build/bin/pellora-demo-service.exe"
probe="$build/tests/app/app_window_probe.exe"

readonly screen_w=1024 screen_h=768 outer_w=398 outer_h=325
readonly centre_x=$(((screen_w - outer_w) / 2)) centre_y=$(((screen_h - outer_h) / 2))

for tool in wine wineboot wineserver winepath Xvfb xdotool xwininfo import convert pgrep; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e-wine: skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
for wanted in zh_CN en_US zh_TW ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted"'\.utf-\{0,1\}8'; then
    echo "e2e-wine: skipped: the locale $wanted.UTF-8 is missing (scripts/setup.sh generates it)"
    exit 77
  fi
done
for bin in "$app" "$demo" "$probe"; do
  if [ ! -f "$bin" ]; then
    echo "e2e-wine: FAILED: $bin is not built"
    exit 1
  fi
done

main_prefix="$build/e2e-wineprefix" prefix_144="$build/e2e-wineprefix-144"
export WINEPREFIX=$main_prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_CN.UTF-8

work=$(mktemp -d)
pids=()  # every process started here and not yet stopped
cleanup() {
  # These prefixes' servers only, and every program still running in them;
  # then the rest (Xvfb), once nothing draws on it any more.
  local prefix
  for prefix in "$main_prefix" "$prefix_144"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

label=e2e-wine
# shellcheck source=scripts/e2e-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e-lib.sh"

lines_of() { wc -l <"$1"; }

# Waits up to $1 seconds for a window named exactly $2 (a regular
# expression); prints its id.
wait_for_window() {
  local seconds=$1 name=$2 id
  for _ in $(seq $((seconds * 20))); do
    id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Waits up to $1 seconds until no visible window is named $2.
wait_for_no_window() {
  for _ in $(seq $(($1 * 20))); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  return 1
}

# The prefix $WINEPREFIX, once per build folder: wine's own window frames
# (unmanaged windows: no window manager needed, and the focus follows clicks
# as on Windows), no crash dialog, and the display's DPI ($1, default 96).
prepare_prefix() {
  local dpi=${1:-96} ready=$WINEPREFIX/.pellora-e2e-ready
  [ -f "$ready" ] && return 0
  echo "e2e-wine: making the wine prefix $WINEPREFIX (once per build)"
  wineboot -i >/dev/null 2>&1 || fail "wineboot failed for $WINEPREFIX"
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >/dev/null 2>&1 &&
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      >/dev/null 2>&1 || fail "could not set up $WINEPREFIX"
  # The DPI is read when the prefix's server starts: the next one has it.
  wineserver -k 2>/dev/null || true
  wineserver -w
  touch "$ready"
}

# Starts the demo service with the arguments given; its port in $port, read
# from the port file it writes (whole, by a rename) once it listens.
start_demo() {
  local log=$1
  shift
  local port_file="$log.port"
  rm -f "$port_file"
  wine "$demo" --port 0 --port-file "$(winepath -w "$port_file")" "$@" </dev/null >"$log" 2>&1 &
  pids+=($!)
  port=$(wait_for_line "$port_file" 30 '^[0-9][0-9]*$') || fail "demo service did not start"
}

# Starts the program pointed at 127.0.0.1:$1 with its debug output in $2 and
# its debug commands read from fd 7; its PID in $app_pid, window in $wid.
start_app() {
  local host_port=$1 log=$2
  rm -f "$work/commands"
  mkfifo "$work/commands"
  PELLORA_DEBUG=1 PELLORA_LOOKUP_HOST="127.0.0.1:$host_port" LC_ALL=${app_locale:-$LC_ALL} \
    wine "$app" <"$work/commands" >"$log" 2>"$work/app-stderr.log" &
  app_pid=$!
  pids+=("$app_pid")
  exec 7<>"$work/commands"
  wait_for_line "$log" 30 '^shown ' >/dev/null || fail "the window did not appear"
  wid=$(wait_for_window 10 '^Pellorav1\.0  $') || fail "the window was not found by its caption"
}

click_at() {  # click_at <x> <y> in the window's outer box
  xdotool mousemove --window "$wid" "$1" "$2" click 1
}
# The frame: wine's default metrics, a 3-pixel border and a 19-pixel
# caption, so client point (cx, cy) is outer point (cx + 3, cy + 22).
readonly number_box="153 62" query_button="329 61"

# `value` (in units of 96 dpi) at $dpi, rounded as the program rounds.
scaled() { echo $((($1 * dpi + 48) / 96)); }

# What the window probe should print for the window at $dpi under ANSI code
# page $acp, with number box text $1 and log box text $2 (escaped as the
# probe and the debug output escape it).
expected_probe() {
  local ow oh
  ow=$(scaled 398) oh=$(scaled 325)
  printf 'acp %s\ndpi %s\n' "$acp" "$dpi"
  printf 'window %s %s %s %s Pellorav1.0  \n' $(((screen_w - ow) / 2)) $(((screen_h - oh) / 2)) \
    "$ow" "$oh"
  printf 'label %s %s %s %s 手机号码：\n' "$(scaled 16)" "$(scaled 24)" "$(scaled 64)" "$(scaled 32)"
  printf 'number %s %s %s %s %s\n' "$(scaled 80)" "$(scaled 27)" "$(scaled 192)" "$(scaled 24)" "$1"
  printf 'button %s %s %s %s 查询\n' "$(scaled 294)" "$(scaled 26)" "$(scaled 64)" "$(scaled 24)"
  printf 'group %s %s %s %s 日志\n' "$(scaled 12)" "$(scaled 64)" "$(scaled 368)" "$(scaled 224)"
  printf 'log %s %s %s %s %s\n' "$(scaled 12)" "$(scaled 24)" "$(scaled 344)" "$(scaled 192)" "$2"
}

# Reads the open window through the probe (under the program's locale) and
# compares it with expected_probe "$1" "$2"; $3 names the moment.
check_probe() {
  local got want
  got=$(LC_ALL=${app_locale:-$LC_ALL} wine "$probe" 2>"$work/probe-stderr.log" | tr -d '\r') ||
    fail "the window probe found no window ($3)"
  want=$(expected_probe "$1" "$2")
  probe_read=$got
  [ "$got" = "$want" ] || fail "$3: the window read from outside differs:
--- read
$got
--- expected
$want"
}

clear_number_box() {
  click_at $number_box
  xdotool key End shift+Home Delete
}

prepare_prefix
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset \
  3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

# The demo accounts and one more, under a 10,000-digit number.
long_number=$(printf '9%.0s' $(seq 10000))
cp "$(dirname "$0")/../demo/accounts.tsv" "$work/accounts.tsv"
printf '%s\t长号\t1.00\t2\t3.00\n' "$long_number" >>"$work/accounts.tsv"
start_demo "$work/demo.log" --data "$(winepath -w "$work/accounts.tsv")"
fast_port=$port

# --- The window -------------------------------------------------------------
start_app "$fast_port" "$work/app.log"
shown=$(grep -m1 '^shown ' "$work/app.log")
[ "$shown" = "shown $centre_x $centre_y $outer_w $outer_h" ] ||
  fail "the program reports its outer box as '${shown#shown }', expected $centre_x $centre_y $outer_w $outer_h"
box=$(box_of "$wid")
[ "$box" = "$centre_x $centre_y $outer_w $outer_h" ] ||
  fail "the X server has the window at $box, expected $centre_x $centre_y $outer_w $outer_h"
echo "e2e-wine: outer box $centre_x,$centre_y ${outer_w}x$outer_h, centred"
acp=936 dpi=96
check_probe "" "" "code page 936, 96 dpi"
printf '%s\n' "$probe_read" | sed 's/^/  /'
echo "e2e-wine: read from outside (WM_GETTEXT), the texts and rectangles are the program's"

# --- Empty number: the message box only ---------------------------------------
before=$(lines_of "$work/app.log")
click_at $query_button
box_id=$(wait_for_window 10 '^信息：$') || fail "no message box \"信息：\" for the empty number"
xdotool windowfocus --sync "$box_id" 2>/dev/null || true
xdotool key Return
wait_for_no_window 10 '^信息：$' || fail "Enter did not dismiss the message box"
sleep 1.5  # a wait display started by mistake would have ticked by now
[ "$(lines_of "$work/app.log")" = "$before" ] || fail "the empty number changed the log box"
echo "e2e-wine: the empty number gets the message box \"信息：\" and nothing else"

# --- Enter: nothing in the number box, a line break in the log box -----------
before=$(lines_of "$work/app.log")
clear_number_box
xdotool type --delay 20 13800138000
xdotool key Return
click_at 200 200  # into the log box
xdotool type --delay 20 ab
xdotool key Return
xdotool type --delay 20 cd
wait_for_line "$work/app.log" 10 '^log ab\\ncd$' "$before" >/dev/null ||
  fail "Enter in the log box did not break the line"
if tail -n +"$((before + 1))" "$work/app.log" | grep -q -e '^log 正在' -e '^log $'; then
  fail "Enter in the number box started a lookup"
fi
xdotool search --onlyvisible --name '^信息：$' >/dev/null 2>&1 && fail "Enter in the number box showed a box"
echo "e2e-wine: Enter does nothing in the number box and breaks the line in the log box"

# --- A listed number: the six lines -------------------------------------------
before=$(lines_of "$work/app.log")
click_at $query_button
line=$(wait_for_line "$work/app.log" 15 '^log 手机号' "$before") || fail "no result in the log box"
expected='log 手机号：13800138000\n名字：张三\n余额：58.20\n积分：1200\n当前消费：36.50\n温馨提示：以上数据来自于互联网，请勿用作非法用途。'
[ "$line" = "$expected" ] || fail "unexpected log box text: $line"
echo "e2e-wine: the log box shows:"
printf '%b\n' "${line#log }" | sed 's/^/  /'
grep -q '^log 正在为您获取数据，已等待2秒，如果长时间未查询出来，请重新查询~$' "$work/app.log" ||
  fail "no wait message before the result"
shot="$build/e2e-wine-screenshot.png"
import -window "$wid" "$shot" || fail "no screenshot"
echo "e2e-wine: screenshot saved as $shot"

# The look, from the screenshot (outer coordinates; client point (cx, cy) is
# (cx + 3, cy + 22)): the window's background is the button face, and so is
# the inside of both edit boxes, right behind a plain one-pixel line; the log
# box's text is pure red.
pixel() { convert "$shot" -format "%[pixel:p{$1,$2}]" info:; }
face=$(pixel 11 30)
for place in "83 49 84 50 number box" "27 110 28 111 log box"; do
  read -r lx ly ix iy what <<<"$place"
  [ "$(pixel "$lx" "$ly")" != "$face" ] || fail "the $what has no border line"
  [ "$(pixel "$ix" "$iy")" = "$face" ] || fail "the $what is not the button face ($face) inside"
  [ "$(pixel "$((ix + 1))" "$((iy + 1))")" = "$face" ] || fail "the $what's border is wider than a pixel"
done
red=$(convert "$shot" -crop 342x190+28+111 +repage txt:- | grep -ci '#FF0000' || true)
[ "$red" -gt 0 ] || fail "no pure red text in the log box"
echo "e2e-wine: button-face background ($face), one-pixel edit box lines, red text in the log box"

# --- An unknown number, and a 10,000-character one ----------------------------
not_found='log 您输入的号码不能查询！\n请换个号码查询！只支持部分移动号码~'
before=$(lines_of "$work/app.log")
clear_number_box
xdotool type --delay 20 10000000000
click_at $query_button
line=$(wait_for_line "$work/app.log" 15 '^log 您输入' "$before") || fail "no answer for an unknown number"
[ "$line" = "$not_found" ] || fail "unexpected text for an unknown number: $line"
echo "e2e-wine: an unknown number gives the not-found text"

# The whole number reaches the service in one well-formed request: it finds
# the account listed under it.
before=$(lines_of "$work/app.log")
printf 'type %s\nclick\n' "$long_number" >&7
line=$(wait_for_line "$work/app.log" 70 '^log 手机号' "$before") ||
  fail "no answer for a 10,000-character number"
[ "$line" = "log 手机号：$long_number\n名字：长号\n余额：1.00\n积分：2\n当前消费：3.00\n温馨提示：以上数据来自于互联网，请勿用作非法用途。" ] ||
  fail "unexpected text for a 10,000-character number: ${line:0:200}..."
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after a 10,000-character number"
echo "e2e-wine: a 10,000-character number makes one request that finds its account; the window goes on"

# --- Esc ends the program with status 0 ---------------------------------------
click_at 200 200  # into the log box: Esc closes from any control
xdotool key Escape
wait_for_end "$app_pid" 10 || fail "Esc did not close the window"
[ "$ended_status" -eq 0 ] || fail "the program ended with status $ended_status"
exec 7>&-
echo "e2e-wine: Esc ends the program with status 0"

# --- The demo launcher ------------------------------------------------------------
# pellora-demo.exe starts its own demo service on a free port and the program
# pointed at it, hands its standard handles on to the program, and stops the
# service when the program ends.
services_here() {  # demo services running in this wine prefix
  local pid count=0
  for pid in $(pgrep -f 'pellora-demo-service' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      count=$((count + 1))
  done
  echo "$count"
}
services_before=$(services_here)
rm -f "$work/commands"
mkfifo "$work/commands"
PELLORA_DEBUG=1 wine "$build/bin/pellora-demo.exe" <"$work/commands" >"$work/launcher.log" \
  2>"$work/launcher-stderr.log" &
launcher_pid=$!
pids+=("$launcher_pid")
exec 7<>"$work/commands"
wait_for_line "$work/launcher.log" 30 '^shown ' >/dev/null || fail "the launcher opened no window"
[ "$(services_here)" -gt "$services_before" ] || fail "the launcher started no demo service"
printf 'type 13800138000\nclick\n' >&7
line=$(wait_for_line "$work/launcher.log" 15 '^log 手机号') || fail "no result through the launcher"
[ "$line" = "$expected" ] || fail "unexpected log box text through the launcher: $line"
printf 'close\n' >&7
wait_for_end "$launcher_pid" 15 || fail "the launcher did not end with the window"
[ "$ended_status" -eq 0 ] || fail "the launcher ended with status $ended_status"
exec 7>&-
for _ in $(seq 200); do [ "$(services_here)" -eq "$services_before" ] && break; sleep 0.05; done
[ "$(services_here)" -eq "$services_before" ] || fail "the launcher left its demo service running"
echo "e2e-wine: the demo launcher starts the service and the program, and stops the service after it"

# --- Closing with lookups in flight -------------------------------------------
start_demo "$work/slow-demo.log" --delay-ms 60000
start_app "$port" "$work/app2.log"
clear_number_box
xdotool type --delay 20 13800138000
for _ in 1 2 3 4 5; do click_at $query_button; done
wait_for_line "$work/app2.log" 10 '^log 正在为您获取数据' >/dev/null ||
  fail "the wait display did not start"
xdotool key Escape
wait_for_end "$app_pid" 5 || fail "the program did not end at once with lookups in flight"
[ "$ended_status" -eq 0 ] || fail "with lookups in flight the program ended with status $ended_status"
exec 7>&-
echo "e2e-wine: closed with five lookups in flight, the program ends at once with status 0"

# Ten more closes, each with twenty lookups in flight, through the debug
# commands: every one ends the program at once with status 0.
for round in $(seq 10); do
  start_app "$port" "$work/app-round.log"
  printf 'type 13800138000\n' >&7
  for _ in $(seq 20); do printf 'click\n' >&7; done
  wait_for_line "$work/app-round.log" 10 '^log $' >/dev/null || fail "round $round: no lookup started"
  printf 'esc\n' >&7
  wait_for_end "$app_pid" 5 || fail "round $round: the program did not end at once"
  [ "$ended_status" -eq 0 ] || fail "round $round: the program ended with status $ended_status"
  exec 7>&-
done
echo "e2e-wine: ten more closes with twenty lookups in flight each end at once with status 0"

# --- Other code pages, another scale -----------------------------------------
# Only what differs there: the window's texts and geometry read from outside,
# and one lookup's six lines read back the same, with the debug commands.
# $1: locale, $2: its ANSI code page, $3: the DPI of the prefix in use.
check_other_system() {
  local log="$work/app-$2-$3.log"
  app_locale=$1 acp=$2 dpi=$3
  start_app "$fast_port" "$log"
  local ow oh
  ow=$(scaled 398) oh=$(scaled 325)
  box=$(box_of "$wid")
  [ "$box" = "$(((screen_w - ow) / 2)) $(((screen_h - oh) / 2)) $ow $oh" ] ||
    fail "$1 at $3 dpi: the X server has the window at $box"
  check_probe "" "" "$1 at $3 dpi"
  # The message box for the empty number, read (and dismissed) from outside.
  printf 'click\n' >&7
  wait_for_window 10 '^信息：$' >/dev/null || fail "$1 at $3 dpi: no message box \"信息：\""
  box=$(LC_ALL=$app_locale wine "$probe" --box 2>>"$work/probe-stderr.log" | tr -d '\r') ||
    fail "$1 at $3 dpi: the probe did not find the message box"
  [ "$box" = "box 信息： 你怕是个傻子，什么都不输入，查什么呢？空气？" ] ||
    fail "$1 at $3 dpi: the message box reads '$box'"
  wait_for_no_window 10 '^信息：$' || fail "$1 at $3 dpi: the message box stayed open"
  before=$(lines_of "$log")
  printf 'type 13800138000\nclick\n' >&7
  line=$(wait_for_line "$log" 15 '^log 手机号' "$before") || fail "$1 at $3 dpi: no result"
  [ "$line" = "$expected" ] || fail "$1 at $3 dpi: unexpected log box text: $line"
  check_probe 13800138000 "${expected#log }" "$1 at $3 dpi, after a lookup"
  echo "e2e-wine: $1 at $3 dpi, read from outside after a lookup:"
  printf '%s\n' "$probe_read" | sed 's/^/  /'
}

close_app() {
  printf 'close\n' >&7
  wait_for_end "$app_pid" 10 || fail "the program did not end on close"
  [ "$ended_status" -eq 0 ] || fail "the program ended with status $ended_status"
  exec 7>&-
}

check_other_system en_US.UTF-8 1252 96
# A debug command types characters that 1252 cannot spell: the number box
# holds them as typed.
printf 'type 张三１３８\n' >&7
for _ in $(seq 100); do
  number=$(LC_ALL=en_US.UTF-8 wine "$probe" 2>>"$work/probe-stderr.log" | tr -d '\r' |
    grep '^number ' || true)
  [ "${number#number * * * * }" = "张三１３８" ] && break
  sleep 0.05
done
[ "${number#number * * * * }" = "张三１３８" ] || fail "code page 1252: typed 张三１３８, read '$number'"
close_app
echo "e2e-wine: code page 1252: \"张三１３８\" typed through the debug commands reads back whole"
echo "e2e-wine: code page 1252: texts (the message box's too), geometry and a lookup's six lines" \
  "read back as the program's"

# The demo launcher in a folder that code page 1252 cannot spell, with
# accounts of its own there, one of them found nowhere else.
far="$WINEPREFIX/drive_c/users/张三"
rm -rf "$far"
mkdir -p "$far/bin" "$far/share/pellora"
cp "$build/bin/pellora.exe" "$build/bin/pellora-demo.exe" "$demo" "$far/bin/"
cp "$(dirname "$0")/../demo/accounts.tsv" "$far/share/pellora/demo-accounts.tsv"
printf '13700000000\t王五\t1.00\t2\t3.00\n' >>"$far/share/pellora/demo-accounts.tsv"
rm -f "$work/commands"
mkfifo "$work/commands"
PELLORA_DEBUG=1 LC_ALL=en_US.UTF-8 wine "$far/bin/pellora-demo.exe" <"$work/commands" \
  >"$work/far-launcher.log" 2>"$work/far-launcher-stderr.log" &
app_pid=$!
pids+=("$app_pid")
exec 7<>"$work/commands"
wait_for_line "$work/far-launcher.log" 30 '^shown ' >/dev/null ||
  fail "the launcher in C:\\users\\张三 opened no window under code page 1252"
printf 'type 13700000000\nclick\n' >&7
line=$(wait_for_line "$work/far-launcher.log" 15 '^log 手机号') ||
  fail "no result through the launcher in C:\\users\\张三"
[ "$line" = 'log 手机号：13700000000\n名字：王五\n余额：1.00\n积分：2\n当前消费：3.00\n温馨提示：以上数据来自于互联网，请勿用作非法用途。' ] ||
  fail "unexpected text through the launcher in C:\\users\\张三: $line"
close_app
rm -rf "$far"
echo "e2e-wine: code page 1252: the launcher in C:\\users\\张三 starts the service, which reads its accounts there, and the program"

check_other_system zh_TW.UTF-8 950 96
close_app
echo "e2e-wine: code page 950: texts (the message box's too), geometry and a lookup's six lines" \
  "read back as the program's"

check_other_system ja_JP.UTF-8 932 96
close_app
echo "e2e-wine: code page 932: texts (the message box's too), geometry and a lookup's six lines" \
  "read back as the program's"

export WINEPREFIX=$prefix_144
prepare_prefix 144
check_other_system zh_CN.UTF-8 936 144
import -window "$wid" "$build/e2e-wine-screenshot-144.png" || fail "no screenshot at 144 dpi"
close_app
app_locale=
export WINEPREFIX=$main_prefix
echo "e2e-wine: 144 dpi: the window is 597x488, every control and the font at 150 %;" \
  "screenshot saved as $build/e2e-wine-screenshot-144.png"

echo "e2e-wine: passed"
