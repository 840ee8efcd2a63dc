'''A stand-in for the desktop program's side of the service, for the
tests: attaches to the service, maybe logs on, and prints one line for
each answer and each signal it gets, until it is killed.

client.py [--unlocked] [--logon ACCOUNT PASSWORD [--wrong N]] [--titles JSON] [--shown]
  --unlocked     says first that the seat could not be locked (LogUnlockedSeat)
  --wrong N      first N logons of ACCOUNT with a wrong password, each printed
                 as "wrong RESULT"
  --titles JSON  after the logon, sends the application titles of the JSON
                 list (LogApplications); prints "titles ok" or "titles" and
                 the error's name
  --shown        answers TimedOut with TimeOutShown

An administrator's message is printed as "Message" and its text as a JSON
string; a request for more time that an administrator's session hears of as
"TimeRequested REQUEST SEAT ACCOUNT LOGON_ID MINUTES" and its reason as a
JSON string; the answer to this session's request as "RequestAnswered
REQUEST ASKED GIVEN".

A logon refused for an account in use elsewhere prints "where SEAT" after
its answer, naming the seat that holds it.

A call the service refuses prints "CALL error NAME" (CALL: attached, wrong,
logon, logoff, detach). Like the program, it waits in each call for its
answer, so that it answers nothing else meanwhile (the service's pings
among them); between calls it does.

A line on its standard input asks for a call: "logoff"
(LogonAsAnotherUser) or "detach" (Detach), each printed as "logoff ok" or
"detach ok"; "ask MINUTES REASON..." (AskForTime, the rest of the line the
reason), printed as "ask ok REQUEST" or "ask error NAME MESSAGE".
'''

import json
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = 'org.zorbel.Control1'
PATH = '/org/zorbel/Control1'
SESSION = 'org.zorbel.Control1.Session'
# As long as the program waits for a logon that is held back.
LOGON_TIMEOUT = 60


def say(*words):
    print(' '.join(str(w) for w in words), flush=True)


def answer_the_bus():
    '''What came in while a call waited (a ping) is answered now.'''
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


REFUSED = object()


def ask(what, call, *args, **kwargs):
    '''The call's answer, or REFUSED with "what error NAME" said.'''
    try:
        return call(*args, **kwargs)
    except dbus.DBusException as e:
        say(what, 'error', e.get_dbus_name())
        return REFUSED
    finally:
        answer_the_bus()


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    session = dbus.Interface(bus.get_object(NAME, PATH), SESSION)
    args = sys.argv[1:]
    shown = '--shown' in args

    def on_timed_out(action, message):
        say('TimedOut', action, message)
        if shown:
            ask('shown', session.TimeOutShown)

    def on_command(channel, _condition):
        line = channel.readline().strip()
        if not line:
            return False
        if line.startswith('ask '):
            words = line.split(' ', 2)
            try:
                number = session.AskForTime(dbus.Int64(int(words[1])),
                                            words[2] if len(words) > 2 else '')
                say('ask', 'ok', int(number))
            except dbus.DBusException as e:
                say('ask', 'error', e.get_dbus_name(), e.get_dbus_message())
            answer_the_bus()
            return True
        call = {'logoff': session.LogonAsAnotherUser, 'detach': session.Detach}.get(line)
        if call and ask(line, call) is not REFUSED:
            say(line, 'ok')
        return True

    bus.add_signal_receiver(lambda c: say('Tick', c), 'Tick', SESSION, path=PATH)
    bus.add_signal_receiver(lambda t: say('Warning', t), 'Warning', SESSION, path=PATH)
    bus.add_signal_receiver(on_timed_out, 'TimedOut', SESSION, path=PATH)
    bus.add_signal_receiver(lambda t: say('Message', json.dumps(t)), 'Message', SESSION, path=PATH)
    bus.add_signal_receiver(
        lambda n, seat, a, logon, m, reason: say('TimeRequested', int(n), seat, int(a), logon,
                                                  int(m), json.dumps(reason)),
        'TimeRequested', SESSION, path=PATH)
    bus.add_signal_receiver(
        lambda n, asked, given: say('RequestAnswered', int(n), int(asked), int(given)),
        'RequestAnswered', SESSION, path=PATH)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP, on_command)
    attached = ask('attached', session.Attach)
    if attached is not REFUSED:
        say('attached', int(attached))
    if '--unlocked' in args:
        session.LogUnlockedSeat()
        say('unlocked')
    if '--logon' in args:
        i = args.index('--logon')
        account = dbus.Int64(int(args[i + 1]))
        wrong = int(args[args.index('--wrong') + 1]) if '--wrong' in args else 0
        for _ in range(wrong):
            reply = ask('wrong', session.Logon, account, 'not the password',
                        timeout=LOGON_TIMEOUT)
            if reply is not REFUSED:
                say('wrong', int(reply[0]))
        reply = ask('logon', session.Logon, account, args[i + 2], timeout=LOGON_TIMEOUT)
        if reply is not REFUSED:
            result, seat, values = reply
            say('logon', int(result), values.get('countdown', ''))
            if seat:
                say('where', seat)
    if '--titles' in args:
        titles = json.loads(args[args.index('--titles') + 1])
        try:
            session.LogApplications(dbus.Array(titles, signature='s'))
            say('titles', 'ok')
        except dbus.exceptions.DBusException as e:
            say('titles', e.get_dbus_name())
        answer_the_bus()
    GLib.MainLoop().run()


main()
