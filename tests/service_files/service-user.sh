# shellcheck shell=bash
# Sourced by the checks that need the service's system user zorbel-control:
# the bus policy and the polkit rule name it, and both resolve it by name.
#
#   need_service_user   as root, creates the system
#                       user when there is none (removed by
#                       drop_service_user); returns 1 when it cannot
#   make_work NAME      a temporary folder $work that others may enter, and
#                       a cleanup at exit that stops the processes in $pids
#                       (those tests/support/private-bus.sh started too),
#                       drops a user made here and removes the folder

svc_user=zorbel-control
svc_created=0

need_service_user() {
  if ! getent passwd "$svc_user" >/dev/null; then
    [ "$(id -u)" -eq 0 ] || return 1
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$svc_user"
    svc_created=1
  fi
}

drop_service_user() {
  if [ "$svc_created" -eq 1 ]; then
    userdel "$svc_user" || true
    groupdel "$svc_user" 2>/dev/null || true
    svc_created=0
  fi
}

make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/zc-$1.XXXXXX")
  chmod 0755 "$work"
  pids=()
  trap cleanup_work EXIT
}

cleanup_work() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  drop_service_user
  rm -rf "$work"
}
