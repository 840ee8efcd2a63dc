#!/usr/bin/env bash
# The service's systemd unit passes `systemd-analyze verify` with nothing to
# say. verify exits 0 on unknown or misspelt keys and only prints them, so
# any output at all fails here. Its exposure as `systemd-analyze security`
# rates it stays below 2 ("SAFE"; "OK" once the drop-in opens the network). Both are checked twice: the unit alone, and
# with DROPIN, the drop-in of a store on a server. What systemd read is
# read back from the security report: alone, the unit reaches no network;
# with the drop-in, Internet sockets to the allowed address only, no other
# address family, and the password as a credential.
#
#   check-unit.sh UNIT MANPAGE DROPIN
#
# verify wants the ExecStart program to exist and the Documentation= page to
# be found by man: the unit is checked from a copy that starts /bin/true,
# with the packaged manual page on MANPATH.
set -euo pipefail

unit=$1
manpage=$2
dropin=$3

command -v systemd-analyze >/dev/null || { echo "SKIPPED: no systemd-analyze"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zc-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT

name=$(basename "$unit")
grep -qx 'ExecStart=/usr/bin/zorbel-controld' "$unit" ||
  { echo "FAILED: $name does not start /usr/bin/zorbel-controld"; exit 1; }
sed 's|^ExecStart=/usr/bin/zorbel-controld$|ExecStart=/bin/true|' "$unit" >"$work/$name"
mkdir -p "$work/man/man8"
cp "$manpage" "$work/man/man8/"

# verify and the security report, of the unit as it stands in $work.
check() {
  local form=$1 out rc
  out=$(cd "$work" && MANPATH="$work/man" systemd-analyze verify "./$name" 2>&1) && rc=0 || rc=$?
  if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
    echo "FAILED: systemd-analyze verify $name $form (exit status $rc):"
    echo "$out"
    exit 1
  fi
  # The hardening: systemd's own rating of the unit's exposure, 0 (none) to
  # 10, stays below 2 (--threshold counts in tenths).
  security=$(cd "$work" && systemd-analyze security --offline=yes --threshold=20 --no-pager \
    "./$name" 2>&1) || { echo "FAILED: the exposure of $name $form is above 2:"; echo "$security"; exit 1; }
  echo "$name $form verifies without a word; $(grep -o 'Overall exposure level.*' <<<"$security")"
}

# Each line the security report must hold, as a pattern.
expect() {
  local form=$1 line
  shift
  for line in "$@"; do
    grep -Eq "^$line" <<<"$security" ||
      { echo "FAILED: $name $form: no line \"$line\" in:"; echo "$security"; exit 1; }
  done
}

check alone
expect alone '✓ PrivateNetwork= ' '✓ RestrictAddressFamilies=~AF_\(INET\|INET6\) ' \
  '✓ IPAddressDeny= +Service blocks all IP address ranges'

mkdir "$work/$name.d"
cp "$dropin" "$work/$name.d/"
check "with $(basename "$dropin")"
expect "with the drop-in" '✗ PrivateNetwork= ' '✗ RestrictAddressFamilies=~AF_\(INET\|INET6\) ' \
  '✓ RestrictAddressFamilies=~AF_PACKET ' '✓ RestrictAddressFamilies=~AF_NETLINK ' \
  '✓ RestrictAddressFamilies=~… ' '✗ IPAddressDeny= +Service defines IP address allow list'
# The deny of the unit stays, so that the allowed addresses are all there
# is; the password comes as the service's credential.
grep -qx 'IPAddressDeny=any' "$unit" || { echo "FAILED: $name has no IPAddressDeny=any"; exit 1; }
for line in '^IPAddressAllow=[0-9a-f.:/ ]+$' '^LoadCredential=pgpass:/etc/zorbel-control/pgpass$' \
    '^Environment=PGPASSFILE=%d/pgpass$'; do
  grep -Eq "$line" "$dropin" || { echo "FAILED: $(basename "$dropin") has no $line"; exit 1; }
done
