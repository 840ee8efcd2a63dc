#!/usr/bin/env bash
# Builds the Debian packages (the program and the service, the PostgreSQL
# store's module, the sound module), checks each with lintian and the
# AppStream metainfo with appstreamcli, installs them on this machine with
# apt-get, starts the installed program, and removes and purges them again,
# leaving the machine as it was. A second install finds a seat's store from
# before the service and leaves it as it was for the service's first start.
#
#   package.sh BUILD_DIR VERSION
#
# lintian -I must report no error, no warning and no hardening tag (the
# package's overrides, in share/lintian/overrides, say why for each of
# theirs); appstreamcli validate --no-net no error and no warning.
#
# The enforcement service is installed with its user and state folder but
# never started (ZORBEL_NO_START): it would own a name on the machine's real
# system bus.
#
# Skips (exit status 77) where it cannot do that: without root, without
# apt-get, with the package installed already (it would be replaced and
# then removed), or with the service's user or a state folder with anything
# in it there already (a purge would remove them). An empty state folder (the
# program run as root makes one for its default store) is put back after.
set -euo pipefail

build=$1
version=$2
hardening=${3:-hardened}

skip() { echo "SKIPPED: $*"; exit 77; }
installed() { dpkg-query -W -f='${Status}' "${1:-zorbel-control}" 2>/dev/null | grep -q 'ok installed'; }

[ "$hardening" = hardened ] ||
  skip "this build has no hardening flags (a sanitizer or fuzzing build, or ZC_HARDENING=OFF): its packages are not those a distribution gets"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null || skip "no apt-get on this machine"
# One run at a time on a machine: two builds' runs would install and purge
# the same packages under each other.
exec 9>/run/lock/zorbel-control-package-test.lock
flock -w 600 9 || { echo "FAILED: another package test holds the machine for 10 minutes"; exit 1; }
for p in zorbel-control zorbel-control-postgresql zorbel-control-sound; do
  ! installed $p || skip "$p is installed on this machine already"
done
! getent passwd zorbel-control >/dev/null || skip "the user zorbel-control exists on this machine already"
found_state=
if [ -e /var/lib/zorbel-control ]; then
  [ -d /var/lib/zorbel-control ] && [ -z "$(ls -A /var/lib/zorbel-control)" ] ||
    skip "/var/lib/zorbel-control holds something on this machine already"
  found_state=$(stat -c '%a %u %g' /var/lib/zorbel-control)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zc-package.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
known() { dpkg-query -W -f='${Status}' zorbel-control 2>/dev/null | grep -qv 'not-installed'; }
cleanup() {
  if known; then "${apt[@]}" purge zorbel-control zorbel-control-postgresql zorbel-control-sound >/dev/null; fi
  # A store that this test made for the second install, never one of the
  # machine's (the test skips where there is one).
  if [ -n "$made_state" ]; then rm -rf /var/lib/zorbel-control; fi
  if [ -n "$found_state" ] && [ ! -e /var/lib/zorbel-control ]; then
    read -r mode owner group <<<"$found_state"
    install -d -m "$mode" -o "$owner" -g "$group" /var/lib/zorbel-control
  fi
  rm -rf "$work"
}
made_state=
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(echo "$work"/zorbel-control_"$version"_*.deb)
pgdeb=$(echo "$work"/zorbel-control-postgresql_"$version"_*.deb)
sounddeb=$(echo "$work"/zorbel-control-sound_"$version"_*.deb)
for d in "$deb" "$pgdeb" "$sounddeb"; do
  [ -f "$d" ] || { echo "FAILED: $(basename "$d") was not built in $work"; exit 1; }
done

fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }

# What a distribution's checkers say. Informational tags are left to the
# packager, except the hardening ones, which -I shows.
command -v lintian >/dev/null || { echo "FAILED: no lintian (scripts/install-deps.sh installs it)"; exit 1; }
command -v appstreamcli >/dev/null || { echo "FAILED: no appstreamcli (scripts/install-deps.sh installs it)"; exit 1; }
for d in "$deb" "$pgdeb" "$sounddeb"; do
  said=$(lintian -I --tag-display-limit 0 "$d" 2>&1 | grep -v '^running with root privileges' || true)
  found=$(grep -E '^[EW]: |^[A-Z]: [^ ]+: hardening-' <<<"$said" || true)
  expect '[ -z "$found" ]' "lintian on $(basename "$d"):"$'\n'"$found"
