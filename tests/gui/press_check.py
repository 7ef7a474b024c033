#!/usr/bin/python3
"""A press of a control that opens a menu or a question, as a screen reader makes it.

    press_check.py SUPPORT_DIR WINDOW ROLE NAME SHOWN_ROLE SHOWN_NAME CLOSE [STATE_ROLE STATE_NAME STATE]
    press_check.py SUPPORT_DIR --quick PID WINDOW ROLE NAME SHOWN_ROLE SHOWN_NAME CLOSE

Presses the control ROLE NAME in the program's window WINDOW through its
accessible action, in the foreground, twice. After each press, while what it
opened shows (an object SHOWN_ROLE SHOWN_NAME), this same client reads the
program's whole tree: each read must take under 2 s and see the window's
objects (the pressed control among them). With STATE_ROLE STATE_NAME STATE,
that object has the state STATE while it shows. CLOSE then closes it: "key:KEY"
(a key through the X server, as a person presses it) or "press:ROLE:NAME" (an
object in the window of what opened, pressed through its action); it must then be gone. The
names take atspi.py's forms ("~REGEX", "*").

With --quick, two rounds press the control twice in quick succession, both
presses reaching the program before it has handled the first, as on a busy
desktop: the program (PID) is held while they are made and let go once both
wait for it.
  - "reader": two accessible actions, sent without waiting for the answer of
    the first (a screen reader that sends the action twice);
  - "keys": Space twice on the focused control through the X server
    (xdotool key --delay 20 space space: a double press, or key repeat);
  - "again": one accessible action, and a second one once what it opened
    shows (a screen reader can still press the control behind it).
In each round one window shows what the press opens, CLOSE closes it, and no
second one follows.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, sys.argv[1])
import atspi  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

READ_LIMIT = 2.0      # seconds a whole read of the tree may take
SHOW_LIMIT = 10.0     # seconds for what a press opened to show
SETTLE = 1.5          # seconds in which a second one would have shown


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
    close_shown(shown[0], f"round {round_number}")


def close_shown(shown, label):
    """Closes what opened (its object shown) as CLOSE says; it must go."""
    kind, _, what = close.partition(":")
    if kind == "key":
        subprocess.run(["xdotool", "key", what], check=True)
    else:
        close_role, _, close_name = what.partition(":")
        hits = atspi.find_all(window_of(shown), close_role, close_name)
        if not hits:
            fail(f"{label}: no {close_role!r} {close_name!r} in what it opened")
        atspi.press(hits[0])
    try:
        atspi.wait_gone(shown_role, shown_name, timeout=SHOW_LIMIT)
    except atspi.NotFound:
        fail(f"{label}: {close} did not close it")


def shown_windows():
    """One object for each window that shows what a press opened."""
    app = atspi.application()
    windows = {}
    for found in atspi.find_all(app, shown_role, shown_name) if app is not None else []:
        windows.setdefault(window_of(found), found)
    return list(windows.values())


def held(make_presses):
    """Makes the presses while the program is held, then lets it go."""
    os.kill(pid, signal.SIGSTOP)
    try:
        make_presses()
    finally:
        os.kill(pid, signal.SIGCONT)


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def press_by_reader(control):
    bus = a11y_bus()
    answers = []

    def answered(connection, result):
        try:
            answers.append(connection.call_finish(result).unpack()[0])
        except GLib.Error as error:
            answers.append(error)

    def send_twice():
        for _ in range(2):
            bus.call(control.app.bus_name, control.path, "org.a11y.atspi.Action", "DoAction",
                     GLib.Variant("(i)", (0,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 20000, None,
                     answered)
        bus.flush_sync(None)

    held(send_twice)
    deadline = time.monotonic() + 20
    while len(answers) < 2 and time.monotonic() < deadline:
        GLib.MainContext.default().iteration(False)
        time.sleep(0.01)
    if answers != [True, True]:
        fail(f"reader: the actions were not both carried out: {answers}")


def press_by_keys(control):
    atspi.focus(control)
    deadline = time.monotonic() + SHOW_LIMIT
    while "focused" not in atspi.states(control):
        if time.monotonic() > deadline:
            fail("keys: the control does not take the keyboard focus")
        time.sleep(0.1)
    held(lambda: subprocess.run(["xdotool", "key", "--delay", "20", "space", "space"], check=True))


def wait_shown(kind):
    """Waits until a window shows what the press opened."""
    deadline = time.monotonic() + SHOW_LIMIT
    while not shown_windows():
        if time.monotonic() > deadline:
            fail(f"{kind}: no {shown_role!r} {shown_name!r} showed")
        time.sleep(0.1)


def press_again(control):
    atspi.press(control)
    wait_shown("again")
    atspi.press(control)


def quick_round(kind, press):
    press(atspi.find(role, name, window=window))
    wait_shown(kind)
    time.sleep(SETTLE)
    shown = shown_windows()
    if len(shown) != 1:
        fail(f"{kind}: {len(shown)} windows show {shown_role!r} {shown_name!r} at once")
    close_shown(shown[0], kind)
    time.sleep(SETTLE)
    if shown_windows():
        fail(f"{kind}: a second {shown_role!r} {shown_name!r} opened after the first closed")
    print(f"{kind}: one opened")


if sys.argv[2] == "--quick":
    pid = int(sys.argv[3])
    window, role, name, shown_role, shown_name, close = sys.argv[4:10]
    quick_round("reader", press_by_reader)
    quick_round("keys", press_by_keys)
    quick_round("again", press_again)
else:
    window, role, name, shown_role, shown_name, close = sys.argv[2:8]
    state = sys.argv[8:11]
    for n in (1, 2):
        one_press(n)
