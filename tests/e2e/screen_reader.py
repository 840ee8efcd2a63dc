"""What a screen reader finds in the program: the accessible tree that the
program's windows publish on the accessibility bus (AT-SPI), read with
pyatspi as a screen reader reads it.

The bus is the journey's own: a session bus and the accessibility bus that
at-spi-bus-launcher starts for it, on the journey's private X server; the
program is told to publish its tree whether or not a screen reader runs
(QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
"""

import os
import subprocess

from desktop import Failure, wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The roles of the objects that hold others; a control named by one of
# their names is named by its container, not by what it is.
CONTAINERS = {"frame", "dialog", "alert", "panel", "filler", "page tab", "window"}


class AccessibilityBus:
    """A session bus with the accessibility bus on it; stopped by close()."""

    def __init__(self, folder):
        self.processes = []
        self.address = None
        self.folder = folder

    def start(self):
        if not os.path.exists(LAUNCHER):
            raise Failure(f"{LAUNCHER} is missing (the Debian package at-spi2-core)")
        address_file = os.path.join(self.folder, "session-bus.address")
        with open(address_file, "w") as out:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--print-address=1"], stdout=out,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        wait_until("the session bus", lambda: open(address_file).readline().strip())
        self.address = open(address_file).readline().strip()
        # This process reads the tree over the same bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=dict(os.environ))
        self.processes.append(launcher)
        wait_until("the accessibility bus", self._bus_up)
        return self

    def _bus_up(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                             capture_output=True, text=True)
        return out.returncode == 0

    def program_env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address,
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def close(self):
        for p in reversed(self.processes):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def _pyatspi():
    # Imported once the bus is up: the library connects when it is loaded.
    try:
        import pyatspi
    except ImportError as e:
        raise Failure(f"pyatspi cannot be loaded ({e}): the Debian package python3-pyatspi")
    return pyatspi


def children(obj):
    found = []
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            found.append(child)
    return found


def has_state(obj, state):
    return obj.getState().contains(state)


def showing(obj):
    pyatspi = _pyatspi()
    return has_state(obj, pyatspi.STATE_SHOWING)


def application(name="tarnvex", timeout=20.0):
    """The program's application object on the bus."""
    pyatspi = _pyatspi()

    def probe():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in children(desktop) if a.name == name), None)
    return wait_until(f'the application "{name}" on the accessibility bus', probe, timeout)


def top_level(app, name, roles=("frame", "dialog", "alert"), timeout=10.0):
    """The shown window of the program named name (its caption)."""
    def probe():
        return next((w for w in children(app) if w.getRoleName() in roles and w.name == name
                     and showing(w)), None)
    return wait_until(f'the window "{name}" in the accessible tree', probe, timeout)


def tray_button(app, timeout=10.0):
    """The tray icon, as the program's tree holds it."""
    def probe():
        return next((c for c in children(app) if c.getRoleName() == "push button"
                     and c.name.startswith("Zorbel Control: Current user is: ")), None)
    return wait_until("the tray icon in the accessible tree", probe, timeout)


def press(obj):
    """The object's first action (a button's press), as a screen reader
    runs it at the user's key."""
    action = obj.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        raise Failure(f'"{obj.name}" offers no press, only {names}')
    action.doAction(names.index("press"))


def open_tray_menu(app):
    """The tray icon's press: returns the tray menu once it lies under the
    icon in the tree, with the keyboard in it."""
    icon = tray_button(app)
    press(icon)
    return wait_until("the tray menu under the tray icon",
                      lambda: next((m for m in children(icon) if m.getRoleName() == "popup menu"
                                    and showing(m)), None))


def item_names(menu):
    return [i.name for i in children(menu) if i.getRoleName() != "separator" and showing(i)]


def _labels(obj):
    pyatspi = _pyatspi()
    names = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name.strip())
    return [n for n in names if n]


