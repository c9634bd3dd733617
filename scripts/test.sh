#!/usr/bin/env bash
# Builds and runs every check:
#   1. the formatting of every C++ file git tracks (clang-format with the
#      tree's .clang-format), then the normal build (preset "default") and
#      every test;
#   2. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#      (preset "asan", LeakSanitizer included);
#   3. the tests labelled "concurrent" under ThreadSanitizer (preset "tsan",
#      whose build preset builds only their programs, the target
#      pellora_concurrent_tests);
#   4. every libFuzzer target for FUZZ_SECONDS seconds each (default 20);
#   5. the Windows cross-build (preset "windows", mingw-w64) and its tests
#      under wine.
# It stops at the first failing check, or, with PELLORA_KEEP_GOING=1, runs
# them all and fails at the end. PELLORA_CHECKS picks a subset of
# "default asan tsan fuzz windows".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
checks=${PELLORA_CHECKS:-default asan tsan fuzz windows}
keep_going=${PELLORA_KEEP_GOING:-0}
fuzz_seconds=${FUZZ_SECONDS:-20}
# The GUI tests run on Qt's offscreen platform; no display is needed.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

started=$SECONDS
failed=()
report=()
tests_passed=0
tests_failed=0
junit=$(mktemp)
trap 'rm -f "$junit"' EXIT

# Adds the counts of CTest's JUnit report to the totals: one <testcase>
# element per test, with status="run", "fail", "notrun" or "disabled" (a test
# skipped or not run counts as neither passed nor failed). The report escapes
# "<" inside names and values, so every "<" starts an element.
count_tests() {  # count_tests <junit file>
  local counts
  counts=$(awk 'BEGIN { RS = "<"; passed = 0; failed = 0 }
    /^testcase[ \t\r\n\/>]/ {
      if (match($0, /[ \t\r\n]status="[^"]*"/)) {
        status = substr($0, RSTART, RLENGTH)
        sub(/^[ \t\r\n]status="/, "", status)
        sub(/"$/, "", status)
        if (status == "run") passed++
        else if (status == "fail") failed++
      }
    }
    END { print passed, failed }' "$1") || return
  set -- $counts
  tests_passed=$(( tests_passed + $1 ))
  tests_failed=$(( tests_failed + $2 ))
}

# Runs in a "||" context, where set -e does not apply: every step returns
# its own failure.
run_preset() {
  local preset=$1
  echo "== $preset: configure and build =="
  cmake --preset "$preset" >/dev/null || return
  cmake --build --preset "$preset" -j "$jobs" || return
  echo "== $preset: tests =="
  local status=0
  rm -f "$junit"
  ctest --preset "$preset" --output-junit "$junit" || status=$?
  # Added up over the stages. No report at all (CTest could not start) is a
  # failure of its own.
  if [ -s "$junit" ]; then
    count_tests "$junit" || { echo "test.sh: cannot read the test report $junit" >&2; status=1; }
  elif [ "$status" -eq 0 ]; then
    echo "test.sh: CTest wrote no test report" >&2
    status=1
  fi
  return "$status"
}

# Fails, naming the files, when a tracked C++ file differs from what
# clang-format makes of it; `clang-format -i <file>` mends it.
check_format() {
  echo "== format =="
  local unformatted
  unformatted=$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u) ||
    return
  if [ -n "$unformatted" ]; then
    echo "test.sh: not formatted as .clang-format says (clang-format -i mends them):" >&2
    printf '  %s\n' $unformatted >&2
    return 1
  fi
}

run_check() {
  case $1 in
    default) check_format && run_preset default ;;
    asan|tsan|windows) run_preset "$1" ;;
    fuzz) bash scripts/fuzz.sh "$fuzz_seconds" ;;
    *) echo "test.sh: unknown check '$1'" >&2; return 2 ;;
  esac
}

for check in $checks; do
  t0=$SECONDS
  status=0
  run_check "$check" || status=$?
  result=passed
  if [ "$status" -ne 0 ]; then
    result="FAILED ($status)"
    failed+=("$check")
  fi
  report+=("$(printf '%-8s %-12s %5d s' "$check" "$result" $(( SECONDS - t0 )))")
  echo "== $check: $result in $(( SECONDS - t0 )) s =="
  if [ "$status" -ne 0 ] && [ "$keep_going" != 1 ]; then break; fi
done

echo "== summary =="
printf '%s\n' "${report[@]}"
echo "total    $(( SECONDS - started )) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
  echo "tests: $tests_passed passed, $tests_failed failed"
  exit 1
fi
echo "all checks passed"
echo "tests: $tests_passed passed, $tests_failed failed"
