#!/usr/bin/env bash
# Runs a Windows program under wine, unattended, in a wine prefix of the build
# the program belongs to (<build dir>/wineprefix, made on first use), with
# code page 936 as the ANSI code page (the locale zh_CN.UTF-8).
#
#   wine-run.sh <program.exe> [arguments...]   runs it; its exit status is ours
#   wine-run.sh --test <program.exe> [args...]  runs a test program the same
#                                               way, once more if wine ended
#                                               it before it printed anything
#   wine-run.sh --prepare <build dir>           only makes the prefix
#   wine-run.sh --stop <build dir>              ends the prefix's wineserver and
#                                               every program still running in it
#
# The build dir is the nearest folder at or above the program that holds a
# CMakeCache.txt. PELLORA_WINE_LOCALE sets another locale, and with it another
# ANSI code page (en_US.UTF-8: 1252, zh_TW.UTF-8: 950, ja_JP.UTF-8: 932);
# PELLORA_WINEPREFIX names another prefix instead;
# PELLORA_WINESERVER_LINGER the seconds the prefix's wineserver stays after
# its last program (15).
set -euo pipefail

die() {
  echo "wine-run.sh: $*" >&2
  exit 125
}

build_dir_of() {  # build_dir_of <folder>
  local dir
  dir=$(cd "$1" && pwd) || return 1
  while :; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      echo "$dir"
      return 0
    fi
    [ "$dir" = / ] && return 1
    dir=$(dirname "$dir")
  done
}

use_prefix() {  # use_prefix <folder inside the build>
  local build
  if [ -n "${PELLORA_WINEPREFIX:-}" ]; then
    WINEPREFIX=$PELLORA_WINEPREFIX
  else
    build=$(build_dir_of "$1") || die "no CMake build folder at or above $1"
    WINEPREFIX=$build/wineprefix
  fi
  export WINEPREFIX WINEARCH=win64
  # No prompts to install Mono or Gecko, no menu entries or file
  # associations written into the user's desktop, no debug chatter on stderr.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
  # What wine still writes for the desktop stays inside the prefix.
  export XDG_DATA_HOME=$WINEPREFIX/xdg/data XDG_CONFIG_HOME=$WINEPREFIX/xdg/config
  export LC_ALL=${PELLORA_WINE_LOCALE:-zh_CN.UTF-8}
  local wanted=${LC_ALL%%.*}
  if ! locale -a 2>/dev/null | grep -qix "$wanted"'\.utf-\{0,1\}8'; then
    die "the locale $LC_ALL is missing (scripts/setup.sh generates it)"
  fi
}

# Makes the prefix once; concurrent callers wait for the first one. The
# marker file is written last, so an interrupted set-up is redone. Wine's
# processes that outlive the set-up must not inherit the lock (fd 9).
prepare_prefix() {
  local ready=$WINEPREFIX/.pellora-ready
  [ -f "$ready" ] && return 0
  command -v wine >/dev/null || die "wine is not installed (scripts/setup.sh installs it)"
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    echo "wine-run.sh: making the wine prefix $WINEPREFIX (once per build)" >&2
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || die "wineboot failed for $WINEPREFIX"
    # A crashing program prints its backtrace and ends instead of waiting
    # for someone to close a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 9>&- || die "could not switch off wine's crash dialog"
    touch "$ready"
  fi
  exec 9>&-
}

# Starting the wineserver and wine's own services costs about a second, and
# Debian's wineserver ends as soon as its last program does. One that stays
# for a while after its last program is shared by the test programs run one
# after the other; it still ends by itself. The services are started here,
# apart from any program: started by a program they would hold on to its
# stdout and stderr, and a caller reading those to the end (CTest) would wait
# until they exit. Under the lock, so that a program started at the same
# time waits for them too.
start_server() {
  exec 9>"$WINEPREFIX.lock"
  flock 9
  # Fails, quietly, when the prefix's server is already running. The server
  # and the services outlive this script: they must not inherit the lock.
  if wineserver -p"${PELLORA_WINESERVER_LINGER:-15}" 2>/dev/null 9>&-; then
    wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
  exec 9>&-
}

case ${1:-} in
  "")
    die "usage: wine-run.sh <program.exe> [arguments...] | --prepare <build> | --stop <build>"
    ;;
  --prepare)
    use_prefix "${2:?build folder}"
    prepare_prefix
    ;;
  --stop)
    use_prefix "${2:?build folder}"
    # Only this prefix's server: other prefixes have servers of their own.
    # Waiting for it to be gone lets the next run start a clean one at once
    # (a program started while the old one is still going down can hang for
    # some twenty seconds).
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    fi
    ;;
  --test)
    shift
    [ -f "${1:-}" ] || die "no such program: ${1:-}"
    for arg in "$@"; do
      [ "$arg" = --gtest_list_tests ] && exec "$0" "$@"
    done
    # A test program prints GoogleTest's first line before anything else, and
    # a crash prints wine's backtrace. Now and then, under load, wine ends a
    # program before it runs, with a failing status and not a word: that run
    # is no test result, so it is made once more. Anything else stands.
    out=$(mktemp)
    err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    status=0
    "$0" "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
      echo "wine-run.sh: $1 ended with status $status before printing anything; run again" >&2
      status=0
      "$0" "$@" >"$out" 2>"$err" || status=$?
    fi
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
  *)
    [ -f "$1" ] || die "no such program: $1"
    use_prefix "$(dirname "$1")"
    prepare_prefix
    start_server
    # The C runtime writes text-mode line ends (CR LF); CMake's parser of
    # GoogleTest's test list expects bare LF.
    for arg in "$@"; do
      if [ "$arg" = --gtest_list_tests ]; then
        set +e
        wine "$@" | tr -d '\r'
        exit "${PIPESTATUS[0]}"
      fi
    done
    exec wine "$@"
    ;;
esac
