#!/usr/bin/python3
"""A long-lived reader of a program's accessibility tree, as a screen reader
is: it listens to the program's window, focus and state events, and on each
request reads every top-level window of the program from top to bottom and
keeps every object it read, also after the windows close.

    screen_reader.py CONTROL_DIR [APP]

Requests are files: CONTROL_DIR/read-N (N = 1, 2, ...) asks for reading N;
when it is done, CONTROL_DIR/done-N holds the number of objects read. The
file CONTROL_DIR/stop ends the reader. It ends by itself after 300 s.
"""

import os
import sys
import time

import pyatspi
from gi.repository import GLib

control = sys.argv[1]
app_name = sys.argv[2] if len(sys.argv) > 2 else "parlevox"
held = []      # every object read, kept as a screen reader keeps them
events = []    # the objects of the events heard
next_read = 1
started = time.monotonic()


def on_event(event):
    events.append(event.source)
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
        count = read(app) if app is not None else 0
        done = os.path.join(control, f"done-{next_read}")
        with open(done + ".part", "w") as f:
            f.write(f"{count}\n")
        os.rename(done + ".part", done)
        next_read += 1
    return True


pyatspi.Registry.registerEventListener(on_event, "window", "focus", "object:state-changed",
                                       "object:children-changed")
GLib.timeout_add(100, poll)
with open(os.path.join(control, "ready"), "w") as f:
    f.write("1\n")
pyatspi.Registry.start()
