#!/usr/bin/python3
"""A press of a control that opens a menu or a question, as a screen reader makes it.

    press_check.py SUPPORT_DIR WINDOW ROLE NAME SHOWN_ROLE SHOWN_NAME CLOSE [STATE_ROLE STATE_NAME STATE]

Presses the control ROLE NAME in the program's window WINDOW through its
accessible action, in the foreground, twice. After each press, while what it
opened shows (an object SHOWN_ROLE SHOWN_NAME), this same client reads the
program's whole tree: each read must take under 2 s and see the window's
objects (the pressed control among them). With STATE_ROLE STATE_NAME STATE,
that object has the state STATE while it shows. CLOSE then closes it: "key:KEY"
(a key through the X server, as a person presses it) or "press:ROLE:NAME" (an
object in the window of what opened, pressed through its action); it must then be gone. The
names take atspi.py's forms ("~REGEX", "*").
"""

import subprocess
import sys
import time

sys.path.insert(0, sys.argv[1])
import atspi  # noqa: E402

READ_LIMIT = 2.0      # seconds a whole read of the tree may take
SHOW_LIMIT = 10.0     # seconds for what a press opened to show


def fail(message):
    sys.exit(f"press of {role!r} {name!r}: {message}")


def read_tree():
    """Every object of the program, and how long reading them took."""
    start = time.monotonic()
    app = atspi.application()
    found = atspi.find_all(app, showing=False) if app is not None else []
    return found, time.monotonic() - start


def matching(objects, want_role, want_name):
    return [o for o in objects if atspi._matches(want_role, atspi._safe_role(o)) and
            atspi._matches(want_name, atspi._safe_name(o)) and atspi._showing(o)]


def window_of(acc):
    """The top-level window that holds the object."""
    while True:
        parent = acc.parent
        if parent is None or atspi._safe_role(parent) == "application":
            return acc
        acc = parent


def one_press(round_number):
    control = atspi.find(role, name, window=window)
    atspi.press(control)
    deadline = time.monotonic() + SHOW_LIMIT
    while True:
        objects, took = read_tree()
        if took >= READ_LIMIT:
            fail(f"round {round_number}: a read of the tree took {took:.1f} s and saw {len(objects)} objects")
        shown = matching(objects, shown_role, shown_name)
        if shown:
            break
        if time.monotonic() > deadline:
            fail(f"round {round_number}: no {shown_role!r} {shown_name!r} showed "
                 f"(the last read saw {len(objects)} objects)")
        time.sleep(0.1)
    if not matching(objects, role, name):
        fail(f"round {round_number}: the read while it showed did not see the pressed control "
             f"({len(objects)} objects)")
    print(f"round {round_number}: the tree read in {took:.2f} s, {len(objects)} objects")
    if state:
        hits = matching(objects, state[0], state[1])
        if not hits or state[2] not in atspi.states(hits[0]):
            fail(f"round {round_number}: {state[0]!r} {state[1]!r} is not {state[2]} while it shows")
    kind, _, what = close.partition(":")
    if kind == "key":
        subprocess.run(["xdotool", "key", what], check=True)
    else:
        close_role, _, close_name = what.partition(":")
        hits = atspi.find_all(window_of(shown[0]), close_role, close_name)
        if not hits:
            fail(f"round {round_number}: no {close_role!r} {close_name!r} in what it opened")
        atspi.press(hits[0])
    try:
        atspi.wait_gone(shown_role, shown_name, timeout=SHOW_LIMIT)
    except atspi.NotFound:
        fail(f"round {round_number}: {close} did not close it")


window, role, name, shown_role, shown_name, close = sys.argv[2:8]
state = sys.argv[8:11]
for n in (1, 2):
    one_press(n)
