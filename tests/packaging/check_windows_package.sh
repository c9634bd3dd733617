#!/usr/bin/env bash
# The Windows installer and ZIP as a user gets them: made by cpack, the
# installer run silently under wine into a wine prefix of the check's own,
# the installed files, Start-menu entries and demo service checked, then the
# uninstaller run and the removal checked. The installer shows Pellora's
# licence, and both packages carry it and the third-party notices beside the
# programs, with Windows line ends.
# Usage: check_windows_package.sh <build dir> <scratch dir> <cpack command>
# Exit status: 0 passed, 1 failed, 77 skipped (wine or makensis missing).
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mkdir -p "$2" && cd "$2" && pwd)
cpack=$3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
# Each notice as installed, and the file it comes from.
notices=("LICENSE.txt $source/LICENSE"
  "THIRD-PARTY-NOTICES.txt $source/packaging/notices/THIRD-PARTY-NOTICES.txt"
  "Apache-2.0.txt $source/packaging/notices/Apache-2.0.txt")
# Fails unless file $1 is file $2 with CR LF line ends.
check_notice() {
  [ -f "$1" ] || fail "no $(basename "$1")"
  sed 's/$/\r/' "$2" | cmp -s - "$1" || fail "$1 is not $2 with Windows line ends"
}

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
  share/pellora/demo-accounts.tsv LICENSE.txt THIRD-PARTY-NOTICES.txt Apache-2.0.txt; do
  grep -qx "pellora-$version-portable/$file" <<<"$listed" || fail "the ZIP lacks $file"
done
rm -rf "$scratch/unzipped"
unzip -q "$zip" -d "$scratch/unzipped" || fail "unzip failed"
for notice in "${notices[@]}"; do
  read -r name from <<<"$notice"
  check_notice "$scratch/unzipped/pellora-$version-portable/$name" "$from"
done
echo "check_windows_package: the ZIP holds the programs, the accounts, the licence and the notices"

# The installer's licence page shows Pellora's licence.
nsi=$(find "$scratch/packages/_CPack_Packages" -name project.nsi | head -n1)
[ -n "$nsi" ] || fail "no NSIS script under $scratch/packages/_CPack_Packages"
page=$(grep -m1 'MUI_PAGE_LICENSE' "$nsi") || fail "the installer has no licence page"
shown=$(sed -n 's/.*MUI_PAGE_LICENSE "\(.*\)".*/\1/p' <<<"$page")
check_notice "$shown" "$source/LICENSE"
echo "check_windows_package: the installer shows Pellora's licence"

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
for notice in "${notices[@]}"; do
  read -r name from <<<"$notice"
  check_notice "$drive/PelloraTest/$name" "$from"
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
[ ! -e "$drive/PelloraTest/LICENSE.txt" ] || fail "the uninstaller left LICENSE.txt"
menu=$(find "$drive" -path '*Start Menu/Programs/Pellora/*' -name '*.lnk' 2>/dev/null)
[ -z "$menu" ] || fail "the uninstaller left Start-menu entries: $menu"
echo "check_windows_package: the uninstaller removes the programs and the entries"
echo "check_windows_package: passed"
