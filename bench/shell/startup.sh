#!/usr/bin/env bash
# Start-up figures: the time from exec to the logon screen being visible, and
# the resident memory 3 s later, for the program on a store of ACCOUNTS
# accounts (2,000 unless given) beside a bare Qt program that shows a black
# full-screen window with a small dialog over it. The two run in turns, the
# yardstick and then the program, so that a machine that gets busier or
# quieter during the run weighs on both alike; each pair gives a ratio.
# Runs on a private X server.
#
# With --client the pair is the program on a store of its own (one-process
# mode) and the program as the client of the enforcement service, which runs
# on a copy of the same store, on a private system bus with a logind mock.
#
#   bench/shell/startup.sh [--client] [BUILD_DIR] [RUNS] [ACCOUNTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
client=0
if [ "${1:-}" = --client ]; then client=1; shift; fi
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-10}
accounts=${3:-2000}

if [ -z "${DISPLAY:-}" ] || [ "${ZC_STARTUP_INNER:-}" != 1 ]; then
  flag=()
  [ "$client" = 1 ] && flag=(--client)
  ZC_STARTUP_INNER=1 exec "$root/tests/support/run-with-x.sh" "$0" "${flag[@]}" "$build" "$runs" \
    "$accounts"
fi

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# No test may reach the machine's system bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
"$build/bench/shell/make_store" "$work/store.db" "$accounts"

yardstick=("$build/bench/shell/bare_qt")
yardstick_title="Bare Qt Dialog"
yardstick_name="bare Qt"
program=("$build/src/shell/tarnvex" --store "$work/store.db")
program_name="tarnvex"
if [ "$client" = 1 ]; then
  # A private system bus, logind's mock with this script's processes in one
  # local session, and the service on its own copy of the store.
  cp "$work/store.db" "$work/service.db"
  coproc BUS { exec dbus-daemon --nofork --print-address=1 \
    --config-file="$root/tests/service/system-bus.conf"; }
  pids+=($!)
  read -r address <&"${BUS[0]}"
  export DBUS_SYSTEM_BUS_ADDRESS=$address
  owned() {
    gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
  }
  /usr/bin/python3 -m dbusmock --system --template "$root/tests/service/logind_mock.py" \
    >/dev/null 2>&1 & pids+=($!)
  until owned org.freedesktop.login1; do sleep 0.05; done
  mock() {
    gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
      --method "org.freedesktop.DBus.Mock.$1" "${@:2}" >/dev/null
  }
  mock NewSession c1 seat0 "$(id -u)" "$(id -un)" x11 false true
  mock SetPidSession $$ c1
  "$build/src/service/zorbel-controld" --store "$work/service.db" --state "$work/state" \
    --config "$work/controld.conf" >"$work/service.log" 2>&1 & pids+=($!)
  until owned org.zorbel.Control1; do sleep 0.05; done
  yardstick=("${program[@]}")
  yardstick_title="Zorbel Control Logon Screen"
  yardstick_name="one-proc"
  program=("$build/src/shell/tarnvex")
  program_name="client"
fi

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
  read -r bare_ms bare_kb < <(probe "$yardstick_title" "${yardstick[@]}")
  read -r prog_ms prog_kb < <(probe "Zorbel Control Logon Screen" "${program[@]}")
  ratio=$(awk -v p="$prog_ms" -v b="$bare_ms" 'BEGIN {printf "%.3f", p / b}')
  printf 'pair %2d: %s %6.1f ms, %s %6.1f ms, ratio %s\n' \
    "$i" "$yardstick_name" "$bare_ms" "$program_name" "$prog_ms" "$ratio"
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
report "$yardstick_name" 1 2
report "$program_name" 3 4
read -r r r_min r_max < <(stat_of 5)
printf 'ratio    %s / %s per pair: median %.3f (min %.3f, max %.3f)\n' "$program_name" \
  "$yardstick_name" "$r" "$r_min" "$r_max"
