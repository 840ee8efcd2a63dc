#!/usr/bin/env bash
# A private dbus-daemon, logind's mock on it, and processes run as another
# user, for the shell tests: what tests/support/private_bus.h and
# other_user.h are for the C++ tests. Sourced; each function that starts a
# process appends its pid to the caller's array pids, and the caller stops
# them at its end.
#
#   private_bus KIND DIR [SERVICES]
#       starts dbus-daemon and sets bus_address to its address. KIND:
#         package  a system bus with the package's policy for
#                  org.zorbel.Control1 (tests/service/system-bus.conf)
#         open     a system bus on which every user owns every name and
#                  calls everything (tests/support/open-bus.conf)
#         session  dbus-daemon's own session bus, for a desktop's programs
#       DIR is a folder of the caller's for the bus's configuration and what
#       the daemon says (bus.err); SERVICES a folder of activation files
#       (not for session). Returns 1, saying why, when it does not start.
#   logind_mock LOG
#       logind's mock (tests/service/logind_mock.py, which lists its Mock
#       methods) on the bus at $bus_address, every call it takes logged to
#       LOG; returns once it owns its name, 1 when it does not.
#   bus_tools_missing
#       says which of dbus-daemon and python3-dbusmock is not installed;
#       false when both are.
#   as USER CMD...
#       becomes CMD as USER (a name or uid), with no groups but USER's
#       primary one; as anyone but root only as oneself. It execs: use it
#       in $(...), ( ) or with &, so that the pid of a background one is
#       CMD's own.
#   shared_copy DIR FILE
#       copies FILE into DIR (made if need be, 0755), readable by everyone
#       and executable when FILE is, and prints the copy's path: the
#       checkout may lie in a folder only the test's user can enter (a
#       clone under /root), so what another user runs or reads of it goes
#       through a copy.
#
# Run as a command, it runs COMMAND on a private system bus with the
# package's policy and logind's mock, and stops both when COMMAND ends:
#
#   private-bus.sh COMMAND [ARGS...]
#
# COMMAND finds the bus in DBUS_SYSTEM_BUS_ADDRESS and the mock's log in
# ZC_LOGIND_LOG. The exit status is COMMAND's, or 77 (skipped) when
# dbus-daemon or python3-dbusmock is missing.

private_bus_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Waits up to 30 s for the command after the pid to succeed while that
# process runs.
private_bus_wait() {
  local pid=$1
  shift
  for _ in $(seq 600); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

private_bus() {
  local kind=$1 dir=$2 services=${3:-} rules
  local options=(--nofork --nopidfile --print-address=3)
  case "$kind" in
    package) rules=$private_bus_tests/service/system-bus.conf ;;
    open) rules=$private_bus_tests/support/open-bus.conf ;;
    session) options+=(--session) ;;
    *) echo "private_bus: no bus of kind '$kind' (package, open or session)" >&2; return 2 ;;
  esac
  if [ -n "${rules:-}" ]; then
    # A configuration of the bus's own: the chosen one whole, and the
    # activation folder.
    {
      echo '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
      echo ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">'
      echo "<busconfig>"
      echo "  <include>$rules</include>"
      [ -z "$services" ] || echo "  <servicedir>$services</servicedir>"
      echo "</busconfig>"
    } >"$dir/bus.conf"
    options+=(--config-file="$dir/bus.conf")
  fi
  rm -f "$dir/bus.address"
  dbus-daemon "${options[@]}" 3>"$dir/bus.address" 2>"$dir/bus.err" &
  pids+=($!)
  if ! private_bus_wait $! test -s "$dir/bus.address"; then
    echo "the private bus did not start:" >&2
    cat "$dir/bus.err" >&2
    return 1
  fi
  bus_address=$(head -n 1 "$dir/bus.address")
}

private_bus_owned() {
  [[ "$(dbus-send --bus="$bus_address" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1")" == *"boolean true"* ]]
}

logind_mock() {
  local log=$1
  DBUS_SYSTEM_BUS_ADDRESS=$bus_address /usr/bin/python3 -m dbusmock --system --template \
    "$private_bus_tests/service/logind_mock.py" -l "$log" >"$log.out" 2>&1 &
  pids+=($!)
  if ! private_bus_wait $! private_bus_owned org.freedesktop.login1; then
    echo "logind's mock did not take its name on the private bus:" >&2
    cat "$log.out" >&2
    return 1
  fi
}

bus_tools_missing() {
  if ! command -v dbus-daemon >/dev/null; then
    echo "no dbus-daemon"
  elif ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
    echo "no python3-dbusmock"
  else
    return 1
  fi
}

as() {
  local who=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid="$(id -u "$who")" --regid="$(id -g "$who")" --clear-groups -- "$@"
  else
    exec "$@"
  fi
}

shared_copy() {
  local dir=$1 file=$2 mode=0644
  mkdir -p "$dir"
  chmod 0755 "$dir"
  [ -x "$file" ] && mode=0755
  install -m "$mode" "$file" "$dir/" && echo "$dir/$(basename "$file")"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -u
  if why=$(bus_tools_missing); then
    echo "SKIPPED: $why"
    exit 77
  fi
  pids=()
  work=$(mktemp -d "${TMPDIR:-/tmp}/zc-bus.XXXXXX")
  # shellcheck disable=SC2317  # run by the trap
  stop_bus() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
  }
  trap stop_bus EXIT
  trap 'exit 130' INT TERM
  private_bus package "$work" || exit 1
  logind_mock "$work/logind.log" || exit 1
  export DBUS_SYSTEM_BUS_ADDRESS=$bus_address ZC_LOGIND_LOG=$work/logind.log
  "$@"
  exit $?
fi
