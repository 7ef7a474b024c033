#!/usr/bin/python3
"""Drives a program through the accessibility tree, as a screen reader sees it.

Used as a module (import atspi) or from a shell script:

    atspi.py [--app NAME] [--window NAME] [--timeout S] COMMAND ROLE NAME [ARG]

ROLE is an AT-SPI role name as getRoleName() gives it ("push button",
"toggle button", "text", "combo box", "menu item", "dialog", "frame",
"page tab", "table", "list item", ...) or "*" for any. NAME is the accessible
name; "~REGEX" matches it as a regular expression (re.search), "*" matches any.
--window restricts the search to the program's top-level windows whose name
matches NAME in the same way; --description also requires the object's
accessible description to match (the same way), and each --state STATE that
it has that state ("checked", "focused", ...), or lacks it for "!STATE";
--holding NAME keeps only the windows that show an object of that name (of
any role), to tell same-named windows apart.
Every wait is bounded by --timeout (default 10 s).

Commands:
    dump                      print the program's tree (role, name, states,
                              description)
    wait ROLE NAME            wait until a showing object matches
    gone ROLE NAME            wait until no showing object matches
    press ROLE NAME           run the object's first action (click, press, toggle)
    text ROLE NAME            print its text (Text interface, else its name)
    set ROLE NAME TEXT        replace the text of an editable object
    states ROLE NAME          print its states, one per line ("checked", "enabled", ...)
    count ROLE NAME           print how many showing objects match
    value ROLE NAME [V]       print its current value, or set it to V (sliders)
    select ROLE NAME          select it (a list item, table cell or page tab) in its parent
    focus ROLE NAME           give it the keyboard focus
    description ROLE NAME     print its accessible description
    extents ROLE NAME         print where it is on the screen: X Y WIDTH HEIGHT
    center ROLE NAME          print the screen point in its middle: X Y
    siblings ROLE NAME        print the names of the showing objects beside it
                              (its parent's children, itself included), in order
    rows ROLE NAME            print a table's rows as a screen reader reads
                              them, one line per row, its cells' names
                              separated by tabs (a cell of several parts, such
                              as a picture beside a text: its parts' names
                              separated by " | ")

Exit status: 0 on success, 1 when what was waited for did not happen in
time (the tree is then printed on standard error), 2 on a usage error.
"""

import argparse
import os
import re
import sys
import time

import pyatspi


class NotFound(Exception):
    pass


def _matches(pattern, text):
    if pattern in (None, "*"):
        return True
    text = text or ""
    if pattern.startswith("~"):
        return re.search(pattern[1:], text) is not None
    return text == pattern


def _children(acc):
    try:
        count = acc.childCount
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def _showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def application(name="parlevox"):
    """The running application of that name, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in _children(desktop):
        try:
            if app.name == name:
                return app
        except Exception:
            continue
    return None


def windows(app, window=None):
    """The application's top-level windows whose name matches window."""
    return [w for w in _children(app) if _matches(window, _safe_name(w))]


def _safe_name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def _safe_role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def _safe_description(acc):
    try:
        return acc.description or ""
    except Exception:
        return ""


def _has_states(acc, wanted):
    if not wanted:
        return True
    try:
        have = set(states(acc))
    except Exception:
        return False
    return all((w[1:] not in have) if w.startswith("!") else (w in have) for w in wanted)


def find_all(root, role="*", name="*", showing=True, description="*", state=()):
    """Every object below root (root included) matching role, name, description and states."""
    found = []
    stack = [root]
    seen = 0
    while stack and seen < 20000:
        acc = stack.pop()
        seen += 1
        if _matches(role, _safe_role(acc)) and _matches(name, _safe_name(acc)) and \
                _matches(description, _safe_description(acc)):
            if (not showing or _showing(acc)) and _has_states(acc, state):
                found.append(acc)
        stack.extend(reversed(_children(acc)))
    return found


def _roots(app_name, window, holding=None):
    app = application(app_name)
    if app is None:
        return []
    if holding not in (None, "*"):
        return [w for w in windows(app, window) if find_all(w, "*", holding, True)]
    return windows(app, window) if window not in (None, "*") else [app]


def find(role="*", name="*", app="parlevox", window=None, timeout=10.0, showing=True, description="*",
         state=(), holding=None):
    """The first matching object, waiting up to timeout seconds for it."""
    deadline = time.monotonic() + timeout
    while True:
        for root in _roots(app, window, holding):
            hits = find_all(root, role, name, showing, description, state)
            if hits:
                return hits[0]
        if time.monotonic() >= deadline:
            raise NotFound(f"no {role!r} named {name!r}" + (f" in window {window!r}" if window else "") +
                           (f" described {description!r}" if description != "*" else "") +
                           (f" with states {', '.join(state)}" if state else ""))
        time.sleep(0.1)


def wait_gone(role="*", name="*", app="parlevox", window=None, timeout=10.0, description="*", state=()):
    deadline = time.monotonic() + timeout
    while True:
        if not any(find_all(root, role, name, True, description, state) for root in _roots(app, window)):
            return
        if time.monotonic() >= deadline:
            raise NotFound(f"{role!r} named {name!r} still there")
        time.sleep(0.1)


