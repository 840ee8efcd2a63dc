#!/usr/bin/env bash
# Start-up figures: the time from exec to the logon screen being visible, and
# the resident memory 3 s later, for the program on a store of 2,000 accounts
# beside a bare Qt program that shows a black full-screen window with a small
# dialog. Runs on a private X server.
#
#   bench/shell/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}

if [ -z "${DISPLAY:-}" ] || [ "${ZC_STARTUP_INNER:-}" != 1 ]; then
  ZC_STARTUP_INNER=1 exec "$root/tests/support/run-with-x.sh" "$0" "$build" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# No test may reach the machine's system bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
"$build/bench/shell/make_store" "$work/store.db" 2000

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

measure() { # title, command...
  local title=$1; shift
  local times=() rss=()
  for _ in $(seq "$runs"); do
    out=$("$build/bench/shell/startup_probe" "$title" 3 -- "$@")
    times+=("$(sed -n 's/.*visible_ms=\([0-9.]*\).*/\1/p' <<<"$out")")
    rss+=("$(sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p' <<<"$out")")
  done
  printf '%-12s visible after %6.1f ms (median of %d), %5.1f MB resident\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | median)" "$runs" \
    "$(printf '%s\n' "${rss[@]}" | median | awk '{print $1/1024}')"
}

label="bare Qt" measure "Bare Qt Dialog" "$build/bench/shell/bare_qt"
label="tarnvex" measure "Zorbel Control Logon Screen" "$build/src/shell/tarnvex" --store "$work/store.db"
