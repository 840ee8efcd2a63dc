"""Helpers that use the program the way a person at the machine does.

Everything here works from outside the program: windows are found by their
captions with xdotool and xprop, keys and clicks are sent through the X
server, the settings store is read with sqlite3 and log files are read as
files. Every wait has a timeout and looks again every few milliseconds;
nothing sleeps for a fixed time to let the program catch up.

The program runs under libfaketime so that its clock, and with it the
countdown's 65335 ms timer, runs many times faster than the real one.
"""

import contextlib
import glob
import os
import re
import signal
import sqlite3
import subprocess
import threading
import time

PRODUCT_KEY = "HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Zorbel Control"
VALUE_SIZE = 100  # every stored value is a NUL-padded field of this size
POLL = 0.02  # seconds between two looks at the display or the store


class Failure(Exception):
    """What a person would have noticed: a window that did not come, a value
    that is not what the screen promised."""


class Skip(Exception):
    """The journey cannot run here without changing this machine."""


# ---------------------------------------------------------------- waiting

def wait_until(what, probe, timeout=10.0):
    """Calls probe until it returns something true and returns that. Raises
    Failure naming `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(POLL)


# ---------------------------------------------------------------- steps

class Journey:
    """Runs the steps of one journey, prints each with its time, and leaves a
    screenshot of the display when a step fails."""

    def __init__(self, name, artifacts):
        self.name = name
        self.artifacts = artifacts
        self.started = time.monotonic()
        self.number = 0
        os.makedirs(artifacts, exist_ok=True)

    @contextlib.contextmanager
    def step(self, description):
        self.number += 1
        begun = time.monotonic()
        print(f"[{self.name}] step {self.number}: {description}", flush=True)
        try:
            yield
        except BaseException:
            shot = os.path.join(self.artifacts, f"{self.name}-step{self.number}.png")
            with contextlib.suppress(Exception):
                screenshot(shot)
                print(f"[{self.name}] the screen at the failure: {shot}", flush=True)
            raise
        print(f"[{self.name}]   done in {time.monotonic() - begun:.2f} s", flush=True)

    def finish(self):
        print(f"[{self.name}] passed in {time.monotonic() - self.started:.1f} s", flush=True)


# ---------------------------------------------------------------- X display

def run(*args, check=True, timeout=10):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def screen_size():
    out = run("xwininfo", "-root")
    width = int(re.search(r"Width: (\d+)", out).group(1))
    height = int(re.search(r"Height: (\d+)", out).group(1))
    return width, height


def screenshot(path):
    run("import", "-window", "root", path, timeout=30)


def _ere(text):
    """text as an anchored POSIX extended regular expression (xdotool's)."""
    return "^" + re.sub(r"([.\[\](){}*+?|^$\\])", r"\\\1", text) + "$"


def windows(title=None, cls=None, visible=True):
    """Ids of the windows with exactly this caption and/or this class."""
    # One search takes one pattern: with both, the windows in both searches.
    found = None
    for option, pattern in (("--name", title), ("--class", cls)):
        if pattern is None:
            continue
        args = ["xdotool", "search", *(["--onlyvisible"] if visible else []), option,
                _ere(pattern)]
        ids = [int(w) for w in run(*args, check=False).split()]
        found = ids if found is None else [w for w in found if w in ids]
    return found


def window_title(win):
    return run("xdotool", "getwindowname", str(win), check=False).rstrip("\n")


def geometry(win):
    """(x, y, width, height) of a window on the screen."""
    out = run("xwininfo", "-id", str(win))
    get = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
    return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
            get("Height"))


def wait_window(title, timeout=10.0):
    """The id of the one visible window with this caption, once it shows."""
    def probe():
        found = windows(title)
        return found[-1] if found else None
    return wait_until(f'a window "{title}"', probe, timeout)


def wait_gone(win, what, timeout=10.0):
    wait_until(f"{what} to close", lambda: win not in visible_windows(), timeout)


def visible_windows():
    return set(int(w) for w in run("xdotool", "search", "--onlyvisible", "--name", ".*",
                                   check=False).split())


def active_window():
    out = run("xdotool", "getactivewindow", check=False).strip()
    return int(out) if out else None


