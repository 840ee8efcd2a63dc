#!/usr/bin/python3
"""Stands in for the service on a test bus: asks for its well-known name and,
when it gets it, answers a method on an interface the policy opens and one on
an interface it does not, until it is ended.

    name-owner.py ADDRESS NAME

Prints "owner" once the name is its own, or the bus's error name and exits 1.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Session(dbus.service.Object):
    @dbus.service.method("org.zorbel.Control1.Session", out_signature="i")
    def Attach(self):
        return 0

    @dbus.service.method("org.zorbel.Control1.Unlisted", out_signature="i")
    def Open(self):
        return 1


def main():
    address, name = sys.argv[1:3]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    try:
        reply = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    except dbus.DBusException as e:
        print(e.get_dbus_name(), flush=True)
        return 1
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("not the owner: %d" % reply, flush=True)
        return 1
    Session(bus, "/org/zorbel/Control1")
    print("owner", flush=True)
    GLib.MainLoop().run()
    return 0


sys.exit(main())