def press(acc):
    action = acc.queryAction()
    if action.nActions < 1:
        raise NotFound(f"{_safe_role(acc)} {_safe_name(acc)!r} has no action")
    action.doAction(0)


def text(acc):
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return _safe_name(acc)
    except Exception:
        return _safe_name(acc)


def set_text(acc, value):
    acc.queryEditableText().setTextContents(value)


def states(acc):
    return [pyatspi.stateToString(s) for s in acc.getState().getStates()]


def value(acc, new=None):
    v = acc.queryValue()
    if new is not None:
        v.currentValue = float(new)
    return v.currentValue


def select(acc):
    parent = acc.parent
    parent.querySelection().selectChild(acc.getIndexInParent())


def focus(acc):
    acc.queryComponent().grabFocus()


def extents(acc):
    """(x, y, width, height) of the object on the screen."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def siblings(acc):
    """The names of the showing children of the object's parent, in order."""
    return [_safe_name(c) for c in _children(acc.parent) if _showing(c)]


def _cell_text(cell):
    parts = _children(cell)
    return " | ".join(_safe_name(p) for p in parts) if parts else _safe_name(cell)


def rows(table):
    """The table's rows from the top, each a list of its cells' names (see _cell_text)."""
    t = table.queryTable()
    return [[_cell_text(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]


def dump(root, out=sys.stdout, depth=0, limit=4000):
    lines = 0
    stack = [(root, 0)]
    while stack and lines < limit:
        acc, d = stack.pop()
        try:
            st = ",".join(s for s in states(acc) if s in ("showing", "focused", "checked", "pressed",
                                                              "selected", "sensitive", "editable"))
        except Exception:
            st = "?"
        described = _safe_description(acc)
        print("  " * d + f"[{_safe_role(acc)}] {_safe_name(acc)!r} ({st})" +
              (f" {described!r}" if described else ""), file=out)
        lines += 1
        stack.extend((c, d + 1) for c in reversed(_children(acc)))


def main(argv):
    p = argparse.ArgumentParser(description="Drive a program through AT-SPI.")
    p.add_argument("--app", default="parlevox")
    p.add_argument("--window", default=None)
    p.add_argument("--holding", default=None)
    p.add_argument("--timeout", type=float, default=10.0)
    p.add_argument("--description", default="*")
    p.add_argument("--state", action="append", default=[])
    p.add_argument("command")
    p.add_argument("args", nargs="*")
    a = p.parse_args(argv)

    def one():
        if len(a.args) < 2:
            p.error(f"{a.command} needs ROLE and NAME")
        return find(a.args[0], a.args[1], a.app, a.window, a.timeout, description=a.description, state=a.state,
                    holding=a.holding)

    try:
        if a.command == "dump":
            roots = _roots(a.app, a.window)
            if not roots:
                print(f"no application {a.app!r}", file=sys.stderr)
                return 1
            for r in roots:
                dump(r)
        elif a.command == "wait":
            one()
        elif a.command == "gone":
            wait_gone(a.args[0], a.args[1], a.app, a.window, a.timeout, a.description, a.state)
        elif a.command == "press":
            press(one())
        elif a.command == "text":
            print(text(one()))
        elif a.command == "set":
            if len(a.args) != 3:
                p.error("set needs ROLE NAME TEXT")
            set_text(one(), a.args[2])
        elif a.command == "states":
            print("\n".join(states(one())))
        elif a.command == "count":
            n = sum(len(find_all(r, a.args[0], a.args[1], True, a.description, a.state))
                    for r in _roots(a.app, a.window, a.holding))
            print(n)
        elif a.command == "value":
            acc = one()
            print(value(acc, a.args[2] if len(a.args) > 2 else None))
        elif a.command == "select":
            select(one())
        elif a.command == "focus":
            focus(one())
        elif a.command == "description":
            print(_safe_description(one()))
        elif a.command == "extents":
            print("%d %d %d %d" % extents(one()))
        elif a.command == "center":
            x, y, w, h = extents(one())
            print("%d %d" % (x + w // 2, y + h // 2))
        elif a.command == "siblings":
            print("\n".join(siblings(one())))
        elif a.command == "rows":
            for row in rows(one()):
                print("\t".join(row))
        else:
            p.error(f"unknown command {a.command!r}")
    except NotFound as e:
        print(f"atspi: {e}", file=sys.stderr)
        for r in _roots(a.app, None):
            dump(r, sys.stderr)
        return 1
    return 0


def run(argv):
    """main(argv), quiet when the reader of standard output stops early.

    `atspi.py states ... | grep -q checked` closes the pipe at the first
    match; what was asked for was then found and printed, so a closed pipe is
    no failure of this command and no traceback on standard error.
    """
    try:
        status = main(argv)
        sys.stdout.flush()
    except BrokenPipeError:
        # The interpreter flushes standard output again at exit: point it
        # at nothing so that flush has nowhere left to fail.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        status = 0
    return status


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))