def wait_active(win, what, timeout=10.0):
    """Waits until the window has the keyboard focus, asking the window
    manager once for it if it does not get it by itself."""
    deadline = time.monotonic() + min(0.5, timeout)
    while time.monotonic() < deadline:
        if active_window() == win:
            return win
        time.sleep(POLL)
    run("xdotool", "windowactivate", str(win), check=False)
    return wait_until(f"{what} to have the keyboard", lambda: active_window() == win,
                      timeout)


def key(*keys):
    run("xdotool", "key", "--delay", "30", *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "30", text)


def send_text(win, text):
    """Types a line into a window with sent events, which pass any keyboard
    grab. They go to the window's first child (an xterm's text area): xdotool
    would type into the focused window itself through the real keyboard."""
    out = run("xwininfo", "-children", "-id", str(win))
    children = re.findall(r"^\s+(0x[0-9a-f]+)", out.split("children:", 1)[-1], re.M)
    target = str(int(children[0], 16)) if children else str(win)
    run("xdotool", "type", "--window", target, "--delay", "10", text)
    run("xdotool", "key", "--window", target, "Return")


def click(x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button))


class WindowWatcher:
    """Remembers the caption of every window the window manager has ever
    listed, so that a message that is up for only a fraction of a second is
    still seen. It follows the root window's _NET_CLIENT_LIST through
    `xprop -spy`."""

    def __init__(self):
        self.seen = []  # (monotonic time, window id, caption)
        self._known = set()
        self._lock = threading.Lock()
        self._spy = subprocess.Popen(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self._thread = threading.Thread(target=self._follow, daemon=True)
        self._thread.start()

    def _follow(self):
        for line in self._spy.stdout:
            for token in re.findall(r"0x[0-9a-fA-F]+", line):
                win = int(token, 16)
                if win in self._known:
                    continue
                self._known.add(win)
                title = window_title(win)
                with self._lock:
                    self.seen.append((time.monotonic(), win, title))

    def mark(self):
        """A point in time; `wait_seen` can look only at windows after it."""
        return time.monotonic()

    def titles(self, since=0.0):
        with self._lock:
            return [t for (at, _, t) in self.seen if at >= since]

    def wait_seen(self, title, since=0.0, timeout=10.0):
        """The id of the first window with this caption listed after `since`."""
        def probe():
            with self._lock:
                for at, win, t in self.seen:
                    if at >= since and t == title:
                        return win
            return None
        return wait_until(f'a window "{title}" to come up', probe, timeout)

    def close(self):
        self._spy.terminate()
        self._spy.wait()



def top_level(win):
    """The window's ancestor that is a child of the root window (the window
    manager's frame around it), or the window itself when it has none."""
    while True:
        out = run("xwininfo", "-tree", "-id", str(win))
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", out).group(1), 16)
        if parent == root:
            return win
        win = parent

class ScreenCover:
    """Follows the X server's own record of the top-level windows (xev on the
    root window: created, moved, mapped, unmapped, reparented, destroyed) so
    that a moment without a window over the whole screen is noticed however
    short it is. A look with xdotool sees the windows one after another, and
    can miss a window or see one that has just gone."""

    def __init__(self, covering, folder):
        """covering: the top-level window that covers the screen now."""
        self.size = screen_size()
        self.root = int(re.search(r"Window id: (0x[0-9a-f]+)", run("xwininfo", "-root")).group(1),
                        16)
        self.path = os.path.join(folder, "root-events.txt")
        self._windows = {covering: (True, (0, 0) + self.size)}  # id: (mapped, geometry)
        self._out = open(self.path, "w")
        self._xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                     stdout=self._out, stderr=subprocess.DEVNULL)
        # Listening once a window's move shows up.
        probe = subprocess.Popen(["xmessage", "-geometry", "+3+3", "zc-cover-probe"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until("the root window's events to be followed",
                       lambda: "CreateNotify" in open(self.path).read())
        finally:
            probe.terminate()
            probe.wait()

    def gaps(self):
        """Stops following and returns each event after which no mapped
        window covered the whole screen."""
        self._xev.terminate()
        self._xev.wait()
        self._out.close()
        found = []
        with open(self.path) as f:
            events = [" ".join(e.split()) for e in f.read().split("\n\n") if e.strip()]
        for event in events:
            if "synthetic YES" in event:
                continue
            kind = event.split(" ", 1)[0]
            ids = re.findall(r"window (0x[0-9a-f]+)", event)
            if len(ids) < 2:
                continue
            win = int(ids[-1], 16)
            mapped, place = self._windows.get(win, (False, None))
            at = re.search(r"\((-?\d+),(-?\d+)\), width (\d+), height (\d+)", event)
            if at:
                place = tuple(int(v) for v in at.groups())
            if kind == "MapNotify":
                mapped = True
            elif kind == "UnmapNotify":
                mapped = False
            elif kind == "DestroyNotify":
                mapped = False
            elif kind == "ReparentNotify":
                # Into a frame: no longer a window of the root's own.
                parent = re.search(r"parent (0x[0-9a-f]+)", event)
                if parent and int(parent.group(1), 16) != self.root:
                    mapped = False
            self._windows[win] = (mapped, place)
            if not any(m and p == (0, 0) + self.size for m, p in self._windows.values()):
                found.append(event)
        return found


# ---------------------------------------------------------------- the program

def faketime_library():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    if not found:
        raise Failure("libfaketime is not installed (Debian package faketime)")
    return found[0]


def autostart_jail(folder):
    """The command prefix that runs the program with the system autostart
    folder replaced by an empty private one, so that Apply in the settings
    window cannot change this machine's start-up entries. Empty where the
    folder is not writable to us anyway."""
    system = "/etc/xdg/autostart"
    if not os.path.isdir(system) or not os.access(system, os.W_OK):
        return []
    os.makedirs(folder, exist_ok=True)
    user = [] if os.geteuid() == 0 else ["--map-root-user"]
    jail = ["unshare", "--mount", *user, "--", "sh", "-c",
            f'mount --bind "$0" {system} && exec "$@"', folder]
    if subprocess.run([*jail, "true"], capture_output=True).returncode != 0:
        raise Skip(f"{system} is writable here and cannot be hidden from the program "
                   "(unshare --mount failed)")
    return jail


def fast_clock(rate, start_at):
    """The environment of a process whose clock starts at start_at (or now)
    and runs rate times as fast as the real one."""
    clock = f"@{start_at}" if start_at else "+0"
    # The library is preloaded here rather than through the faketime
    # command, which runs the program as its child: the process started
    # is then the program itself, and a SIGKILL reaches it. Qt's timers
    # run on CLOCK_MONOTONIC, which libfaketime speeds up as well unless
    # told not to; at x200 a tick of 65335 ms takes about 0.33 s.
    env = {
        "LD_PRELOAD": faketime_library(),
        "FAKETIME": f"{clock} x{rate}",
        "FAKETIME_DONT_FAKE_MONOTONIC": "0",
        "LC_ALL": "C.UTF-8",
    }
    # A build with AddressSanitizer wants its runtime first among the
    # preloaded libraries; the order does not matter to it here.
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return env


class Started:
    """A process of the journey's, started with its output in a file."""

    process = None
    output = None

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def kill(self, sig=signal.SIGKILL):
        self.process.send_signal(sig)
        self.process.wait(timeout=10)

    def stop(self):
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def log(self):
        with open(self.output, errors="replace") as f:
            return f.read()


class Program(Started):
    """The program under test, started from outside with a fast clock. With
    no store it runs as the enforcement service's client."""

    def __init__(self, executable, store, workdir, rate=200, start_at=None, name="program",
                 args=(), env=None):
        self.name = name
        self.args = list(args)
        self.env = dict(env or {})
        self.executable = executable
        self.store = store
        self.workdir = workdir
        self.rate = rate
        self.start_at = start_at
        self.runs = 0

    def start(self):
        self.runs += 1
        env = dict(os.environ)
        env.update(fast_clock(self.rate, self.start_at))
        env.update(self.env)
        self.output = os.path.join(self.workdir, f"{self.name}-{self.runs}.output")
        jail = autostart_jail(os.path.join(self.workdir, "autostart"))
        # Without a store of its own the program is the service's client.
        store = ["--store", self.store] if self.store else []
        with open(self.output, "w") as out:
            self.process = subprocess.Popen(
                [*jail, self.executable, *store, *self.args], env=env,
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        return self


def tray_icon_place():
    """(x, y, width, height) of the program's icon in the notification area
    (the window of the program's class inside the tray host's panel), or
    None while there is none."""
    width, height = screen_size()
    for panel in windows(cls="trayer", visible=False):
        out = run("xwininfo", "-tree", "-id", str(panel), check=False)
        for line in out.splitlines():
            m = re.search(r'\("tarnvex" "tarnvex"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+'
                          r'\+(-?\d+)\+(-?\d+)', line)
            if m:
                w, h, x, y = map(int, m.groups())
                if w > 1 and h > 1 and x >= 0 and y >= 0 and x + w <= width and \
                        y + h <= height:
                    return (x, y, w, h)
    return None


def tray_icon(timeout=10.0):
    """The icon's place once it has settled there (the same on two looks in
    a row): while the tray host docks it, it moves."""
    last = [None]

    def probe():
        now, before = tray_icon_place(), last[0]
        last[0] = now
        return now if now is not None and now == before else None
    return wait_until("the program's icon in the notification area", probe, timeout)


# Two clicks on the icon closer together than the double-click interval
# (400 ms) reach it as one double click, which opens no menu; a person's
# clicks on it are never that close.
DOUBLE_CLICK_GAP = 0.6
_last_icon_click = [-DOUBLE_CLICK_GAP]


def open_tray_menu():
    """Left click on the tray icon; returns the menu's window once it shows."""
    x, y, w, h = tray_icon()
    before = set(windows(cls="tarnvex"))
    pause = _last_icon_click[0] + DOUBLE_CLICK_GAP - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    click(x + w // 2, y + h // 2)
    _last_icon_click[0] = time.monotonic()
    return wait_until("the tray menu",
                      lambda: next(iter(set(windows(cls="tarnvex")) - before), None), 5)


def covering_windows(win):
    """The shown windows stacked above `win` that hide part of it: empty
    when a person sees all of it."""
    out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    stacking = [int(t, 16) for t in re.findall(r"0x[0-9a-fA-F]+", out)]  # bottom to top
    if win not in stacking:
        return [win]
    x, y, w, h = geometry(win)
    shown = visible_windows()
    covering = []
    for other in stacking[stacking.index(win) + 1:]:
        if other not in shown:
            continue
        ox, oy, ow, oh = geometry(other)
        if ox < x + w and x < ox + ow and oy < y + h and y < oy + oh:
            covering.append(other)
    return covering


# ---------------------------------------------------------------- the store

class Store:
    """Reads the program's settings store the way an administrator would,
    with sqlite3."""

    def __init__(self, path):
        self.path = path

    def raw(self, key, name):
        if not os.path.exists(self.path):
            return None
        with contextlib.closing(sqlite3.connect(self.path, timeout=5)) as db:
            row = db.execute("SELECT data FROM vals WHERE path = ? AND name = ?",
                             (key, name)).fetchone()
        return bytes(row[0]) if row else None

    def value(self, key, name):
        """The stored text cut at its first NUL, None when never written."""
        data = self.raw(key, name)
        if data is None:
            return None
        return data.split(b"\0", 1)[0].decode("latin-1")

    def global_value(self, name):
        return self.value(PRODUCT_KEY, name)

    def user_value(self, number, name):
        return self.value(f"{PRODUCT_KEY}\\{number}", name)

    def wait_user_value(self, number, name, accept, what, timeout=10.0):
        def probe():
            v = self.user_value(number, name)
            return (v,) if v is not None and accept(v) else None
        return wait_until(what, probe, timeout)[0]


class PgStore(Store):
    """A store in a database of the tests' PostgreSQL server, read with
    psql."""

    def __init__(self, uri, psql):
        super().__init__(uri)
        self.psql = psql

    def query(self, sql, **variables):
        """The rows of a query, each a list of texts; :'name' in the query
        stands for a variable, quoted."""
        args = [self.psql, "-X", "-A", "-t", "-F", "\t", "-q", "-v", "ON_ERROR_STOP=1",
                self.path]
        for name, value in variables.items():
            args += ["-v", f"{name}={value}"]
        done = subprocess.run(args, input=sql, capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise Failure(f"psql failed: {done.stderr.strip()}")
        return [line.split("\t") for line in done.stdout.splitlines() if line]

    def raw(self, key, name):
        rows = self.query("SELECT encode(data, 'hex') FROM vals"
                          " WHERE lower(path COLLATE \"C\") = lower(:'k' COLLATE \"C\")"
                          " AND lower(name COLLATE \"C\") = lower(:'n' COLLATE \"C\");",
                          k=key, n=name)
        return bytes.fromhex(rows[0][0]) if rows else None


class PrivateDisplay:
    """A second private X server with a window manager, beside the one the
    journey runs on."""

    def __init__(self, workdir):
        read, write = os.pipe()
        self.processes = [subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)]
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.close()
            raise Failure("the second Xvfb did not start")
        self.display = f":{number}"
        ready = os.path.join(workdir, f"wm-ready-{number}")
        env = dict(os.environ, DISPLAY=self.display)
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable", "--startup", f"touch '{ready}'"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until("openbox on the second display", lambda: os.path.exists(ready), timeout=30)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()


@contextlib.contextmanager
def on_display(display):
    """Runs what is inside on another X display: the windows looked for,
    the keys typed and the programs started."""
    before = os.environ["DISPLAY"]
    os.environ["DISPLAY"] = display
    try:
        yield
    finally:
        os.environ["DISPLAY"] = before


def wait_line(path, pattern, what, timeout=10.0):
    """Waits for a line matching the regular expression in a log file."""
    def probe():
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines():
                if re.search(pattern, line):
                    return line
        return None
    return wait_until(what, probe, timeout)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line for line in f.read().splitlines() if line]


# ---------------------------------------------------------------- the service

SERVICE_NAME = "org.zorbel.Control1"


class ServiceBus(Started):
    """The enforcement service on the private system bus with logind's mock
    that tests/support/private-bus.sh started for the journey (it names them
    in DBUS_SYSTEM_BUS_ADDRESS and ZC_LOGIND_LOG), for the program in client
    mode. The journey's process and all it starts belong to one active local
    X11 session, "c1" on seat0, of the journey's own user. The service runs
    on the same fast clock as the program and keeps its store, its state and
    its log folder (the only place it writes log files) in the journey's
    folder."""

    SESSION = "c1"

    def __init__(self, service, store, workdir, rate, start_at, env=None):
        self.service = service
        self.store = store
        self.workdir = workdir
        self.rate = rate
        self.start_at = start_at
        self.env = dict(env or {})
        self.runs = 0
        self.logs = os.path.join(workdir, "logs")
        self.logind_log = os.environ.get("ZC_LOGIND_LOG")
        if not self.logind_log:
            raise Failure("no private system bus: run the journey under "
                          "tests/support/private-bus.sh")
        self.address = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
        user = os.environ.get("USER") or "root"
        self.mock("NewSession", self.SESSION, "seat0", str(os.getuid()), user, "x11", "false",
                  "true")
        self.mock("SetPidSession", str(os.getpid()), self.SESSION)

    def bus_env(self):
        return dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)

    def call(self, destination, path, method, *args, check=True):
        done = subprocess.run(["gdbus", "call", "--system", "--dest", destination,
                               "--object-path", path, "--method", method, *args],
                              env=self.bus_env(), capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise Failure(f"{method} failed: {done.stderr.strip()}")
        return done

    def mock(self, method, *args):
        return self.call("org.freedesktop.login1", "/org/freedesktop/login1",
                         f"org.freedesktop.DBus.Mock.{method}", *args)

    def has_owner(self, name):
        done = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", name, check=False)
        return done.returncode == 0 and "true" in done.stdout

    def logind_calls(self, method):
        """The lines of the logind mock's log for calls of method."""
        return [l for l in read_lines(self.logind_log) if f" {method} " in l + " "]

    def start(self):
        self.runs += 1
        env = self.bus_env()
        env.update(fast_clock(self.rate, self.start_at))
        env.update(self.env)
        self.output = os.path.join(self.workdir, f"service-{self.runs}.output")
        with open(self.output, "w") as out:
            self.process = subprocess.Popen(
                [self.service, "--store", self.store, "--state",
                 os.path.join(self.workdir, "service-state"), "--config",
                 os.path.join(self.workdir, "controld.conf"), "--logs", self.logs],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        wait_until("the service on the bus", lambda: self.has_owner(SERVICE_NAME), timeout=30)
        return self

    def close(self):
        self.stop()
