# Helpers of the end-to-end checks (e2e.sh, e2e-wine.sh); sourced, not run.
# The sourcing script sets `label` (what its messages start with), `work` (a
# folder whose *.log files a failure prints) and `pids` (every process it
# started and has not yet stopped).

# Takes PID $1 off the list of processes to stop.
forget() {
  local kept=() p
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
  pids=("${kept[@]}")
}

# Stops one process started here, by its PID, and waits for it.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  forget "$1"
}

# Reports the failure with every log and ends the check.
fail() {
  echo "$label: FAILED: $*"
  for f in "$work"/*.log; do echo "--- $(basename "$f")"; cat "$f"; done
  exit 1
}

# Waits up to $2 seconds for a line matching $3 in file $1 after its first $4
# lines (0 unless given); prints it.
wait_for_line() {
  local file=$1 seconds=$2 pattern=$3 skip=${4:-0} line
  for _ in $(seq $((seconds * 20))); do
    line=$(tail -n +"$((skip + 1))" "$file" 2>/dev/null | grep -m1 -e "$pattern" || true)
    if [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; its status in $ended_status.
wait_for_end() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && return 1
  ended_status=0
  wait "$pid" || ended_status=$?
  forget "$pid"
}

# Prints "x y width height" of X window $1 as the X server has it, border
# included.
box_of() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $4 }  /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 }  /Height:/ { h = $2 }  /Border width:/ { b = $3 }
    END { print x - b, y - b, w + 2 * b, h + 2 * b }'
}
