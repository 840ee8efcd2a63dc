'''logind as the tests of the enforcement service need it.

python3-dbusmock's own logind template, loaded first, with what the service
asks of logind and the template lacks or gets wrong:

- GetSessionByPID: the session of a process is the one set for it with
  SetSessionOfPID, or for its nearest ancestor that has one, or the
  template parameter DefaultSession; otherwise logind's NoSessionForPID.
- GetSession fails for a session that does not exist (NoSuchSession).
- KillSession takes (who, signal number) as logind does: "ssi".
- TerminateSession and KillSession end the session: its object goes and
  SessionRemoved is sent, unless the test made the session ignore
  TerminateSession (SetIgnoreTerminate), as a hung session would.
- AddLocalSession adds a session with the properties the service reads
  (Remote, Type, Class, Active, Seat) and sends SessionNew.

Start it as: python3 -m dbusmock --template tests/support/logind_template.py
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject
from dbusmock.templates import logind
# The template's own methods (AddSession, ListSessions, ...), which a template
# gets by holding them.
from dbusmock.templates.logind import *  # noqa: F401,F403 pylint: disable=wildcard-import

BUS_NAME = logind.BUS_NAME
MAIN_OBJ = logind.MAIN_OBJ
MAIN_IFACE = logind.MAIN_IFACE
SYSTEM_BUS = True

SESSION_PREFIX = '/org/freedesktop/login1/session/'
SESSION_IFACE = 'org.freedesktop.login1.Session'


def _path(session_id):
    return dbus.ObjectPath(SESSION_PREFIX + session_id)


def _exists(session_id):
    return _path(session_id) in mockobject.objects


def _parent(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            # The command may hold spaces and brackets: the parent's pid is
            # the second field after the last ')'.
            return int(f.read().rsplit(')', 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def _get_session_by_pid(self, pid):
    seen = set()
    while pid > 1 and pid not in seen:
        seen.add(pid)
        if pid in self.session_of_pid:
            session_id = self.session_of_pid[pid]
            break
        pid = _parent(pid)
    else:
        session_id = self.default_session
    if not session_id or not _exists(session_id):
        raise dbus.exceptions.DBusException(
            f'PID {pid} does not belong to any known session',
            name='org.freedesktop.login1.NoSessionForPID')
    return _path(session_id)


def _get_session(self, session_id):
    if not _exists(session_id):
        raise dbus.exceptions.DBusException(f'No session "{session_id}" known',
                                            name='org.freedesktop.login1.NoSuchSession')
    return _path(session_id)


def _remove(self, session_id):
    path = _path(session_id)
    if path not in mockobject.objects:
        return
    session = mockobject.objects[path]
    seat_path = session.Get(SESSION_IFACE, 'Seat')[1]
    user_path = session.Get(SESSION_IFACE, 'User')[1]
    for owner, iface in ((seat_path, 'org.freedesktop.login1.Seat'),
                         (user_path, 'org.freedesktop.login1.User')):
        if owner in mockobject.objects:
            obj = mockobject.objects[owner]
            left = [s for s in obj.Get(iface, 'Sessions') if s[0] != session_id]
            obj.Set(iface, 'Sessions', dbus.Array(left, signature='(so)'))
    self.RemoveObject(path)
    self.EmitSignal(MAIN_IFACE, 'SessionRemoved', 'so', [session_id, path])


def _terminate_session(self, session_id):
    _get_session(self, session_id)
    if session_id not in self.ignore_terminate:
        _remove(self, session_id)


def _kill_session(self, session_id, who, signal_number):
    _get_session(self, session_id)
    if signal_number == 9:
        _remove(self, session_id)


def load(mock, parameters):
    logind.load(mock, parameters)
    mock.session_of_pid = {}
    mock.default_session = str(parameters.get('DefaultSession', ''))
    mock.ignore_terminate = set()
    mock.AddMethod(MAIN_IFACE, 'GetSessionByPID', 'u', 'o', _get_session_by_pid)
    mock.AddMethod(MAIN_IFACE, 'GetSession', 's', 'o', _get_session)
    mock.AddMethod(MAIN_IFACE, 'TerminateSession', 's', '', _terminate_session)
    mock.AddMethod(MAIN_IFACE, 'KillSession', 'ssi', '', _kill_session)


@dbus.service.method(MOCK_IFACE, in_signature='ssusbbs', out_signature='o')
def AddLocalSession(self, session_id, seat, uid, username, active, remote, session_type):
    '''A session with the given seat ("" for none), user, Active, Remote and
    Type ("x11", "tty", ...), announced with SessionNew.'''
    path = self.AddSession(session_id, seat or 'seat0', uid, username, active)
    session = mockobject.objects[path]
    session.Set(SESSION_IFACE, 'Remote', dbus.Boolean(remote))
    session.Set(SESSION_IFACE, 'Type', session_type)
    if not seat:
        session.Set(SESSION_IFACE, 'Seat', dbus.Struct(('', dbus.ObjectPath('/')),
                                                       signature='so'))
    self.EmitSignal(MAIN_IFACE, 'SessionNew', 'so', [session_id, path])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='us', out_signature='')
def SetSessionOfPID(self, pid, session_id):
    '''The process pid and its descendants belong to the session.'''
    self.session_of_pid[int(pid)] = session_id


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def SetIgnoreTerminate(self, session_id, ignore):
    '''Whether the session stays after TerminateSession.'''
    if ignore:
        self.ignore_terminate.add(session_id)
    else:
        self.ignore_terminate.discard(session_id)
