"""What a person does with Zorbel Control: the tray menu, the settings
window, the user editor and the logon screen, each reached by keyboard the
way it is laid out on the screen.

A form is filled from a table of keystrokes: each entry is an xdotool key
name ("Tab", "ctrl+Tab", "space", "alt+a") or, after "=", text to type.
"""

from desktop import (Failure, covering_windows, geometry, key, open_tray_menu, screen_size,
                     type_text, wait_active, wait_gone, wait_until, wait_window, windows)

SETTINGS = "Zorbel Control - Settings"
ADD_USER = "Zorbel Control - [Add User]"
LOGON = "Zorbel Control Logon Screen"
PERSONAL_MESSAGE = "Zorbel Control, Personal Message"
WARNING = "Zorbel Control - Time out Warning"
TIME_OUT = "Zorbel Control - Time out"
REFUSAL = "Zorbel Control"


def fill(entries):
    for entry in entries:
        if entry.startswith("="):
            type_text(entry[1:])
        else:
            key(entry)


def open_settings():
    """"Settings", the tray menu's first item. The window first opens on its
    "General" tab with the tab row holding the keyboard."""
    open_tray_menu()
    key("Down", "Return")
    win = wait_window(SETTINGS)
    wait_active(win, "the settings window")
    return win


def tray_logon_as_another_user(counted=False):
    """"Logon as another user", the second item from the bottom of the tray
    menu (above "Close"), or in a counted session the third (above "Ask for
    More Time…")."""
    open_tray_menu()
    key(*(["Up"] * (3 if counted else 2)), "Return")


def account_form(real_name, logon_id, password, period_letter, hours, minutes,
                 log_file=None, message=None):
    """The keystrokes that fill the user editor for a new account, from its
    tab row: the "Add" tab's boxes, the "Time" tab, and optionally the
    account's own log ("Logging") and personal message ("Messages")."""
    form = [
        # "Add": Real Name, Logon ID, Windows Logon ID, Administrator,
        # Default Password, Re-Type Password
        "Tab", "=" + real_name, "Tab", "=" + logon_id, "Tab", "Tab", "Tab", "=" + password,
        "Tab", "=" + password,
        # "Time": Time Used by (a letter picks the period), Hours, Minutes
        "ctrl+Tab", "=" + period_letter, "Tab", "=" + str(hours), "Tab", "=" + str(minutes),
        # "General": the notes box
        "ctrl+Tab",
    ]
    if log_file:
        form += [
            # "Logging": own log on, Log File, past Browse and View Log to
            # "Log Application Titles", then "Logon's/Logoff's"
            "ctrl+Tab", "space", "Tab", "=" + log_file, "Tab", "Tab", "Tab", "space",
            "Tab", "Down", "Down", "space",
        ]
    else:
        form += ["ctrl+Tab"]
    if message:
        # "Messages": Display Message to User and its text
        form += ["ctrl+Tab", "space", "Tab", "=" + message]
    return form


def add_account(settings, store, number, form):
    """"&Add User" on the "Users" tab (the tab row must hold the keyboard
    with "Users" current), the editor filled from `form`, Apply, and the
    editor closed again. Returns when the account is in the store."""
    key("alt+a")
    editor = wait_window(ADD_USER)
    wait_active(editor, "the user editor")
    fill(form)
    key("alt+a")  # &Apply
    wait_until(f"account {number} to be saved",
               lambda: store.user_value(number, "logid") not in (None, ""))
    key("Escape")
    try:
        wait_gone(editor, "the user editor", timeout=3)
    except Failure:
        # In client mode an Escape typed while the program still waits for
        # the service's answer to the save is at times lost; a person
        # presses it again.
        key("Escape")
        wait_gone(editor, "the user editor")
    wait_active(settings, "the settings window")


def backdrop():
    """The black window over the whole screen, while it is up."""
    width, height = screen_size()
    for win in windows(cls="tarnvex"):
        try:
            x, y, w, h = geometry(win)
        except Failure:
            continue  # gone since it was listed
        if (x, y, w, h) == (0, 0, width, height):
            return win
    return None


def logon(window, position, password, again=False):
    """Picks the account at `position` (0 = the first) in "User name", types
    the password and presses Enter (Login is the default button). `again`:
    after a refusal the account stays chosen and the cleared password box
    keeps the keyboard, so only the password is typed."""
    wait_active(window, "the logon screen")
    if not again:
        key("Home")
        for _ in range(position):
            key("Down")
        key("Tab")
    type_text(password)
    key("Return")


def answer_message(watcher, title, since):
    """Waits for a message box, checks that nothing hides it and that it
    holds the keyboard, and closes it with Enter (its default button)."""
    box = watcher.wait_seen(title, since)
    wait_active(box, f'the message "{title}"')
    wait_until(f'the message "{title}" to be in sight, above every other window',
               lambda: not covering_windows(box), timeout=5)
    key("Return")
    wait_gone(box, f'the message "{title}"')
    return box
