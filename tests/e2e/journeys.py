#!/usr/bin/python3
"""End-to-end journeys: the built program on a real X server with a tray
host, used only from outside, as a person would.

    journeys.py JOURNEY --program PATH [--artifacts DIR]

Each journey starts the program on a fresh store in a temporary folder and
checks what a person would see (windows by their captions, the texts of
message boxes) and what lands in the store and the log files.
"""

import argparse
import glob
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (PRODUCT_KEY, VALUE_SIZE, Failure, Journey, PgStore, PrivateDisplay,
                     Program, ScreenCover, ServiceBus, Skip, Store, WindowWatcher,
                     covering_windows, geometry,
                     key, on_display, open_tray_menu, read_lines, run, screen_size, screenshot,
                     send_text, top_level, tray_icon, tray_icon_place, type_text, wait_active,
                     wait_gone, wait_line, wait_until, wait_window, windows)
from zorbel import (ADD_USER, LOGON, PERSONAL_MESSAGE, REFUSAL, SETTINGS, TIME_OUT, WARNING,
                    account_form,
                    add_account, answer_message, backdrop, fill, logon, open_settings,
                    tray_logon_as_another_user)

SKIPPED = 77  # the exit status CTest counts as a skip

# The clock starts at a fixed time of a fixed day, far from the end of a
# month, so that no reset period can run out while a journey runs.
START_AT = "2030-06-12 09:00:00"

FIRST_RUN_VALUES = [
    ("autorun", "0"), ("ltmessage", "0"), ("lttmessage", ""), ("ttout", "5"),
    ("Timeout", "3"), ("cmuser", "0"), ("muser", ""), ("pwwav", "0"), ("pwwavfile", ""),
    ("llog", "0"), ("lfile", "'"), ("lio", "0"), ("ctimeout", "0"), ("item", "1"),
    ("auto", "0"),
]


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, found {actual!r}")


class Setting:
    """One run of a journey: a temporary folder with the store and the log
    files, and the program started on them."""

    def __init__(self, args, name, rate, client=False, service_env=None):
        self.folder = tempfile.mkdtemp(prefix=f"zc-e2e-{name}-")
        self.store = Store(os.path.join(self.folder, "store.db"))
        self.journey = Journey(name, args.artifacts)
        self.helpers = []
        self.cleanups = []  # run at the end, the last first
        self.service = None
        if client:
            # The program as the client of the enforcement service, which
            # alone opens the store.
            if not args.service:
                raise Skip("the journey needs the service (--service)")
            self.service = ServiceBus(args.service, self.store.path, self.folder, rate,
                                      START_AT, env=service_env)
            try:
                self.service.start()
            except Exception:
                self.service.close()
                raise
            self.cleanups.append(self.service.close)
            self.program = Program(args.program, None, self.folder, rate=rate,
                                   start_at=START_AT,
                                   env={"DBUS_SYSTEM_BUS_ADDRESS": self.service.address})
        else:
            self.program = Program(args.program, self.store.path, self.folder, rate=rate,
                                   start_at=START_AT)
        self.watcher = WindowWatcher()

    def path(self, name):
        return os.path.join(self.folder, name)

    def log_path(self, name):
        """A log file of the journey: in the service's log folder, the only
        place the service writes them, when there is a service."""
        return os.path.join(self.service.logs, name) if self.service else self.path(name)

    def close(self, passed):
        self.program.stop()
        for cleanup in reversed(self.cleanups):
            cleanup()
        for helper in self.helpers:
            helper.terminate()
            helper.wait()
        self.watcher.close()
        if passed:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            print(f"[{self.journey.name}] kept the store and logs in {self.folder}")
            for output in sorted(os.listdir(self.folder)):
                if output.endswith(".output"):
                    print(f"--- {output}\n{open(self.path(output)).read()}")


# ---------------------------------------------------------------- journeys

