#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb with openbox as the window
# manager, and with --tray a tray host (trayer) as well. Everything started
# here is stopped again when the command ends.
#
#   run-with-x.sh [--tray] [--size WxH] [--desktop xfce] [--nested WxH] command [args...]
#
# --desktop xfce: the Xfce desktop's window manager (xfwm4) and its panel
#   along the top edge instead of openbox, with settings of their own in the
#   temporary folder (no session manager, no user's settings, a private
#   session bus for their settings daemon).
# --nested WxH: the command runs on a resizeable nested X server (Xephyr) of
#   that size inside the Xvfb, with the window manager on the nested one.
#   ZC_HOST_DISPLAY names the Xvfb and ZC_NESTED_WINDOW the nested server's
#   window on it: resizing that window resizes the nested screen.
#
# The command finds ZC_WM_REPLACE: a script that starts the same window
# manager again, replacing the running one.
set -u
. "$(cd "$(dirname "$0")" && pwd)/private-bus.sh"

tray=0
size=1280x1024
desktop=openbox
nested=
while [ $# -gt 0 ]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --size) size=$2; shift 2 ;;
    --desktop) desktop=$2; shift 2 ;;
    --nested) nested=$2; shift 2 ;;
    *) break ;;
  esac
done
case "$desktop" in
  openbox|xfce) ;;
  *) echo "run-with-x: unknown desktop '$desktop' (openbox or xfce)" >&2; exit 2 ;;
esac

workdir=$(mktemp -d "${TMPDIR:-/tmp}/zc-x.XXXXXX")
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$(($1 * 2))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# An X server that picks a free display and writes its number to the pipe;
# sets DISPLAY to it.
start_server() {
  local name=$1 log=$2
  shift 2
  rm -f "$workdir/display"
  exec 3>"$workdir/display"
  "$@" -displayfd 3 -nolisten tcp -noreset >"$log" 2>&1 &
  pids+=($!)
  exec 3>&-
  if ! wait_for 100 test -s "$workdir/display"; then
    echo "run-with-x: $name did not start" >&2
    cat "$log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
}

if [ -n "$nested" ]; then
  # Room for the nested screen to grow into.
  start_server Xvfb "$workdir/xvfb.log" Xvfb -screen 0 "2400x1600x24"
  export ZC_HOST_DISPLAY=$DISPLAY
  start_server Xephyr "$workdir/xephyr.log" Xephyr -resizeable -screen "$nested"
  ZC_NESTED_WINDOW=
  for _ in $(seq 1 200); do
    ZC_NESTED_WINDOW=$(DISPLAY=$ZC_HOST_DISPLAY xdotool search --class '^Xephyr$' 2>/dev/null | head -n 1)
    [ -n "$ZC_NESTED_WINDOW" ] && break
    sleep 0.05
  done
  if [ -z "$ZC_NESTED_WINDOW" ]; then
    echo "run-with-x: the nested X server's window did not show" >&2
    exit 1
  fi
  export ZC_NESTED_WINDOW
else
  start_server Xvfb "$workdir/xvfb.log" Xvfb -screen 0 "${size}x24"
fi
unset WAYLAND_DISPLAY

if [ "$desktop" = openbox ]; then
  # openbox runs its --startup command once it has fully started and
  # manages windows; a window mapped before that may wait seconds for its
  # frame on a busy machine.
  openbox --sm-disable --startup "touch '$workdir/wm-ready'" >"$workdir/openbox.log" 2>&1 &
  pids+=($!)
  if ! wait_for 300 test -e "$workdir/wm-ready"; then
    echo "run-with-x: openbox did not start" >&2
    cat "$workdir/openbox.log" >&2
    exit 1
  fi
  printf '#!/bin/sh\nexec openbox --replace --sm-disable\n' >"$workdir/wm-replace"
else
  # A home of its own: the panel's layout below and whatever the desktop
  # writes, never the settings of the user running this.
  home=$workdir/xfce-home
  mkdir -p "$home/.config/xfce4/xfconf/xfce-perchannel-xml" "$home/.cache" "$home/.local/share"
  # One panel along the top edge, as wide as the screen: the applications
  # menu, the window list, the clock and the user's name.
  cat >"$home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
        <value type="int" value="4"/>
        <value type="int" value="5"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="applicationsmenu"/>
    <property name="plugin-2" type="string" value="tasklist"/>
    <property name="plugin-3" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-4" type="string" value="clock"/>
    <property name="plugin-5" type="string" value="actions"/>
  </property>
</channel>
EOF
  # The settings daemon answers on a session bus of this run only; no
  # session manager, no accessibility bus.
  if ! private_bus session "$workdir"; then
    echo "run-with-x: the desktop's session bus did not start" >&2
    exit 1
  fi
  desktop_env=(env -u SESSION_MANAGER HOME="$home" XDG_CONFIG_HOME="$home/.config"
               XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
               XDG_RUNTIME_DIR="$workdir" NO_AT_BRIDGE=1 GTK_A11Y=none
               DBUS_SESSION_BUS_ADDRESS="$bus_address")
  xfconfd=
  for f in /usr/lib/*/xfce4/xfconf/xfconfd /usr/lib/xfce4/xfconf/xfconfd; do
    [ -x "$f" ] && xfconfd=$f && break
  done
  if [ -n "$xfconfd" ]; then
    "${desktop_env[@]}" "$xfconfd" >"$workdir/xfconfd.log" 2>&1 &
    pids+=($!)
  fi
  "${desktop_env[@]}" xfwm4 --compositor=off --sm-client-disable >"$workdir/xfwm4.log" 2>&1 &
  pids+=($!)
  # Managing windows once it names its check window on the root.
  if ! wait_for 300 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    echo "run-with-x: xfwm4 did not start" >&2
    cat "$workdir/xfwm4.log" >&2
    exit 1
  fi
  {
    printf '#!/bin/sh\nexec'
    printf ' %q' "${desktop_env[@]}" xfwm4 --replace --compositor=off --sm-client-disable
    printf '\n'
  } >"$workdir/wm-replace"
  "${desktop_env[@]}" xfce4-panel --sm-client-disable >"$workdir/panel.log" 2>&1 &
  pids+=($!)
  # Ready once the panel is shown and has claimed its edge (its strut).
  panel_ready() {
    local id
    for id in $(xdotool search --onlyvisible --class '^xfce4-panel$' 2>/dev/null); do
      xprop -id "$id" _NET_WM_STRUT_PARTIAL 2>/dev/null | grep -q '= 0, 0, [1-9]' && return 0
    done
    return 1
  }
  if ! wait_for 400 panel_ready; then
    echo "run-with-x: xfce4-panel did not start" >&2
    cat "$workdir/panel.log" >&2
    exit 1
  fi
fi
chmod +x "$workdir/wm-replace"
export ZC_WM_REPLACE=$workdir/wm-replace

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
