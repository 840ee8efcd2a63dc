#!/usr/bin/env bash
# The service's systemd unit passes `systemd-analyze verify` with nothing to
# say. verify exits 0 on unknown or misspelt keys and only prints them, so
# any output at all fails here. Its hardening must stay rated "SAFE" by
# `systemd-analyze security`.
#
#   check-unit.sh UNIT MANPAGE
#
# verify wants the ExecStart program to exist and the Documentation= page to
# be found by man: the unit is checked from a copy that starts /bin/true,
# with the packaged manual page on MANPATH.
set -euo pipefail

unit=$1
manpage=$2

command -v systemd-analyze >/dev/null || { echo "SKIPPED: no systemd-analyze"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zc-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT

name=$(basename "$unit")
grep -qx 'ExecStart=/usr/bin/zorbel-controld' "$unit" ||
  { echo "FAILED: $name does not start /usr/bin/zorbel-controld"; exit 1; }
sed 's|^ExecStart=/usr/bin/zorbel-controld$|ExecStart=/bin/true|' "$unit" >"$work/$name"
mkdir -p "$work/man/man8"
cp "$manpage" "$work/man/man8/"

out=$(cd "$work" && MANPATH="$work/man" systemd-analyze verify "./$name" 2>&1) && rc=0 || rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "FAILED: systemd-analyze verify $name (exit status $rc):"
  echo "$out"
  exit 1
fi

# The hardening: systemd's own rating of the unit's exposure, 0 (none) to 10,
# stays in its lowest band ("SAFE", below 2; --threshold counts in tenths).
out=$(cd "$work" && systemd-analyze security --offline=yes --threshold=20 --no-pager "./$name" 2>&1) ||
  { echo "FAILED: the unit's exposure is above 2:"; echo "$out"; exit 1; }
echo "$name verifies without a word; $(grep -o 'Overall exposure level.*' <<<"$out")"
