#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb with openbox as the window
# manager, and with --tray a tray host (trayer) as well. Everything started
# here is stopped again when the command ends.
#
#   run-with-x.sh [--tray] [--size WxH] command [args...]
set -u

tray=0
size=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --size) size=$2; shift 2 ;;
    *) break ;;
  esac
done

workdir=$(mktemp -d "${TMPDIR:-/tmp}/zc-x.XXXXXX")
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number to the pipe.
exec 3>"$workdir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 200); do
  [ -s "$workdir/display" ] && break
  sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
  echo "run-with-x: Xvfb did not start" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
unset WAYLAND_DISPLAY

# openbox runs its --startup command once it has fully started and manages
# windows; a window mapped before that may wait seconds for its frame on a
# busy machine.
openbox --sm-disable --startup "touch '$workdir/wm-ready'" >"$workdir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do
  [ -e "$workdir/wm-ready" ] && break
  sleep 0.05
done
if [ ! -e "$workdir/wm-ready" ]; then
  echo "run-with-x: openbox did not start" >&2
  cat "$workdir/openbox.log" >&2
  exit 1
fi

if [ "$tray" = 1 ]; then
  trayer --edge top --align right --widthtype request --height 32 \
         --SetDockType true --SetPartialStrut true >"$workdir/trayer.log" 2>&1 &
  pids+=($!)
  # Ready once its panel is shown: an icon that docks earlier can leave the
  # panel unplaced and one pixel wide, the icon out of sight.
  for _ in $(seq 1 400); do
    xdotool search --onlyvisible --class '^trayer$' >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

export QT_QPA_PLATFORM=xcb
"$@"
