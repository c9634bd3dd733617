#!/usr/bin/env bash
# The Windows installer and ZIP as a user gets them: made by cpack, the
# installer run silently under wine into a wine prefix of the check's own,
# the installed files, Start-menu entries and demo service checked, then the
# uninstaller run and the removal checked.
# Usage: check_windows_package.sh <build dir> <scratch dir> <cpack command>
# Exit status: 0 passed, 1 failed, 77 skipped (wine or makensis missing).
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mkdir -p "$2" && cd "$2" && pwd)
cpack=$3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

for tool in wine wineboot wineserver winepath makensis unzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check_windows_package: skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

export WINEPREFIX="$scratch/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_CN.UTF-8
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "check_windows_package: FAILED: $*"
  exit 1
}

rm -rf "$scratch/packages"
mkdir -p "$scratch/packages"
(cd "$scratch/packages" && "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" \
  >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
setup="$scratch/packages/pellora-$version-setup.exe"
zip="$scratch/packages/pellora-$version-portable.zip"
[ -f "$setup" ] || fail "no installer $setup"
[ -f "$zip" ] || fail "no ZIP $zip"

listed=$(unzip -Z1 "$zip")
for file in bin/pellora.exe bin/pellora-demo.exe bin/pellora-demo-service.exe \
  share/pellora/demo-accounts.tsv; do
  grep -qx "pellora-$version-portable/$file" <<<"$listed" || fail "the ZIP lacks $file"
done
echo "check_windows_package: the ZIP holds the programs and the accounts"

# A fresh prefix: no earlier install in its registry.
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
drive=$WINEPREFIX/drive_c
# NSIS wants /D= last and unquoted.
wine "$setup" /S '/D=C:\PelloraTest' >/dev/null 2>&1 || fail "the installer failed"
wineserver -w
for file in bin/pellora.exe bin/pellora-demo.exe bin/pellora-demo-service.exe \
  share/pellora/demo-accounts.tsv Uninstall.exe; do
  [ -f "$drive/PelloraTest/$file" ] || fail "the installer did not install $file"
done
menu=$(find "$drive" -path '*Start Menu/Programs/Pellora/*' -name '*.lnk' 2>/dev/null | sort)
for entry in "Pellora.lnk" "Pellora (demo lookup service).lnk"; do
  grep -q "/$entry\$" <<<"$menu" || fail "no Start-menu entry $entry (found: $menu)"
done
echo "check_windows_package: installed into C:\\PelloraTest with the Start-menu entries"

# The installed service finds the installed accounts by itself.
log="$scratch/service.log"
port_file="$scratch/service.port"
wine "$drive/PelloraTest/bin/pellora-demo-service.exe" --port 0 \
  --port-file "$(winepath -w "$port_file")" </dev/null >"$log" 2>&1 &
pids+=($!)
# The port file is written (whole, by a rename) after the line below.
for _ in $(seq 300); do [ -s "$port_file" ] && break; sleep 0.1; done
grep -q 'listening on 127.0.0.1:[0-9]* with 6 accounts' "$log" ||
  fail "the installed demo service did not start with its accounts: $(cat "$log")"
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=()
echo "check_windows_package: the installed demo service reads the installed accounts"

wine "$drive/PelloraTest/Uninstall.exe" /S '_?=C:\PelloraTest' >/dev/null 2>&1 ||
  fail "the uninstaller failed"
wineserver -w
[ ! -e "$drive/PelloraTest/bin/pellora.exe" ] || fail "the uninstaller left bin/pellora.exe"
menu=$(find "$drive" -path '*Start Menu/Programs/Pellora/*' -name '*.lnk' 2>/dev/null)
[ -z "$menu" ] || fail "the uninstaller left Start-menu entries: $menu"
echo "check_windows_package: the uninstaller removes the programs and the entries"
echo "check_windows_package: passed"