done
mkdir "$work/main"
dpkg-deb -x "$deb" "$work/main"
metainfo=$work/main/usr/share/metainfo/org.zorbel.Control.metainfo.xml
if [ -s "$metainfo" ]; then
  said=$(appstreamcli validate --no-net "$metainfo" 2>&1) && rc=0 || rc=$?
  expect '[ "$rc" -eq 0 ] && ! grep -qE "^[EW]: " <<<"$said"' "appstreamcli validate --no-net (exit status $rc):"$'\n'"$said"
else
  expect false "the package has no AppStream metainfo"
fi

dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
  expect false "the package declares no dependency on the Qt libraries"
# The modules' libraries are the modules' packages' alone.
for lib in libpq5 libqt6multimedia6; do
  expect '! dpkg-deb -f "$deb" Depends | grep -qw "$lib"' "zorbel-control depends on $lib"
done
expect 'dpkg-deb -f "$pgdeb" Depends | grep -qw libpq5' "zorbel-control-postgresql does not depend on libpq5"
expect 'dpkg-deb -f "$sounddeb" Depends | grep -qw libqt6multimedia6' \
  "zorbel-control-sound does not depend on libqt6multimedia6"
for p in zorbel-control-postgresql zorbel-control-sound; do
  expect 'dpkg-deb -f "$deb" Recommends | grep -qw "$p"' "zorbel-control does not recommend $p"
done

# The service's system files, and its configuration as a conffile.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
service_files=(/usr/lib/systemd/system/zorbel-controld.service
               /usr/lib/sysusers.d/zorbel-control.conf
               /usr/lib/tmpfiles.d/zorbel-control.conf
               /usr/share/dbus-1/system.d/org.zorbel.Control1.conf
               /usr/share/dbus-1/system-services/org.zorbel.Control1.service
               /usr/share/polkit-1/rules.d/50-zorbel-controld.rules
               /usr/share/man/man8/zorbel-controld.8.gz
               /usr/bin/zorbelctl
               /usr/share/polkit-1/actions/org.zorbel.control.policy
               /usr/share/man/man1/zorbelctl.1.gz
               /etc/zorbel-control/controld.conf)
for f in "${service_files[@]}"; do
  expect 'grep -qx "\.$f" <<<"$contents"' "the package lacks $f"
done
expect 'dpkg-deb -I "$deb" conffiles | grep -qx /etc/zorbel-control/controld.conf' \
  "/etc/zorbel-control/controld.conf is not a conffile"
service=0
if grep -qx './usr/bin/zorbel-controld' <<<"$contents"; then
  service=1
else
  echo "NOTE: this build has no zorbel-controld; its own checks are left out"
fi

# The main package alone: the program says which package a store on a
# server needs.
ZORBEL_NO_START=1 "${apt[@]}" install --no-install-recommends "$deb" >/dev/null
uri='postgresql:///zorbel?host=/nowhere'
out=$(/usr/bin/tarnvex --store "$uri" --help)
expect 'grep -q "^Store in use: none: .*install the package zorbel-control-postgresql" <<<"$out"' \
  "without zorbel-control-postgresql, --help does not name it: $(grep 'Store in use' <<<"$out")"
# (Qt's offscreen platform: a start without a display would end before it
# opens the store.)
out=$(QT_QPA_PLATFORM=offscreen /usr/bin/tarnvex --store "$uri" 2>&1 >/dev/null) || true
expect 'grep -q "install the package zorbel-control-postgresql" <<<"$out"' \
  "without zorbel-control-postgresql, standard error does not name it: $out"
"${apt[@]}" install --no-install-recommends "$pgdeb" "$sounddeb" >/dev/null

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
for m in zorbel-sound.so zorbel-logind.so zorbel-pgstore.so zorbel-crypto.so; do
  expect '[ -s "$modules/$m" ]' "$m is not in the program's module folder ($runpath)"
  expect '! ldd "$modules/$m" | grep -q "not found"' "$m needs a library that is not installed"
done
expect '! ldd /usr/bin/tarnvex | grep -q libQt6Multimedia' "the program links Qt Multimedia"
expect '! ldd /usr/bin/tarnvex | grep -q libpq' "the program links libpq"
expect '! ldd /usr/bin/tarnvex | grep -q libcrypto' "the program links libcrypto"
# The installed program finds the PostgreSQL store's module: it reads the
# address of a store on a server (--help opens nothing).
out=$(/usr/bin/tarnvex --store "$uri" --help)
expect 'grep -qF "Store in use: $uri" <<<"$out"' "the installed program cannot read a PostgreSQL address: $(grep 'Store in use' <<<"$out")"

# The service: its user and state folder made, enabled, and not running.
for f in "${service_files[@]}"; do
  expect '[ -s "$f" ]' "$f is not installed"
