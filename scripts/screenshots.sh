#!/usr/bin/env bash
# Takes the screenshots shown in README.md: the real program on a private X
# server (Xvfb, openbox and a tray host), set up from an empty store through
# its own windows, the way an administrator would.
#
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds a built program (default build/); nothing is built here.
# The PNGs go to OUT_DIR (default docs/screenshots/). The clock is set to a
# fixed day, so the dates the windows show do not change from run to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/docs/screenshots}" && cd "${2:-$root/docs/screenshots}" && pwd)
program=$build/src/shell/tarnvex
[ -x "$program" ] || { echo "no program at $program: build first (scripts/build.sh)" >&2; exit 1; }

exec "$root/tests/support/run-with-x.sh" --tray --size 1024x768 \
  /usr/bin/python3 - "$root" "$program" "$out" <<'EOF'
import os
import shutil
import sys
import tempfile
import time

root, program, out = sys.argv[1:4]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))

from desktop import (Program, Store, geometry, key, open_tray_menu, run, screen_size,
                     tray_icon, wait_active, wait_until, wait_window)
from zorbel import (ADD_USER, LOGON, account_form, add_account, backdrop, fill, open_settings,
                    tray_logon_as_another_user)


def settle():
    # Not a test: a moment for the last keystroke to be painted is enough.
    time.sleep(0.5)


def shoot_window(win, name):
    """The window with its frame, as it stands on the screen."""
    settle()
    path = os.path.join(out, name)
    run("import", "-frame", "-window", str(win), path, timeout=30)
    print("wrote", path)


def shoot_area(x, y, w, h, name):
    settle()
    path = os.path.join(out, name)
    run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path, timeout=30)
    print("wrote", path)


folder = tempfile.mkdtemp(prefix="zc-screenshots-")
store = Store(os.path.join(folder, "store.db"))
app = Program(program, store.path, folder, rate=1, start_at="2025-03-14 10:30:00").start()
try:
    tray_icon(timeout=30)
    width, _ = screen_size()

    # The tray menu, beside the icon in the top right corner.
    menu = open_tray_menu()
    mx, my, mw, mh = geometry(menu)
    shoot_area(mx - 16, 0, width - mx + 16, my + mh + 16, "tray-menu.png")
    key("Escape")

    settings = open_settings()
    key("Right")  # "Users"
    add_account(settings, store, 1, account_form(
        "Alice Example", "alice", "Secret-9", "D", 1, 30,
        log_file="/var/log/zorbel-control/alice.log", message="Welcome back, Alice"))
    add_account(settings, store, 2, account_form("Bob Example", "bob", "Secret-8", "W", 5, 0))

    # The user editor, filled in for a third account before it is saved.
    key("alt+a")
    editor = wait_window(ADD_USER)
    wait_active(editor, "the user editor")
    fill(["Tab", "=Carol Example", "Tab", "=carol", "Tab", "=carol", "Tab", "Tab",
          "=Secret-7", "Tab", "=Secret-7"])
    shoot_window(editor, "user-editor.png")
    fill(["ctrl+Tab", "=M", "Tab", "=2", "Tab", "=0", "alt+a"])
    wait_until("the third account", lambda: store.user_value(3, "logid") == "carol")
    key("Escape")
    wait_active(settings, "the settings window")
    shoot_window(settings, "settings-users.png")

    # The other tabs, with what an administrator would set there: "General"
    # from its tab row past "Auto-Run on startup".
    fill(["Left", "Tab", "Tab", "space", "Tab", "ctrl+a", "=5", "Tab",
          "=Five minutes left. Save your work."])
    shoot_window(settings, "settings-general.png")
    fill(["ctrl+Tab", "ctrl+Tab", "=D", "Tab", "space", "Tab",
          "=Your time is up for today."])
    shoot_window(settings, "settings-time-outs.png")
    fill(["ctrl+Tab", "space", "Tab", "=/var/log/zorbel-control/global.log", "Tab", "Tab",
          "Tab", "space", "Tab", "space"])
    shoot_window(settings, "settings-logging.png")
    key("alt+a")
    wait_until("the settings to be applied", lambda: store.global_value("llog") == "1")

    # The logon screen over the backdrop, with the first account chosen.
    tray_logon_as_another_user()
    logon = wait_window(LOGON)
    wait_until("the backdrop", backdrop)
    wait_active(logon, "the logon screen")
    key("Home")
    shoot_area(0, 0, *screen_size(), "logon-screen.png")
finally:
    app.stop()
    shutil.rmtree(folder, ignore_errors=True)
EOF
