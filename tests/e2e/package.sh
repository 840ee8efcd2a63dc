#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get, starts
# the installed program, and removes the package again, leaving the machine
# as it was.
#
#   package.sh BUILD_DIR VERSION
#
# Skips (exit status 77) where it cannot do that: without root, without
# apt-get, or with the package installed already (it would be replaced and
# then removed).
set -euo pipefail

build=$1
version=$2

skip() { echo "SKIPPED: $*"; exit 77; }
installed() { dpkg-query -W -f='${Status}' zorbel-control 2>/dev/null | grep -q 'ok installed'; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
! installed || skip "zorbel-control is installed on this machine already"

work=$(mktemp -d "${TMPDIR:-/tmp}/zc-package.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
cleanup() {
  if installed; then "${apt[@]}" remove zorbel-control >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(echo "$work"/zorbel-control_"$version"_*.deb)
[ -f "$deb" ] || { echo "no package was built in $work"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
  { echo "the package declares no dependency on the Qt libraries"; exit 1; }

"${apt[@]}" install "$deb" >/dev/null

fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
out=$(/usr/bin/tarnvex --version)
expect '[ "$out" = "tarnvex $version" ]' "the installed program says \"$out\""
for f in /usr/share/applications/zorbel-control.desktop \
         /usr/share/icons/hicolor/48x48/apps/zorbel-control.png \
         /usr/share/icons/hicolor/256x256/apps/zorbel-control.png \
         /usr/share/zorbel-control/zorbel-control-autostart.desktop \
         /usr/share/man/man1/tarnvex.1.gz; do
  expect '[ -s "$f" ]' "$f is not installed"
done
expect 'man -w tarnvex >/dev/null 2>&1 || ! command -v man >/dev/null' "man does not find tarnvex(1)"
# The modules loaded at first use: where the program's run path points, with
# every library they need, and not linked into the program itself.
runpath=$(readelf -d /usr/bin/tarnvex | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
modules=${runpath//\$ORIGIN//usr/bin}
for m in zorbel-sound.so zorbel-logind.so zorbel-pgstore.so; do
  expect '[ -s "$modules/$m" ]' "$m is not in the program's module folder ($runpath)"
  expect '! ldd "$modules/$m" | grep -q "not found"' "$m needs a library that is not installed"
done
expect '! ldd /usr/bin/tarnvex | grep -q libQt6Multimedia' "the program links Qt Multimedia"
expect '! ldd /usr/bin/tarnvex | grep -q libpq' "the program links libpq"
# The installed program finds the PostgreSQL store's module: it reads the
# address of a store on a server (--help opens nothing).
uri='postgresql:///zorbel?host=/nowhere'
out=$(/usr/bin/tarnvex --store "$uri" --help)
expect 'grep -qF "Store in use: $uri" <<<"$out"' "the installed program cannot read a PostgreSQL address: $(grep 'Store in use' <<<"$out")"

"${apt[@]}" remove zorbel-control >/dev/null
expect '! installed' "the package is still installed after apt-get remove"
expect '[ ! -e /usr/bin/tarnvex ]' "/usr/bin/tarnvex is left after apt-get remove"
expect '[ ! -e "$modules/zorbel-sound.so" ]' "the modules are left after apt-get remove"

[ "$fail" -eq 0 ] && echo "the package installs, runs and goes again"
exit "$fail"
