#!/usr/bin/python3
"""A long-lived reader of a program's accessibility tree, as a screen reader
is: it listens to the program's window, focus and object events (and looks
at each event's object), and on each request reads every top-level window of
the program from top to bottom and keeps every object it read, also after
the windows close.

    screen_reader.py CONTROL_DIR [APP]

Each reading first looks again at every object read before, then reads the
tree, then asks the toolkit's bridge for all the objects it keeps (its
cache). Requests are files: CONTROL_DIR/read-N (N = 1, 2, ...) asks for
reading N; when it is done, CONTROL_DIR/done-N holds the number of objects
read and the number the bridge keeps (-1: it did not answer). The
file CONTROL_DIR/stop ends the reader. It ends by itself after 300 s.
"""

import os
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

control = sys.argv[1]
app_name = sys.argv[2] if len(sys.argv) > 2 else "parlevox"
held = []      # every object read, kept as a screen reader keeps them
events = []    # the objects of the events heard
next_read = 1
started = time.monotonic()


def on_event(event):
    # Each event's object is looked at, as a screen reader presents it.
    source = event.source
    events.append(source)
    try:
        source.name, source.getRoleName(), source.getState().getStates()
        parent = source.parent
        if parent is not None:
            parent.name, parent.childCount
    except Exception:
        pass
    if len(events) > 5000:
        del events[:1000]


def read(acc, depth=0):
    """Reads an object as a screen reader does, then its children."""
    count = 1
    held.append(acc)
    try:
        acc.name, acc.getRoleName(), acc.description
        acc.getState().getStates()
        acc.getIndexInParent()
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return count
    if depth > 40:
        return count
    for child in children:
        if child is not None:
            count += read(child, depth + 1)
    return count


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def read_cache(bus):
    """Asks the program for every object its toolkit's bridge keeps (the
    cache a reader fills itself from); the number of them, or -1."""
    try:
        apps = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "GetChildren", None, None, 0, 5000, None).unpack()[0]
        for name, path in apps:
            try:
                app = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), None, 0, 5000,
                                    None).unpack()[0]
            except GLib.Error:
                continue
            if app == app_name:
                items = bus.call_sync(name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", None,
                                      None, 0, 10000, None)
                return len(items.unpack()[0])
    except GLib.Error:
        pass
    return -1


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name:
                return app
        except Exception:
            continue
    return None


def poll():
    global next_read
    if os.path.exists(os.path.join(control, "stop")) or time.monotonic() - started > 300:
        pyatspi.Registry.stop()
        return False
    request = os.path.join(control, f"read-{next_read}")
    if os.path.exists(request):
        app = application()
        # What it read before is looked at again, as a screen reader checks
        # the objects it remembers, also those of windows gone since.
        for acc in list(held):
            try:
                acc.name, acc.getState().getStates(), acc.getIndexInParent()
            except Exception:
                pass
        count = read(app) if app is not None else 0
        cached = read_cache(bus)
        done = os.path.join(control, f"done-{next_read}")
        with open(done + ".part", "w") as f:
            f.write(f"{count} {cached}\n")
        os.rename(done + ".part", done)
        next_read += 1
    return True


pyatspi.Registry.registerEventListener(on_event, "window", "focus", "object",
                                       "document")
bus = a11y_bus()
GLib.timeout_add(100, poll)
with open(os.path.join(control, "ready"), "w") as f:
    f.write("1\n")
pyatspi.Registry.start()