def unnamed_controls(window):
    """Each shown control of the window that takes the keyboard and has no
    name of its own (none, or a container's title), as "role 'name' in
    ...: why". A combo box on Linux says its choice as its name, so its
    label names it; a tab row says the current tab, and each of its tabs
    must have a name."""
    pyatspi = _pyatspi()
    faults = []

    def walk(obj, titles):
        role = obj.getRoleName()
        name = (obj.name or "").strip()
        # A container that takes the keyboard hands it on to its controls
        # (a tab widget to its tab row).
        if has_state(obj, pyatspi.STATE_FOCUSABLE) and role not in CONTAINERS:
            where = " > ".join(t for t in titles if t) or "the window"
            if role == "page tab list":
                for tab in children(obj):
                    if tab.getRoleName() == "page tab" and not tab.name.strip():
                        faults.append(f"a tab of the tab row in {where}: no name")
                return
            if role == "page tab":
                return
            spoken = (_labels(obj) or [""])[0] if role == "combo box" else name
            if not spoken:
                faults.append(f"{role} in {where}: no name")
            elif spoken in titles:
                faults.append(f"{role} '{spoken}' in {where}: named by a container's title")
        if role in CONTAINERS:
            titles = titles + [name]
        for child in children(obj):
            if showing(child):
                walk(child, titles)

    walk(window, [])
    return faults


def check_window(window, what):
    faults = unnamed_controls(window)
    if faults:
        raise Failure(f"{what}: " + "; ".join(faults))


def check_alert(app, caption, text, buttons):
    """The message box that is up: an alert (what a screen reader
    announces as it opens) with its text and its named buttons."""
    box = top_level(app, caption, roles=("alert",))
    texts, pushes = [], []

    def walk(obj):
        for child in children(obj):
            if child.getRoleName() == "push button":
                pushes.append(child.name)
            elif child.name:
                texts.append(child.name)
            walk(child)
    walk(box)
    if text not in texts:
        raise Failure(f'the box "{caption}" does not hold its text {text!r} ({texts})')
    if sorted(pushes) != sorted(buttons):
        raise Failure(f'the box "{caption}" has the buttons {pushes}, expected {buttons}')
    check_window(box, f'the box "{caption}"')
    return box


def focused(app):
    """The object that holds the keyboard in the program's active window."""
    pyatspi = _pyatspi()

    def find(obj):
        if has_state(obj, pyatspi.STATE_FOCUSED):
            return obj
        for child in children(obj):
            if showing(child):
                hit = find(child)
                if hit is not None:
                    return hit
        return None
    for window in children(app):
        if showing(window) and has_state(window, pyatspi.STATE_ACTIVE):
            hit = find(window)
            if hit is not None:
                return hit
    return None


def wait_focus(app, name, timeout=10.0):
    """Waits until the control named name holds the keyboard."""
    def probe():
        hit = focused(app)
        return hit if hit is not None and hit.name == name else None
    return wait_until(f'"{name}" to hold the keyboard', probe, timeout)


def current_tab(window):
    """The name of the tab row's chosen tab in the window (the row is named
    by it)."""
    def find(obj):
        for child in children(obj):
            if not showing(child):
                continue
            if child.getRoleName() == "page tab list":
                return child.name
            hit = find(child)
            if hit is not None:
                return hit
        return None
    return find(window)


def wait_tab(window, name, timeout=10.0):
    wait_until(f'the tab "{name}" to be shown', lambda: current_tab(window) == name, timeout)


def popup_menu(app, timeout=10.0):
    """The popup menu that is up and belongs to no window (the user list's
    menu), as the program's tree holds it."""
    return wait_until("a popup menu in the accessible tree", lambda: next(
        (m for m in children(app) if m.getRoleName() == "popup menu" and showing(m)), None),
        timeout)


def submenu(menu, name, timeout=10.0):
    """The shown menu under the item name of menu."""
    def probe():
        item = next((i for i in children(menu) if i.name == name), None)
        if item is None:
            return None
        return next((m for m in children(item)
                     if m.getRoleName() in ("menu", "popup menu") and showing(m)),
                    None)
    return wait_until(f'the menu "{name}" to be open', probe, timeout)
