#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, 1024x768), which it stops
# by PID afterwards. Exit status: the command's, or 77 when Xvfb is missing.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run_with_xvfb: skipped: Xvfb is not installed (scripts/setup.sh installs it)"
  exit 77
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
  echo "run_with_xvfb: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
DISPLAY=":$(head -n1 "$work/display")" "$@"
