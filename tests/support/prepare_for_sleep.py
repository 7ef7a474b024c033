#!/usr/bin/env python3
"""PrepareForSleep on the system bus.

  prepare_for_sleep.py 1|0          the login manager's stand-in (python3-dbusmock's
                                    logind template) announces a sleep (1) or the
                                    resume after it (0)
  prepare_for_sleep.py --to PID 1|0 this client, not the login manager, sends the
                                    same signal to each connection of the process
                                    PID; fails when it has none
"""
import sys

import dbus
import dbus.lowlevel

PATH = "/org/freedesktop/login1"
INTERFACE = "org.freedesktop.login1.Manager"


def from_login_manager(bus, sleep):
    mock = dbus.Interface(bus.get_object("org.freedesktop.login1", PATH), "org.freedesktop.DBus.Mock")
    mock.EmitSignal(INTERFACE, "PrepareForSleep", "b", [dbus.Boolean(sleep)])
    return True


def to_process(bus, pid, sleep):
    daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    sent = False
    for name in daemon.ListNames():
        if not name.startswith(":") or name == bus.get_unique_name():
            continue
        try:
            if daemon.GetConnectionUnixProcessID(name) != pid:
                continue
        except dbus.DBusException:
            continue
        message = dbus.lowlevel.SignalMessage(PATH, INTERFACE, "PrepareForSleep")
        message.set_destination(name)
        message.append(sleep, signature="b")
        bus.send_message(message)
        sent = True
    bus.flush()
    return sent


def main(args):
    bus = dbus.SystemBus()
    if len(args) == 3 and args[0] == "--to":
        return to_process(bus, int(args[1]), args[2] == "1")
    if len(args) == 1:
        return from_login_manager(bus, args[0] == "1")
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1:]) else 1)
