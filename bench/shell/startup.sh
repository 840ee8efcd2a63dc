#!/usr/bin/env bash
# Start-up figures: the time from exec to the logon screen being visible, and
# the resident memory 3 s later, for the program on a store of ACCOUNTS
# accounts (2,000 unless given) beside a bare Qt program that shows a black
# full-screen window with a small dialog over it. The two run in turns, the
# yardstick and then the program, so that a machine that gets busier or
# quieter during the run weighs on both alike; each pair gives a ratio.
# Runs on a private X server.
#
#   bench/shell/startup.sh [BUILD_DIR] [RUNS] [ACCOUNTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
accounts=${3:-2000}

if [ -z "${DISPLAY:-}" ] || [ "${ZC_STARTUP_INNER:-}" != 1 ]; then
  ZC_STARTUP_INNER=1 exec "$root/tests/support/run-with-x.sh" "$0" "$build" "$runs" "$accounts"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# No test may reach the machine's system bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
"$build/bench/shell/make_store" "$work/store.db" "$accounts"

# One run: "MS KB" for the window titled $1 of the command after it.
probe() {
  local title=$1; shift
  "$build/bench/shell/startup_probe" "$title" 3 -- "$@" |
    sed -n 's/.*visible_ms=\([0-9.]*\) rss_kb=\([0-9]*\).*/\1 \2/p'
}

# "median min max" of the numbers on standard input.
summary() {
  sort -g | awk '{a[NR]=$1} END {
    m = NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2
    printf "%g %g %g\n", m, a[1], a[NR] }'
}

: >"$work/pairs"
for i in $(seq "$runs"); do
  read -r bare_ms bare_kb < <(probe "Bare Qt Dialog" "$build/bench/shell/bare_qt")
  read -r prog_ms prog_kb < <(probe "Zorbel Control Logon Screen" \
    "$build/src/shell/tarnvex" --store "$work/store.db")
  ratio=$(awk -v p="$prog_ms" -v b="$bare_ms" 'BEGIN {printf "%.3f", p / b}')
  printf 'pair %2d: bare Qt %6.1f ms, tarnvex %6.1f ms, ratio %s\n' \
    "$i" "$bare_ms" "$prog_ms" "$ratio"
  echo "$bare_ms $bare_kb $prog_ms $prog_kb $ratio" >>"$work/pairs"
done

stat_of() { awk -v c="$1" '{print $c}' "$work/pairs" | summary; }
report() { # label, column of ms, column of kB
  read -r ms ms_min ms_max < <(stat_of "$2")
  read -r kb kb_min kb_max < <(stat_of "$3")
  printf '%-8s visible after %6.1f ms (min %6.1f, max %6.1f), resident %5.1f MiB (min %5.1f, max %5.1f)\n' \
    "$1" "$ms" "$ms_min" "$ms_max" \
    "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$kb_min" 'BEGIN {print k / 1024}')" \
    "$(awk -v k="$kb_max" 'BEGIN {print k / 1024}')"
}
echo "medians of $runs pairs, $accounts accounts:"
report "bare Qt" 1 2
report "tarnvex" 3 4
read -r r r_min r_max < <(stat_of 5)
printf 'ratio    tarnvex / bare Qt per pair: median %.3f (min %.3f, max %.3f)\n' "$r" "$r_min" "$r_max"