def typing_xterm(s, typed):
    """An ordinary window of another program (an xterm) that writes what it
    is typed into the file typed, shown to take keys; returns its window."""
    with s.journey.step("an ordinary window of another program takes typed keys (xterm)"):
        s.helpers.append(subprocess.Popen(
            ["xterm", "-T", "scratch", "-xrm", "XTerm*allowSendEvents: true", "-e", "sh", "-c",
             f'exec cat > "{typed}"'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        xterm = wait_window("scratch")
        wait_active(xterm, "the xterm")
        type_text("before the lock")
        key("Return")
        wait_line(typed, "^before the lock$", "the typed line in the xterm")
    return xterm


def first_run(s):
    """First run on an empty store: the person becomes an administrator,
    the icon appears, the settings window opens, the first-run values are
    stored."""
    j = s.journey
    with j.step("the program starts on an empty store"):
        s.program.start()
    with j.step("its icon appears in the notification area"):
        tray_icon(timeout=30)
    with j.step('"Settings", the tray menu\'s first item, opens "Zorbel Control - Settings"'):
        open_settings()
    with j.step("nobody to log on: no logon screen and no backdrop"):
        check(not windows(LOGON), "a logon screen is up although no account exists")
        check(backdrop() is None, "the screen is covered although no account exists")
    with j.step("the store holds the first-run values, each in a 100-byte NUL-padded field"):
        for name, expected in FIRST_RUN_VALUES:
            raw = s.store.raw(PRODUCT_KEY, name)
            check(raw is not None, f'global value "{name}" was not written')
            check_equal(raw, expected.encode("latin-1").ljust(VALUE_SIZE, b"\0"),
                        f'the stored field of "{name}"')
        check_equal(s.store.global_value("Number"), "0", "the count of accounts")
    with j.step('"Auto-Run on startup" and Apply: the start-up entry runs the program on '
                'the same store'):
        # Only where the system folder is hidden from the program (as root):
        # elsewhere the entry would go into the user's own start-up folder.
        if os.access("/etc/xdg/autostart", os.W_OK):
            # From the tab row to "Auto-Run on startup", the tab's first control
            fill(["Tab", "space", "alt+a"])
            entry = os.path.join(s.folder, "autostart", "zorbel-control.desktop")
            wait_until("the start-up entry", lambda: os.path.exists(entry))
            with open(entry) as f:
                lines = f.read().splitlines()
            check_equal([l for l in lines if l.startswith("Exec=")],
                        [f'Exec="{s.program.executable}" "--store" "{s.store.path}"'],
                        "the entry's command")
            check_equal(s.store.global_value("autorun"), "1", 'global value "autorun"')
    with j.step("a second start on the same store is refused with a message, and ends"):
        since = s.watcher.mark()
        second = Program(s.program.executable, s.store.path, s.folder, name="second").start()
        answer_message(s.watcher, REFUSAL, since)  # "Zorbel Control is running already ..."
        wait_until("the second program to end", lambda: not second.running())
        check_equal(second.process.returncode, 1, "the second program's exit status")
        check("running already" in second.log(), f"the second program said: {second.log()!r}")
        check(s.program.running(), "the first program ended too")
    with j.step('"Close" from the tray menu ends the program'):
        open_tray_menu()
        key("Up", "Return")
        wait_until("the program to end", lambda: not s.program.running())
        check_equal(s.program.process.returncode, 0, "the exit status")


def admin_and_countdown(s):
    """The administrator creates a timed account and turns on logging, then
    hands the machine over; the account's user is refused with a wrong
    password, logs on with the right one in other capitals, is warned, times
    out, and is refused as out of time afterwards."""
    j = s.journey
    own_log, global_log = s.log_path("alice.log"), s.log_path("global.log")
    typed = s.path("typed.txt")

    with j.step("the program starts as administrator with its tray icon"):
        s.program.start()
        tray_icon(timeout=30)
    xterm = typing_xterm(s, typed)

    settings = None
    with j.step('"&Add User" on "Users" opens "Zorbel Control - [Add User]"; the account is saved'):
        settings = open_settings()
        key("Right")  # the tab row: "General" -> "Users"
        add_account(settings, s.store, 1, account_form(
            "Alice Example", "alice", "SeCrEt9", "M", 0, 3, log_file=own_log,
            message="Welcome back, Alice"))
    with j.step("the store holds the account as typed, its password only as a record"):
        for name, expected in [("Real_name", "Alice Example"), ("logid", "alice"),
                               ("rights", "0"), ("timelimit", "3"), ("timeleft", "3"),
                               ("used", "2"), ("lonoff", "1"), ("lname", own_log),
                               ("clogs", "2"), ("ckmessage", "1"),
                               ("dmessage", "Welcome back, Alice"), ("lastres", "2030-06-12")]:
            check_equal(s.store.user_value(1, name), expected, f'account value "{name}"')
        record = s.store.user_value(1, "password")
        check(record and "SeCrEt9".lower() not in record.lower(),
              f"the password is stored readably: {record!r}")
        check_equal(s.store.global_value("Number"), "1", "the count of accounts")

    with j.step('the warning, the time-out message and global logging are set and applied'):
        fill([
            # "General": from the tab row past "Auto-Run on startup" to "Tell
            # use they are running out of time?", two minutes before, and the
            # warning's text
            "Left", "Tab", "Tab", "space", "Tab", "ctrl+a", "=2", "Tab", "=Two minutes left",
            # past "Users" to "Time Outs": "Display Zorbel Control Logon",
            # "Display Message to User" and its text
            "ctrl+Tab", "ctrl+Tab", "=D", "Tab", "space", "Tab", "=Time is up",
            # "Logging": "Log Everything", the file, "Log Logins/Logouts" and
            # "Log User Timeouts"
            "ctrl+Tab", "space", "Tab", "=" + global_log, "Tab", "Tab", "Tab", "space", "Tab",
            "space",
            "alt+a",  # &Apply
        ])
        wait_until("the global log switch to be stored",
                   lambda: s.store.global_value("llog") == "1")
        for name, expected in [("ltmessage", "1"), ("ttout", "2"),
                               ("lttmessage", "Two minutes left"), ("Timeout", "3"),
                               ("cmuser", "1"), ("muser", "Time is up"), ("lfile", global_log),
                               ("lio", "1"), ("ctimeout", "1")]:
            check_equal(s.store.global_value(name), expected, f'global value "{name}"')

    logon_screen = None
    with j.step('"Logon as another user": the backdrop and the logon screen come up'):
        tray_logon_as_another_user()
        logon_screen = wait_window(LOGON)
        wait_until("the backdrop over the whole screen", backdrop)
        wait_gone(settings, "the settings window")

    with j.step("keys typed into the xterm do not arrive there while the screen is locked"):
        run("xdotool", "windowactivate", str(xterm), check=False)
        type_text("qqqq")
        key("Return")
        # Sent events pass any grab: once this line has arrived, every key
        # typed before it has been delivered too, wherever it went.
        send_text(xterm, "marker")
        wait_line(typed, "^marker$", "the sent marker line in the xterm")
        check_equal(read_lines(typed), ["before the lock", "marker"], "the lines in the xterm")
        check(windows(LOGON), "the logon screen went away")

    with j.step('a wrong password is refused: "You enter the wrong password"'):
        since = s.watcher.mark()
        logon(logon_screen, 0, "secret8")
        answer_message(s.watcher, REFUSAL, since)  # "You enter the wrong password"
        check(windows(LOGON) and backdrop(), "the lock went away after a wrong password")
        check_equal(read_lines(global_log), [], "the global log after a refusal")

    with j.step("the right password in other capitals logs on; the personal message shows"):
        since = s.watcher.mark()
        logon(logon_screen, 0, "sEcReT9", again=True)
        answer_message(s.watcher, PERSONAL_MESSAGE, since)
        wait_gone(logon_screen, "the logon screen")
        wait_until("the backdrop to go", lambda: backdrop() is None)
    with j.step("both log files receive the logon line"):
        # In the date form of the first run's "item" 1, which Apply kept.
        wait_line(own_log, r"^alice Logged On: 12 June \d\d:\d\d:\d\d$",
                  "the logon line in the account's log")
        wait_line(global_log, r"^alice Logged On: ", "the logon line in the global log")

    with j.step('the countdown warns ("Zorbel Control - Time out Warning") and times out'):
        s.watcher.wait_seen(WARNING, since, timeout=30)
        s.watcher.wait_seen(TIME_OUT, since, timeout=30)
        s.store.wait_user_value(1, "timeleft", lambda v: v == "-1",
                                'the account\'s "timeleft" to become "-1"')
    with j.step("the time-out and logoff lines are logged"):
        wait_line(global_log, r"^alice Ran out of time at: ", "the time-out line")
        wait_line(global_log, r"^alice Logged off: ", "the logoff line in the global log")
        wait_line(own_log, r"^alice Logged off: ", "the logoff line in the account's log")
        check(not [l for l in read_lines(own_log) if "Ran out of time" in l],
              "a time-out line went to the account's own log")
    with j.step("the logon screen returns over the backdrop"):
        logon_screen = s.watcher.wait_seen(LOGON, since, timeout=30)
        logon_screen = wait_window(LOGON)
        wait_until("the backdrop over the whole screen", backdrop)
        if s.service:
            # The client took up the time-out in time: the service leaves the
            # desktop session to it.
            check(not s.service.logind_calls("TerminateSession"),
                  f"the service ended the desktop session: {s.service.log()!r}")

    with j.step("the same account is then refused as out of time"):
        since = s.watcher.mark()
        logon(logon_screen, 0, "SECRET9")
        answer_message(s.watcher, PERSONAL_MESSAGE, since)
        # "You are out of time please wait until next reset, account locked"
        answer_message(s.watcher, REFUSAL, since)
        check(windows(LOGON) and backdrop(), "the lock went away for a used-up account")
        check_equal(s.store.user_value(1, "timeleft"), "-1", '"timeleft" after the refusal')


def crash_resume(s):
    """The program is killed during a counted session and started again: the
    account resumes from the last minute stored, not from its allowance."""
    j = s.journey
    bob_logs_on(s, "an account with a two-hour allowance is created", down_to=110)
    left = None
    with j.step("the program is killed with SIGKILL in the middle of the session"):
        s.program.kill(signal.SIGKILL)
        wait_until("the tray icon to go", lambda: tray_icon_place() is None)
        left = int(s.store.user_value(1, "timeleft"))
        check(0 < left <= 110, f'"timeleft" after the kill is {left}')
    with j.step("started again, the program comes up at the logon screen"):
        s.program.start()
        logon_screen = wait_window(LOGON, timeout=30)
        wait_until("the backdrop over the whole screen", backdrop)
        check_equal(int(s.store.user_value(1, "timeleft")), left, '"timeleft" before the logon')
    with j.step("after the logon the count goes on from the stored minute"):
        logon(logon_screen, 0, "Pw-4-bob")
        after = s.store.wait_user_value(1, "timeleft", lambda v: int(v) != left,
                                        '"timeleft" to change', timeout=30)
        check(left - 3 <= int(after) <= left - 1,
              f'"timeleft" went from {left} to {after}: the count did not resume')


def application_log(s):
    """A counted session with other programs' windows open, one of them
    minimised and one on another desktop, and the countdown's warning up for
    a tick: the account's log holds the logon, one line for each of those
    programs, and the logoff, and nothing for the desktop's machinery (the
    window manager, the tray host, toolkit helper windows) or for the
    program's own windows."""
    j = s.journey
    own_log = s.log_path("alice.log")
    applications = ["zc editor", "zc minimised", "zc elsewhere"]

    with j.step("the administrator creates a four-minute account that logs its applications"):
        s.program.start()
        tray_icon(timeout=30)
        settings = open_settings()
        key("Right")
        add_account(settings, s.store, 1, account_form("Alice Example", "alice", "Pw-4-alice",
                                                       "M", 0, 4, log_file=own_log))
        check_equal(s.store.user_value(1, "apps"), "0", 'the account\'s "apps"')
        check_equal(s.store.user_value(1, "clogs"), "2", 'the account\'s "clogs"')
    with j.step("the warning is set to come two minutes before the end"):
        # From the tab row past "Auto-Run on startup" to "Tell use they are
        # running out of time?"
        fill(["Left", "Tab", "Tab", "space", "Tab", "ctrl+a", "=2", "Tab", "=Two minutes left",
              "alt+a"])
        wait_until("the warning to be stored", lambda: s.store.global_value("ltmessage") == "1")
        check_equal(s.store.global_value("ttout"), "2", 'global value "ttout"')

    with j.step("three other programs are open: one shown, one minimised, one elsewhere"):
        shown = {}
        for title in applications:
            s.helpers.append(subprocess.Popen(["xterm", "-T", title, "-e", "sleep", "600"],
                                              stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            shown[title] = wait_window(title)
        run("xdotool", "windowminimize", "--sync", str(shown["zc minimised"]))
        run("xdotool", "set_desktop_for_window", str(shown["zc elsewhere"]), "1")
        wait_until("the two to leave the screen",
                   lambda: not windows("zc minimised") and not windows("zc elsewhere"))

    with j.step("the account logs on and its session runs out"):
        tray_logon_as_another_user()
        logon_screen = wait_window(LOGON)
        since = s.watcher.mark()
        logon(logon_screen, 0, "Pw-4-alice")
        wait_gone(logon_screen, "the logon screen")
        s.watcher.wait_seen(WARNING, since, timeout=30)
        wait_line(own_log, r"^alice Logged off: ", "the logoff line in the account's log",
                  timeout=30)

    with j.step("the account's log: the logon, each program once, the logoff"):
        lines = read_lines(own_log)
        # The service says after the logoff why the logon ended.
        if lines and lines[-1].startswith("alice Session ended ("):
            check(lines[-1].startswith("alice Session ended (the time was used up): "),
                  f"the account's log gives another reason for the end: {lines[-1]!r}")
            lines = lines[:-1]
        check(len(lines) >= 2 and lines[0].startswith("alice Logged On: ") and
              lines[-1].startswith("alice Logged off: "),
              f"the account's log does not run from logon to logoff: {lines!r}")
        running = []
        for line in lines[1:-1]:
            m = re.fullmatch(r"\tUser alice is running (.*) at : .+", line)
            check(m, f"a line in the account's log is no application line: {line!r}")
            running.append(m.group(1))
        check_equal(sorted(running), sorted(applications),
                    "the applications in the account's log")


def store_wait_window():
    """The program's window over the backdrop while its store cannot be
    used, or None while there is none."""
    width, height = screen_size()
    for win in windows(REFUSAL, cls="tarnvex"):
        if geometry(win)[2:] != (width, height):
            return win
    return None


class HeldStore:
    """Another program holding the store's write lock: a sqlite3 connection
    inside BEGIN EXCLUSIVE, until let go."""

    reason = "the file is locked by another program"

    def __init__(self, s):
        self.db = sqlite3.connect(s.store.path, isolation_level=None, timeout=5)
        self.db.execute("BEGIN EXCLUSIVE")

    def let_go(self):
        self.db.execute("ROLLBACK")
        self.db.close()


class ShutFolder:
    """The store's folder with every permission taken away (chmod 000)."""

    reason = "Permission denied"

    def __init__(self, s):
        self.folder = os.path.dirname(s.store.path)
        os.chmod(self.folder, 0)

    def let_go(self):
        os.chmod(self.folder, 0o700)


def store_wait(s, hold):
    """The program started on a store with an account that cannot be opened
    for now keeps the seat locked: the backdrop and a window that says why,
    keys kept from other programs, a new try every few seconds; once the
    store can be used again the logon screen takes the lock over, with no
    moment in between when the keys reach another program, and the account
    logs on."""
    j = s.journey
    typed = s.path("typed.txt")
    retry = 3.0 / s.program.rate  # the program's retry interval, in real seconds

    with j.step("an administrator creates an account, then closes the program"):
        s.program.start()
        tray_icon(timeout=30)
        settings = open_settings()
        key("Right")
        add_account(settings, s.store, 1,
                    account_form("Alice Example", "alice", "Pw-4-alice", "M", 1, 0))
        open_tray_menu()
        key("Up", "Return")  # "Close"
        wait_until("the program to end", lambda: not s.program.running())
        check_equal(s.program.process.returncode, 0, "the exit status")
    with j.step("the store moves into a folder of its own"):
        seat = s.path("seat")
        os.mkdir(seat, 0o700)
        for side in ["", "-wal", "-shm"]:
            if os.path.exists(s.store.path + side):
                os.rename(s.store.path + side, os.path.join(seat, "store.db" + side))
        s.store = Store(os.path.join(seat, "store.db"))
        s.program = Program(s.program.executable, s.store.path, s.folder, rate=s.program.rate,
                            start_at=START_AT, name="seat")
        check_equal(s.store.user_value(1, "logid"), "alice", "the moved store's account")
    xterm = typing_xterm(s, typed)

    held = None
    with j.step("the store cannot be opened for now; the program starts on it"):
        held = hold(s)
        s.program.start()
    with j.step("the backdrop covers the screen and a window over it says why"):
        wait_until("the backdrop over the whole screen", backdrop, timeout=30)
        win = wait_until("the window that says why the seat is locked", store_wait_window)
        wait_until("the window to be in sight, above every other window",
                   lambda: not covering_windows(win), timeout=5)
        width, height = screen_size()
        x, y, w, h = geometry(win)
        check(0 <= x and 0 <= y and x + w <= width and y + h <= height,
              f"the window lies off the screen: {(x, y, w, h)}")
        check(abs(2 * x + w - width) <= 2 and abs(2 * y + h - height) <= 2,
              f"the window is not in the middle of the screen: {(x, y, w, h)}")
        check(not windows(LOGON), "a logon screen is up on a store that cannot be opened")
        screenshot(os.path.join(j.artifacts, f"{j.name}-wait.png"))
    with j.step("the program says which store it cannot open, why, and that it tries again"):
        said = wait_until("the program's line on standard error",
                          lambda: re.search(r"^tarnvex: Cannot open the store (.*): (.*); the "
                                            r"seat stays locked, trying again every \d+ s$",
                                            s.program.log(), re.M))
        check_equal(said.group(1), s.store.path, "the store named")
        check(hold.reason in said.group(2), f"the reason given: {said.group(2)!r}")
    with j.step("keys typed into the xterm do not arrive there while the store is tried again"):
        deadline = time.monotonic() + 2 * retry
        while time.monotonic() < deadline:
            run("xdotool", "windowactivate", str(xterm), check=False)
            type_text("qqqq")
            check(s.program.running(), f"the program ended: {s.program.log()!r}")
            check(backdrop() and store_wait_window(), "the lock went away")
        send_text(xterm, "marker")
        wait_line(typed, "^marker$", "the sent marker line in the xterm")
        check_equal(read_lines(typed), ["before the lock", "marker"], "the lines in the xterm")
        check(not windows(LOGON), "a logon screen is up on a store that cannot be opened")

    logon_screen = None
    with j.step("the store is let go: the logon screen comes within a few retries, and keys "
                "typed all the while never reach the xterm"):
        cover = ScreenCover(top_level(backdrop()), s.folder)
        run("xdotool", "windowactivate", str(xterm), check=False)
        held.let_go()
        held = None
        let_go = time.monotonic()
        shown_at = None
        while shown_at is None or time.monotonic() < shown_at + 1.0:
            run("xdotool", "windowactivate", str(xterm), check=False)
            key("q")
            if shown_at is None and windows(LOGON):
                shown_at = time.monotonic()
            check(time.monotonic() < let_go + 3 * retry + 5,
                  "no logon screen within three retries of the store being let go")
        gaps = cover.gaps()
        check(not gaps, f"the screen was left uncovered after: {gaps[:1]}")
        send_text(xterm, "after")
        wait_line(typed, "^.*after$", "the sent line after the hand-over")
        check_equal(read_lines(typed), ["before the lock", "marker", "after"],
                    "the lines in the xterm")
        logon_screen = wait_window(LOGON)
        wait_gone(win, "the window that said why the seat was locked")
        print(f"[{j.name}]   the logon screen came {shown_at - let_go:.2f} s after the store "
              f"was let go", flush=True)
    with j.step("the account logs on, and the seat is free"):
        logon(logon_screen, 0, "Pw-4-alice")
        wait_gone(logon_screen, "the logon screen")
        wait_until("the backdrop to go", lambda: backdrop() is None)
        check(s.program.running(), "the program ended")


def store_held(s):
    """Another program holds the store's write lock (BEGIN EXCLUSIVE)."""
    store_wait(s, HeldStore)


def store_folder_shut(s):
    """The store's folder has lost its permissions (chmod 000). As root the
    program would open it anyway, so this runs only for another user."""
    if os.geteuid() == 0:
        raise Skip("root enters a folder of mode 000")
    store_wait(s, ShutFolder)


def room_of_two(s):
    """Two programs on two displays share one store on the tests' PostgreSQL
    server: an account logged on at the first seat is refused at the second,
    naming the first, and logs on there once "Logon as another user" at the
    first has ended its session."""
    j = s.journey
    host = os.environ.get("ZC_TEST_PG_HOST", "")
    psql = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))
    if not host or not os.path.exists(os.path.join(host, ".s.PGSQL.5432")) or not psql:
        raise Skip("no PostgreSQL server for the tests")
    database = f"zc_e2e_{os.getpid()}"
    server = PgStore(f"postgresql:///postgres?host={host}&user=zc", psql[-1])
    server.query(f"CREATE DATABASE {database};")
    s.cleanups.append(lambda: server.query(f"DROP DATABASE IF EXISTS {database} WITH (FORCE);"))
    s.store = PgStore(f"postgresql:///{database}?host={host}&user=zc", psql[-1])
    first = Program(s.program.executable, s.store.path, s.folder, rate=s.program.rate,
                    start_at=START_AT, name="first", args=["--seat", "room/one"])
    s.program = first

    def live_seat():
        rows = s.store.query("SELECT seat FROM leases WHERE account = 1 AND expires > now();")
        return rows[0][0] if rows else None

    with j.step("the first seat starts on the empty database and creates an account"):
        first.start()
        tray_icon(timeout=30)
        settings = open_settings()
        key("Right")
        add_account(settings, s.store, 1, account_form("Bob Example", "bob", "Pw-4-bob", "M", 2,
                                                       0))
    with j.step("the account logs on at the first seat, which holds its lease"):
        tray_logon_as_another_user()
        logon_screen = wait_window(LOGON)
        logon(logon_screen, 0, "Pw-4-bob")
        wait_gone(logon_screen, "the logon screen")
        wait_until("the first seat's lease", lambda: live_seat() == "room/one")

    second_display = PrivateDisplay(s.folder)
    s.cleanups.append(second_display.close)
    with on_display(second_display.display):
        watcher = WindowWatcher()
        s.cleanups.append(watcher.close)
        second = Program(first.executable, s.store.path, s.folder, rate=first.rate,
                         start_at=START_AT, name="second", args=["--seat", "room/two"]).start()
        s.cleanups.append(second.stop)
        with j.step("the second seat, on a display of its own, comes up at the logon screen"):
            second_logon = wait_window(LOGON, timeout=30)
        with j.step("the same account is refused there with a message, and stays at the first"):
            since = watcher.mark()
            logon(second_logon, 0, "Pw-4-bob")
            answer_message(watcher, REFUSAL, since)
            check(windows(LOGON), "the logon screen of the second seat went")
            check_equal(live_seat(), "room/one", "the seat holding the lease")

    with j.step('"Logon as another user" at the first seat ends its session there'):
        tray_logon_as_another_user(counted=True)
        wait_window(LOGON)
        wait_until("the first seat's lease to end", lambda: live_seat() is None)

    with on_display(second_display.display):
        with j.step("now the account logs on at the second seat"):
            logon(second_logon, 0, "Pw-4-bob", again=True)
            wait_gone(second_logon, "the second seat's logon screen")
            wait_until("the second seat's lease", lambda: live_seat() == "room/two")


def bob_logs_on(s, first_step, down_to):
    """The program is started as the administrator of an empty store, who
    makes an account with a two-hour allowance; it logs on, and its count
    falls to down_to minutes in the store."""
    j = s.journey
    with j.step(first_step):
        s.program.start()
        tray_icon(timeout=30)
        settings = open_settings()
        key("Right")
        add_account(settings, s.store, 1, account_form("Bob Example", "bob", "Pw-4-bob", "M", 2,
                                                       0))
        check_equal(s.store.user_value(1, "timeleft"), "120", '"timeleft" of the new account')
    with j.step("the account logs on and its minutes are counted down in the store"):
        tray_logon_as_another_user()
        logon_screen = wait_window(LOGON)
        logon(logon_screen, 0, "Pw-4-bob")
        wait_gone(logon_screen, "the logon screen")
        s.store.wait_user_value(1, "timeleft", lambda v: int(v) <= down_to,
                                f'"timeleft" to fall to {down_to} minutes', timeout=30)


def client_setup(s):
    bob_logs_on(s, "the client starts as administrator of the service's empty store",
                down_to=117)


def client_killed(s):
    """The client of a counted session is killed: the service goes on
    counting; a client started again in time picks the session up without a
    logon; a client that stays away has its desktop session ended."""
    j = s.journey
    client_setup(s)
    left = None
    with j.step("the client is killed with SIGKILL: the count goes on in the service"):
        s.program.kill(signal.SIGKILL)
        wait_until("the tray icon to go", lambda: tray_icon_place() is None)
        left = int(s.store.user_value(1, "timeleft"))
        s.store.wait_user_value(1, "timeleft", lambda v: int(v) <= left - 2,
                                '"timeleft" to go on falling without a client', timeout=30)
        check(not s.service.logind_calls("TerminateSession"),
              "the session was ended although the client may still come back")
    with j.step("started again within the grace, the client resumes the count: no logon"):
        s.program.start()
        tray_icon(timeout=30)
        check(not windows(LOGON), "the restarted client asks for a logon")
        check(backdrop() is None, "the restarted client covers the screen")
        now = int(s.store.user_value(1, "timeleft"))
        s.store.wait_user_value(1, "timeleft", lambda v: int(v) < now,
                                '"timeleft" to go on falling', timeout=30)
        check(not s.service.logind_calls("TerminateSession"),
              "the session was ended although its client came back")
    with j.step("killed again and not restarted: the service ends the desktop session"):
        s.program.kill(signal.SIGKILL)
        wait_until("TerminateSession of the client's session at logind",
                   lambda: s.service.logind_calls("TerminateSession"), timeout=60)
        check_equal(s.service.logind_calls("TerminateSession")[0].split()[-1],
                    f'"{ServiceBus.SESSION}"', "the session ended")
        check("client" in s.service.log(), f"the service said nothing of why: {s.service.log()!r}")


def service_killed(s):
    """The service is killed with SIGKILL during a counted session and
    started again: it picks the session up from its own state, at most one
    minute is lost, and the client goes on without a new logon."""
    j = s.journey
    client_setup(s)
    with j.step("the service is killed and started again: the count resumes"):
        s.service.kill(signal.SIGKILL)
        left = int(s.store.user_value(1, "timeleft"))
        s.service.start()
        after = int(s.store.wait_user_value(1, "timeleft", lambda v: int(v) < left,
                                            '"timeleft" to fall again', timeout=30))
        check(left - 2 <= after, f'"timeleft" went from {left} to {after}')
    with j.step("the client is still logged on: no logon screen, and the tray answers"):
        check(not windows(LOGON), "the client fell back to the logon screen")
        check(s.program.running(), "the client ended with the service")
        check(not s.service.logind_calls("TerminateSession"), "the session was ended")


# Each journey with the speed of its clock: a tick of 65335 ms takes a third
# of a second at x200. The countdown journey runs at half that speed, so that
# its time-out message, up for one tick, is still up when the journey looks.
def keyboard_and_screen_reader(s):
    """An administrator who works by keyboard alone, with a screen reader:
    every window's controls have names of their own on the accessibility
    bus, the tray menu lies under the tray icon, the boxes are alerts; an
    account is created and its password changed with keys only (the screen
    reader's press opens the tray menu), and the new password logs on while
    the old one is refused."""
    import screen_reader as sr
    j = s.journey
    bus = sr.AccessibilityBus(s.folder).start()
    s.cleanups.append(bus.close)
    s.program.env.update(bus.program_env())
    with j.step("the program starts on an empty store; its tree is on the accessibility bus"):
        s.program.start()
        app = sr.application()
    with j.step("the tray icon is a button named by its tip; its press opens the tray menu "
                "under it"):
        menu = sr.open_tray_menu(app)
        check_equal(sr.item_names(menu), ["Settings", "Create Account",
                                          "Logon as another user", "Close"],
                    "the tray menu's items")
    with j.step('"Settings" by the keys: every control of the four tabs is named'):
        key("Down", "Return")
        settings = wait_window(SETTINGS)
        wait_active(settings, "the settings window")
        tree = sr.top_level(app, SETTINGS)
        for tab in ["General", "Users", "Time Outs", "Logging"]:
            sr.wait_tab(tree, tab)
            sr.check_window(tree, f'the settings window\'s "{tab}" tab')
            key("Right")
        key("Left", "Left")  # back to "Users"
        sr.wait_tab(tree, "Users")
    with j.step('"Add User": every tab of the user editor is named; the account is typed in '
                'and applied'):
        key("alt+a")
        editor = wait_window(ADD_USER)
        wait_active(editor, "the user editor")
        tree = sr.top_level(app, ADD_USER)
        strokes = {
            # Real Name, Logon ID, Windows Logon ID, Administrator, Default
            # Password, Re-Type Password
            "Add": ["Tab", "=Ann Example", "Tab", "=ann", "Tab", "Tab", "Tab", "=first1",
                    "Tab", "=first1"],
            # Time Used by (a letter picks the period), Hours, Minutes
            "Time": ["=d", "Tab", "=2", "Tab", "=0"],
        }
        for tab in ["Add", "Time", "General", "Logging", "Messages", "Reset"]:
            if tab != "Add":
                key("ctrl+Tab")
            sr.wait_tab(tree, tab)
            sr.check_window(tree, f'the user editor\'s "{tab}" tab')
            fill(strokes.get(tab, []))
        key("alt+a")  # &Apply
        wait_until("the account to be saved", lambda: s.store.user_value(1, "logid") == "ann")
        key("Escape")
        wait_gone(editor, "the user editor")
        wait_active(settings, "the settings window")
    with j.step('the account picked in the list by the keys; "Modify User" and its '
                '"Change Password": the password dialog is named'):
        key("Tab", "space")  # from the tab row into the list: its first row, picked
        key("alt+m")
        caption = "Zorbel Control - Modify [Ann Example]"
        modify = wait_window(caption)
        wait_active(modify, "the user editor")
        tree = sr.top_level(app, caption)
        sr.check_window(tree, "the user editor changing an account")
        # Real Name, Logon ID, Windows Logon ID, Administrator, Change Password
        key("Tab", "Tab", "Tab", "Tab", "Tab")
        sr.wait_focus(app, "Change Password")
        key("space")
        dialog = wait_window("Please Enter Password")
        wait_active(dialog, "the password dialog")
        sr.check_window(sr.top_level(app, "Please Enter Password"), "the password dialog")
        fill(["=first1", "Tab", "=second2", "Tab", "=second2", "Return"])
        sr.check_alert(app, "Zorbel control", "Password has been changed", ["OK"])
        key("Return")
        wait_gone(dialog, "the password dialog")
        wait_active(modify, "the user editor")
        key("Escape")
        wait_gone(modify, "the user editor")
        wait_active(settings, "the settings window")
    with j.step('the menu key on the account\'s row opens its popup menu; "User Information" '
                'names every item'):
        key("Menu")
        popup = sr.popup_menu(app)
        items = sr.item_names(popup)
        check("User Information" in items and "Reset" in items and all(items),
              f"the popup menu's items: {items}")
        key("Down", "Down", "Right")  # the account's line, then "User Information"
        info = sr.submenu(popup, "User Information")
        lines = sr.item_names(info)
        check(len(lines) == 9 and all(n.strip() for n in lines),
              f'the items of "User Information": {lines}')
        key("Escape", "Escape")
        wait_until("the popup menu to close", lambda: not sr.showing(popup))
    with j.step('"Logon as another user" from the tray menu: the logon screen is named'):
        sr.open_tray_menu(app)
        key("Up", "Up", "Return")
        screen = wait_window(LOGON)
        sr.check_window(sr.top_level(app, LOGON), "the logon screen")
    with j.step("the old password is refused with a box that is an alert"):
        logon(screen, 0, "first1")
        sr.check_alert(app, REFUSAL, "You enter the wrong password", ["OK"])
        key("Return")
    with j.step("the new password logs on"):
        logon(screen, 0, "second2", again=True)
        wait_gone(screen, "the logon screen")


JOURNEYS = {
    "first_run": (first_run, 200),
    "admin_and_countdown": (admin_and_countdown, 100),
    "crash_resume": (crash_resume, 200),
    "application_log": (application_log, 100),
    "store_held": (store_held, 1),
    "store_folder_shut": (store_folder_shut, 1),
    "room_of_two": (room_of_two, 200),
    "keyboard_and_screen_reader": (keyboard_and_screen_reader, 1),
}
# The same journeys with the program as the service's client, and the
# service's own timings for them (in the fast clock's milliseconds). The
# clock runs slower here: the client's calls to the service time out by it
# (10 s for a call, 60 s for a logon), and at x10 they still allow a second
# and six seconds of real time, enough for a store write that syncs to the
# disk on a busy machine. A client gone for 200,000 ms (three ticks) is ended
# after 20 s.
CLIENT_JOURNEYS = {
    "client_admin_and_countdown": (admin_and_countdown, 10, {}),
    "client_application_log": (application_log, 10, {}),
    "client_killed": (client_killed, 10, {"ZORBEL_CONTROLD_CLIENT_GRACE_MS": "200000"}),
    "client_service_killed": (service_killed, 10,
                              {"ZORBEL_CONTROLD_CLIENT_GRACE_MS": "200000"}),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("journey", choices=sorted([*JOURNEYS, *CLIENT_JOURNEYS]))
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", help="the service, for the journeys in client mode")
    parser.add_argument("--artifacts", default=tempfile.gettempdir())
    args = parser.parse_args()
    if args.journey in CLIENT_JOURNEYS:
        journey, rate, service_env = CLIENT_JOURNEYS[args.journey]
        client = True
    else:
        (journey, rate), service_env, client = JOURNEYS[args.journey], None, False
    try:
        s = Setting(args, args.journey, rate, client=client, service_env=service_env)
    except Skip as reason:
        print(f"[{args.journey}] SKIPPED: {reason}", flush=True)
        return SKIPPED
    status = 1
    try:
        journey(s)
        s.journey.finish()
        status = 0
    except Skip as reason:
        print(f"[{args.journey}] SKIPPED: {reason}", flush=True)
        status = SKIPPED
    except Failure as failure:
        print(f"[{args.journey}] FAILED: {failure}", flush=True)
    finally:
        s.close(passed=status != 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
