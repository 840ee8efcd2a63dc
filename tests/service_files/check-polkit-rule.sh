#!/usr/bin/env bash
# The service's polkit rule in a real polkitd on a private bus: the service's
# user zorbel-control may reboot, power off and manage sessions through
# logind without a prompt; another user may not, and zorbel-control may do
# nothing else.
#
#   check-polkit-rule.sh RULE
#
# polkitd reads its rules only from /etc/polkit-1/rules.d and
# /usr/share/polkit-1/rules.d: it runs in a mount namespace of its own where
# those hold this rule alone, so the machine's folders are never touched.
# Each subject is a pkcheck started with setpriv as that user, checking its
# own process. Needs root; skipped otherwise.
set -euo pipefail
# shellcheck disable=SC2016  # expect's first argument is evaluated later

rule=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/private-bus.sh"
. "$here/service-user.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "polkitd in a mount namespace of its own and setpriv need root"
polkitd=/usr/lib/polkit-1/polkitd
[ -x "$polkitd" ] || skip "no polkitd (Debian package polkitd)"
command -v pkcheck >/dev/null || skip "no pkcheck (Debian package polkitd)"
[ -f /usr/share/polkit-1/actions/org.freedesktop.login1.policy ] ||
  skip "logind's polkit actions are not installed (Debian package systemd)"

make_work polkit
need_service_user

# polkitd reads its rules as a user of its own.
shared_copy "$work/rules" "$rule" >/dev/null
mkdir -m 0755 "$work/no-rules"
private_bus open "$work" || { echo "FAILED: no private bus"; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$bus_address

unshare --mount --propagation private sh -c '
  mount --bind "$1/rules" /usr/share/polkit-1/rules.d &&
  mount --bind "$1/no-rules" /etc/polkit-1/rules.d &&
  exec "$2"' sh "$work" "$polkitd" >"$work/polkitd.log" 2>&1 &
pids+=($!)
polkitd_pid=$!
for _ in $(seq 200); do
  grep -q 'Acquired the name org.freedesktop.PolicyKit1' "$work/polkitd.log" && break
  kill -0 "$polkitd_pid" 2>/dev/null || break
  sleep 0.05
done
grep -q 'Acquired the name' "$work/polkitd.log" ||
  { echo "FAILED: polkitd did not start on the private bus:"; cat "$work/polkitd.log"; exit 1; }

fail=0
expect() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
# pkcheck's exit status for USER asking for ACTION: 0 yes, 2 only after
# authentication, 1 no, anything else an error.
check() {
  local status=0
  (as "$1" sh -c 'exec pkcheck --action-id "$1" --process $$' sh "$2") \
    >>"$work/pkcheck.out" 2>&1 || status=$?
  echo "$status"
}

granted="reboot reboot-multiple-sessions reboot-ignore-inhibit power-off
         power-off-multiple-sessions power-off-ignore-inhibit manage"
for a in $granted; do
  status=$(check "$svc_user" "org.freedesktop.login1.$a")
  expect '[ "$status" -eq 0 ]' "$svc_user may not $a without a prompt (pkcheck: $status)"
  status=$(check nobody "org.freedesktop.login1.$a")
  expect '[ "$status" -eq 1 ] || [ "$status" -eq 2 ]' "another user may $a without a prompt (pkcheck: $status)"
done
for a in suspend hibernate set-reboot-to-firmware-setup; do
  status=$(check "$svc_user" "org.freedesktop.login1.$a")
  expect '[ "$status" -eq 1 ] || [ "$status" -eq 2 ]' "$svc_user may also $a (pkcheck: $status)"
done
expect '! grep -qi "error" "$work/polkitd.log"' "polkitd reports an error: $(grep -i error "$work/polkitd.log")"

if [ "$fail" -ne 0 ]; then
  echo "polkitd said:"; cat "$work/polkitd.log"
else
  echo "$svc_user reboots, powers off and manages sessions without a prompt; nobody else, nothing else"
fi
exit "$fail"
