#!/usr/bin/env bash
# A private PostgreSQL server for the tests, on a Unix socket only.
#   pg-server.sh start LINK   starts a server and makes LINK point at its
#                             folder, which holds the socket (connect with
#                             postgresql:///postgres?host=LINK&user=zc)
#   pg-server.sh stop LINK    stops it and removes its folder and LINK
#   pg-server.sh pause LINK   stops it and keeps its folder (a server lost)
#   pg-server.sh resume LINK  starts a paused server again
# The server's folder lies in /tmp, where the unprivileged user that runs it
# can go and a socket path stays short; LINK lies in the build folder, so
# that two builds' runs never share a server. Exits 77 (skipped) when no
# server can be run here.
set -euo pipefail

action=${1:?start or stop}
link=${2:?the folder link}
bin=${ZC_PG_BIN:-}
if [ -z "$bin" ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && bin=$d
  done
fi

# Runs a server program as the unprivileged user when this is root (initdb
# refuses root), else as this user.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

# No TCP at all; durability is not what the tests look at.
run_server() {
  as_server_user "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 \
    -o "-k $1 -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=${ZC_PG_MAX_CONNECTIONS:-200}" \
    start >/dev/null
}

stop() {
  [ -L "$link" ] || return 0
  local dir
  dir=$(readlink "$link")
  if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
    as_server_user "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in /tmp/zc-pg.*) rm -rf -- "$dir" ;; esac
  rm -f -- "$link"
}

case "$action" in
start)
  if [ -z "$bin" ]; then
    echo "pg-server.sh: no PostgreSQL server programs (install postgresql); skipped" >&2
    exit 77
  fi
  if [ "$(id -u)" -eq 0 ] && ! command -v runuser >/dev/null; then
    echo "pg-server.sh: running as root without runuser; skipped" >&2
    exit 77
  fi
  stop # a server a killed run left behind
  dir=$(mktemp -d /tmp/zc-pg.XXXXXX)
  if [ "$(id -u)" -eq 0 ]; then chown nobody: "$dir"; fi
  chmod 700 "$dir"
  if ! as_server_user "$bin/initdb" -D "$dir/data" -A trust -U zc -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf -- "$dir"
    exit 1
  fi
  if ! run_server "$dir"; then
    cat "$dir/server.log" >&2
    rm -rf -- "$dir"
    exit 1
  fi
  mkdir -p "$(dirname "$link")"
  ln -sfn "$dir" "$link"
  ;;
stop)
  stop
  ;;
pause)
  as_server_user "$bin/pg_ctl" -D "$(readlink "$link")/data" -m fast -w stop >/dev/null
  ;;
resume)
  run_server "$(readlink "$link")"
  ;;
*)
  echo "usage: pg-server.sh start|stop|pause|resume LINK" >&2
  exit 2
  ;;
esac
