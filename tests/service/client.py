'''A stand-in for the desktop program's side of the service, for the
tests: attaches to the service, maybe logs on, and prints one line for
each answer and each signal it gets, until it is killed.

client.py [--unlocked] [--logon ACCOUNT PASSWORD] [--titles JSON] [--shown]
  --unlocked     says first that the seat could not be locked (LogUnlockedSeat)
  --titles JSON  after the logon, sends the application titles of the JSON
                 list (LogApplications); prints "titles ok" or "titles" and
                 the error's name
  --shown        answers TimedOut with TimeOutShown
'''

import json
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = 'org.zorbel.Control1'
PATH = '/org/zorbel/Control1'
SESSION = 'org.zorbel.Control1.Session'


def say(*words):
    print(' '.join(str(w) for w in words), flush=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    session = dbus.Interface(bus.get_object(NAME, PATH), SESSION)
    args = sys.argv[1:]
    shown = '--shown' in args

    def on_timed_out(action, message):
        say('TimedOut', action, message)
        if shown:
            session.TimeOutShown()

    bus.add_signal_receiver(lambda c: say('Tick', c), 'Tick', SESSION, path=PATH)
    bus.add_signal_receiver(lambda t: say('Warning', t), 'Warning', SESSION, path=PATH)
    bus.add_signal_receiver(on_timed_out, 'TimedOut', SESSION, path=PATH)
    say('attached', int(session.Attach()))
    if '--unlocked' in args:
        session.LogUnlockedSeat()
        say('unlocked')
    if '--logon' in args:
        i = args.index('--logon')
        result, _seat, values = session.Logon(dbus.Int64(int(args[i + 1])), args[i + 2])
        say('logon', int(result), values.get('countdown', ''))
    if '--titles' in args:
        titles = json.loads(args[args.index('--titles') + 1])
        try:
            session.LogApplications(dbus.Array(titles, signature='s'))
            say('titles', 'ok')
        except dbus.exceptions.DBusException as e:
            say('titles', e.get_dbus_name())
    GLib.MainLoop().run()


main()
