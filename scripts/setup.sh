#!/usr/bin/env bash
# Installs every build, test and run dependency from Debian's packages.
# Idempotent: packages already installed are skipped, and apt is not touched
# at all when nothing is missing. Runs as root without prompts (or via sudo).
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libssl-dev openssl
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool x11-utils imagemagick openbox
  tinyproxy-bin python3
  dpkg-dev file desktop-file-utils appstream lintian man-db groff-base fonts-wqy-microhei
  opencc libopencc-data
  g++-mingw-w64-x86-64-posix wine wine64 nsis locales unzip procps
  python3-pyatspi at-spi2-core dbus-x11
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all dependencies present"
else
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Windows tests run under wine with the zh_CN.UTF-8 locale, which gives
# the programs code page 936 as their ANSI code page, and the window's end-to-
# end check again under en_US.UTF-8 (1252), zh_TW.UTF-8 (950) and ja_JP.UTF-8
# (932); the number
# tests set de_DE.UTF-8 to show that a decimal comma never leaks into a
# number. Debian ships them commented out in /etc/locale.gen; enable and
# generate them once.
missing_locales=()
for wanted in zh_CN zh_TW en_US ja_JP de_DE; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted"'\.utf-\{0,1\}8'; then
    missing_locales+=("$wanted")
  fi
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  for wanted in "${missing_locales[@]}"; do
    echo "setup: generating the locale $wanted.UTF-8"
    "${sudo_cmd[@]}" sed -i "s/^# *\($wanted\.UTF-8 UTF-8\)\$/\1/" /etc/locale.gen
    if ! grep -qx "$wanted.UTF-8 UTF-8" /etc/locale.gen; then
      echo "$wanted.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  done
  "${sudo_cmd[@]}" locale-gen
fi