done
expect 'getent passwd zorbel-control >/dev/null' "the package made no user zorbel-control"
uid=$(id -u zorbel-control 2>/dev/null || echo none)
expect '[ "$uid" != none ] && [ "$uid" -lt 1000 ]' "zorbel-control is not a system user (uid $uid)"
expect '[ "$(getent passwd zorbel-control | cut -d: -f7)" = /usr/sbin/nologin ]' "zorbel-control can log in"
state=$(stat -c '%a %U %G' /var/lib/zorbel-control 2>/dev/null || echo missing)
expect '[ "$state" = "700 zorbel-control zorbel-control" ]' "/var/lib/zorbel-control is \"$state\", not 700 of zorbel-control"
expect '[ -L /etc/systemd/system/multi-user.target.wants/zorbel-controld.service ]' "zorbel-controld.service is not enabled"
# (Tests of the service elsewhere run their own builds of it: only the
# installed one counts.)
expect '! pgrep -f "^/usr/bin/zorbel-controld( |\$)" >/dev/null' "zorbel-controld runs after an install with ZORBEL_NO_START"
expect 'man -w zorbel-controld >/dev/null 2>&1 || ! command -v man >/dev/null' "man does not find zorbel-controld(8)"
if [ "$service" -eq 1 ]; then
  out=$(/usr/bin/zorbel-controld --version)
  expect '[ "$out" = "zorbel-controld $version" ]' "the installed service says \"$out\""
fi
# Something the service would keep, to see what remove and purge do to it.
install -m 0600 -o zorbel-control -g zorbel-control /dev/null /var/lib/zorbel-control/store.db

"${apt[@]}" remove zorbel-control zorbel-control-postgresql zorbel-control-sound >/dev/null
expect '! installed' "the package is still installed after apt-get remove"
expect '[ ! -e /usr/bin/tarnvex ]' "/usr/bin/tarnvex is left after apt-get remove"
expect '[ ! -e "$modules/zorbel-sound.so" ]' "the modules are left after apt-get remove"
expect '[ -e /var/lib/zorbel-control/store.db ]' "apt-get remove took the service's store"
expect 'getent passwd zorbel-control >/dev/null' "apt-get remove took the user zorbel-control"

"${apt[@]}" purge zorbel-control zorbel-control-postgresql zorbel-control-sound >/dev/null
expect '! known' "the package is still known to dpkg after apt-get purge"
expect '[ ! -e /var/lib/zorbel-control ]' "/var/lib/zorbel-control is left after apt-get purge"
expect '! getent passwd zorbel-control >/dev/null' "the user zorbel-control is left after apt-get purge"
expect '! getent group zorbel-control >/dev/null' "the group zorbel-control is left after apt-get purge"
expect '[ ! -e /etc/zorbel-control ]' "/etc/zorbel-control is left after apt-get purge"
expect '[ ! -e /etc/systemd/system/multi-user.target.wants/zorbel-controld.service ]' \
  "zorbel-controld.service is still enabled after apt-get purge"

# A seat that ran without the service left its store in the state folder,
# owned by its desktop account: the package gives nothing of it away (no
# recursive change of owner on what another user owned), and the service's
# unit takes it over at its first start (StateDirectory=).
if [ -z "$found_state" ]; then
  made_state=1
  install -d -m 0755 -o nobody -g nogroup /var/lib/zorbel-control
  install -m 0600 -o nobody -g nogroup /dev/null /var/lib/zorbel-control/store.db
  ZORBEL_NO_START=1 "${apt[@]}" install --no-install-recommends "$deb" >/dev/null
  state=$(stat -c '%a %U' /var/lib/zorbel-control)
  expect '[ "$state" = "700 nobody" ]' "the install made a seat's state folder \"$state\", not 700 of nobody"
  store=$(stat -c '%a %U' /var/lib/zorbel-control/store.db)
  expect '[ "$store" = "600 nobody" ]' "the install changed a seat's store to \"$store\""
  expect 'grep -qx "StateDirectory=zorbel-control" /usr/lib/systemd/system/zorbel-controld.service' \
    "the unit does not take over its state folder (StateDirectory=zorbel-control)"
  "${apt[@]}" purge zorbel-control >/dev/null
  expect '[ ! -e /var/lib/zorbel-control ]' "/var/lib/zorbel-control is left after the second purge"
  made_state=
fi

[ "$fail" -eq 0 ] && echo "the packages pass lintian and appstreamcli, install, run and go again, and the purge takes the service's user and store"
exit "$fail"
