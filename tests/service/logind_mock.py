'''logind for the tests: python3-dbusmock's logind template with
what the service needs and the template lacks.

- GetSessionByPID(u) -> o: a pid given with SetPidSession, else the nearest
  ancestor process (the pid itself first) whose environment holds
  ZC_TEST_SESSION; "" there, or nothing found, is no session.
- KillSession(ssi) as logind declares it: the session goes.
- TerminateSession(s): the session goes (SessionRemoved) unless
  SetTerminateMode("ignore") was called.
- NewSession(id, seat, uid, name, type, remote, active): a session with
  those properties (seat "" for none), announced with SessionNew.
- RemoveSession(id): the session goes, with SessionRemoved.
- SetRefused(methods): Reboot and PowerOff, when named, are refused as
  polkit refuses them (still logged); an empty list takes them again.
'''

import os

import dbus

from dbusmock import MOCK_IFACE
from dbusmock.mockobject import loggedmethod
from dbusmock.templates import logind as base
# The template's own D-Bus methods, picked up from this module as well.
from dbusmock.templates.logind import ListUsers, ListSessions, Inhibit, ListInhibitors  # noqa: F401
from dbusmock.templates.logind import AddSeat, AddUser, AddSession  # noqa: F401

BUS_NAME = base.BUS_NAME
MAIN_OBJ = base.MAIN_OBJ
MAIN_IFACE = base.MAIN_IFACE
SYSTEM_BUS = True

SESSION_IFACE = 'org.freedesktop.login1.Session'


def load(mock, parameters):
    base.load(mock, parameters)
    # The template's load declared these again after the methods of this
    # module were taken: this module's own go back in.
    for fn in (GetSessionByPID, GetSession, KillSession, TerminateSession):
        logged = loggedmethod(mock, fn)
        setattr(mock.__class__, fn.__name__, logged)
        mock.methods[MAIN_IFACE][fn.__name__] = (
            fn._dbus_in_signature, fn._dbus_out_signature, '', logged)  # pylint: disable=protected-access
    mock.zc_pids = {}
    mock.zc_terminate = 'remove'
    mock.zc_refused = set()
    for name in ('Reboot', 'PowerOff'):
        mock.AddMethod(MAIN_IFACE, name, 'b', '', _refusable(name))


def _refusable(name):
    def method(self, *_args):
        if name in self.zc_refused:
            raise dbus.exceptions.DBusException(
                'Interactive authentication required.',
                name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')
    return method


def _session_path(session_id):
    return dbus.ObjectPath('/org/freedesktop/login1/session/' + session_id)


def _env_session(pid):
    try:
        with open(f'/proc/{pid}/environ', 'rb') as f:
            for entry in f.read().split(b'\0'):
                if entry.startswith(b'ZC_TEST_SESSION='):
                    return entry.split(b'=', 1)[1].decode()
    except OSError:
        pass
    return None


def _parent(pid):
    try:
        with open(f'/proc/{pid}/stat', encoding='ascii') as f:
            return int(f.read().rsplit(')', 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return 0


def _drop(mock, session_id):
    path = _session_path(session_id)
    if path not in base.mockobject.objects:
        return
    mock.RemoveObject(path)
    mock.EmitSignal(MAIN_IFACE, 'SessionRemoved', 'so', [session_id, path])


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='o')
def GetSessionByPID(self, pid):
    pid = int(pid)
    found = self.zc_pids.get(pid)
    while found is None and pid > 1:
        found = _env_session(pid)
        pid = _parent(pid)
        if found is None:
            found = self.zc_pids.get(pid)
    if not found or _session_path(found) not in base.mockobject.objects:
        raise dbus.exceptions.DBusException('the process belongs to no session',
                                            name='org.freedesktop.login1.NoSessionForPID')
    return _session_path(found)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetSession(self, session_id):
    path = _session_path(session_id)
    if path not in base.mockobject.objects:
        raise dbus.exceptions.DBusException(f'no session {session_id}',
                                            name='org.freedesktop.login1.NoSuchSession')
    return path


@dbus.service.method(MAIN_IFACE, in_signature='ssi', out_signature='')
def KillSession(self, session_id, who, signal):
    _drop(self, session_id)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def TerminateSession(self, session_id):
    if self.zc_terminate != 'ignore':
        _drop(self, session_id)


@dbus.service.method(MOCK_IFACE, in_signature='us', out_signature='')
def SetPidSession(self, pid, session_id):
    self.zc_pids[int(pid)] = str(session_id)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def SetTerminateMode(self, mode):
    self.zc_terminate = str(mode)


@dbus.service.method(MOCK_IFACE, in_signature='as', out_signature='')
def SetRefused(self, methods):
    self.zc_refused = {str(m) for m in methods}


@dbus.service.method(MOCK_IFACE, in_signature='ssussbb', out_signature='s')
def NewSession(self, session_id, seat, uid, name, session_type, remote, active):
    path = self.AddSession(session_id, seat or 'seat0', uid, name, active)
    obj = base.mockobject.objects[path]
    obj.Set(SESSION_IFACE, 'Type', session_type)
    obj.Set(SESSION_IFACE, 'Remote', dbus.Boolean(remote))
    if not seat:
        obj.Set(SESSION_IFACE, 'Seat', dbus.Struct(('', dbus.ObjectPath('/')), signature='so'))
    self.EmitSignal(MAIN_IFACE, 'SessionNew', 'so', [session_id, dbus.ObjectPath(path)])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveSession(self, session_id):
    _drop(self, session_id)
