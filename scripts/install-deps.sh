#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Packages already present are skipped; the package lists are refreshed only
# when something has to be installed.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-multimedia-dev
  libssl-dev libsqlite3-dev libpq-dev libxcb1-dev libx11-dev libx11-xcb-dev libsystemd-dev
  # benchmarks and style
  libbenchmark-dev clang-format
  # the Debian packages (dpkg-shlibdeps) and their checkers, and the
  # manual pages' checker
  dpkg-dev lintian appstream mandoc
  # tests on a real display and a private D-Bus
  xvfb xauth openbox xdotool trayer x11-utils x11-xserver-utils xterm imagemagick
  dbus-daemon python3 python3-dbusmock faketime sqlite3 fonts-dejavu-core
  # busctl, which reads the service's properties in its tests
  systemd
  # the windows' accessible tree, read over the accessibility bus
  at-spi2-core dbus-bin python3-pyatspi
  # the lock under a real desktop's window manager and panel, and on a
  # nested X server that can be resized
  xfwm4 xfce4-panel xserver-xephyr
  # a private PostgreSQL server for the shared-store tests
  postgresql
  # sanitizer and fuzzing builds
  clang libfuzzer-14-dev libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
