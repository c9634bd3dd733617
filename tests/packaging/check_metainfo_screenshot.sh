#!/usr/bin/env bash
# Checks the AppStream metadata as written when the project names a web
# address for its screenshot (the CMake variable PELLORA_SCREENSHOT_URL):
# appstreamcli accepts it offline, it carries the screenshot at that address,
# and the size it states is docs/screenshot.png's real size.
# Usage: check_metainfo_screenshot.sh METAINFO URL SCREENSHOT_PNG
# Exit status: 0 passed, 1 failed.
set -uo pipefail

metainfo=$1 url=$2 png=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! command -v appstreamcli >/dev/null 2>&1; then
  fail "appstreamcli is not installed (scripts/setup.sh installs the package appstream)"
elif out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
  echo "ok: appstreamcli validate accepts the metadata with a screenshot"
else
  fail "appstreamcli validate: $out"
fi

grep -q "<screenshot type=\"default\">" "$metainfo" || fail "no default screenshot"
image=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' \
        "$metainfo")
read -r width height address <<<"$image"
[ "$address" = "$url" ] || fail "the screenshot's address is '$address', not '$url'"
png_size() {
  od -An -tu1 -j"$1" -N4 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'
}
[ "${width:-} ${height:-}" = "$(png_size 16) $(png_size 20)" ] ||
  fail "the metadata gives the screenshot as ${width:-?}x${height:-?}," \
       "$(basename "$png") is $(png_size 16)x$(png_size 20)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
