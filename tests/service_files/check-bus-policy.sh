#!/usr/bin/env bash
# The service's bus policy and activation file on a private dbus-daemon: the
# tests' system bus (tests/service/system-bus.conf: the system bus's default
# policy, which includes the packaged policy file) with the activation file
# in its service folder.
#
#   check-bus-policy.sh ACTIVATION_FILE
#
#   - the daemon reads both without a word;
#   - the name is activatable;
#   - an unprivileged user cannot own the name; root and zorbel-control can;
#   - an unprivileged user can call the service's interfaces, and not an
#     interface the policy does not list;
#   - zorbel-control (and root) can ping a connection of an unprivileged
#     user (org.freedesktop.DBus.Peer.Ping), the way the service watches its
#     clients, and call nothing else of it; an unprivileged user cannot.
# Everything past the first two needs root (setpriv to the other users); as
# anyone else it is skipped, saying so.
set -euo pipefail
# shellcheck disable=SC2016  # expect's first argument is evaluated later

activation=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/private-bus.sh"
. "$here/service-user.sh"

command -v dbus-daemon >/dev/null || { echo "SKIPPED: no dbus-daemon"; exit 77; }
name=org.zorbel.Control1

make_work policy

root=0
[ "$(id -u)" -eq 0 ] && root=1
# The policy names the service's user; without it the daemon says so.
have_user=0
need_service_user && have_user=1

mkdir "$work/services"
cp "$activation" "$work/services/"
if ! private_bus package "$work" "$work/services"; then
  echo "FAILED: dbus-daemon did not start on the policy"
  exit 1
fi
addr=$bus_address

fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
call() { # WHO ARGS...: dbus-send as WHO, reply or error on stdout
  local who=$1
  shift
  (as "$who" dbus-send --bus="$addr" --print-reply "$@" 2>&1) || true
}

sleep 0.2  # anything the daemon says about the configuration comes at once
# (Raising its file limit is refused in a container: not about the policy.)
said=$(grep -v 'Failed to set fd limit' "$work/bus.err" || true)
expect '[ -z "$said" ]' "dbus-daemon says about the policy: $said"

out=$(call "$(id -un)" --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListActivatableNames)
expect 'grep -q "\"$name\"" <<<"$out"' "$name is not activatable from its activation file: $out"

if [ "$root" -eq 0 ]; then
  echo "the policy and the activation file parse; the rest needs root (skipped)"
  exit "$fail"
fi
if [ "$have_user" -eq 0 ]; then
  echo "FAILED: no user $svc_user"; exit 1
fi

request=(--dest=org.freedesktop.DBus / org.freedesktop.DBus.RequestName "string:$name" uint32:4)
out=$(call nobody "${request[@]}")
expect 'grep -q "org.freedesktop.DBus.Error.AccessDenied" <<<"$out"' "an unprivileged user may own $name: $out"
out=$(call root "${request[@]}")
expect 'grep -q "uint32 1" <<<"$out"' "root may not own $name: $out"

owner=$(shared_copy "$work/shared" "$here/name-owner.py")
as "$svc_user" /usr/bin/python3 "$owner" "$addr" "$name" >"$work/owner.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/owner.out" ] && break; sleep 0.05; done
expect 'grep -qx owner "$work/owner.out"' "$svc_user may not own $name: $(cat "$work/owner.out")"

out=$(call nobody --dest=$name /org/zorbel/Control1 org.zorbel.Control1.Session.Attach)
expect 'grep -q "int32 0" <<<"$out"' "an unprivileged user cannot call the Session interface: $out"
out=$(call nobody --dest=$name /org/zorbel/Control1 org.freedesktop.DBus.Introspectable.Introspect)
expect 'grep -q "org.zorbel.Control1.Session" <<<"$out"' "an unprivileged user cannot introspect the service: $out"
out=$(call nobody --dest=$name /org/zorbel/Control1 org.zorbel.Control1.Unlisted.Open)
expect 'grep -q "org.freedesktop.DBus.Error.AccessDenied" <<<"$out"' "an unprivileged user reaches an interface the policy does not list: $out"

# A client of the service: an unprivileged connection that answers pings
# (the bus library does) and says its unique name.
as nobody /usr/bin/python3 -c '
import sys, dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
print(bus.get_unique_name(), flush=True)
GLib.MainLoop().run()' "$addr" >"$work/peer.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/peer.out" ] && break; sleep 0.05; done
peer=$(head -n1 "$work/peer.out")
for who in "$svc_user" root; do
  out=$(call "$who" --dest="$peer" / org.freedesktop.DBus.Peer.Ping)
  expect 'grep -q "^method return" <<<"$out"' "$who cannot ping a client ($peer): $out"
  out=$(call "$who" --dest="$peer" / org.freedesktop.DBus.Peer.GetMachineId)
  expect 'grep -q "org.freedesktop.DBus.Error.AccessDenied" <<<"$out"' "$who may call more of a client than Ping: $out"
  out=$(call "$who" --dest="$peer" /org/example org.example.Client.Open)
  expect 'grep -q "org.freedesktop.DBus.Error.AccessDenied" <<<"$out"' "$who may call a client's own methods: $out"
done
out=$(call nobody --dest="$peer" / org.freedesktop.DBus.Peer.Ping)
expect 'grep -q "org.freedesktop.DBus.Error.AccessDenied" <<<"$out"' "an unprivileged user may ping another connection: $out"

[ "$fail" -eq 0 ] && echo "only root and $svc_user own $name; everyone calls its interfaces and no other; only root and $svc_user ping a client"
exit "$fail"
