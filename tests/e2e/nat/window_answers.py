#!/usr/bin/python3
"""Reads the program's main window as a screen reader does, again and again,
from the moment the program is on the accessibility bus until STOP_FILE
exists (at most LIMIT seconds), and prints one line per read:

    window_answers.py STOP_FILE LIMIT [APP]

    read DAY_MS LATENCY_MS HELD_MS WHAT
                                a read (DAY_MS: when it was asked, in ms since
                                local midnight, the clock of the program's log
                                lines; LATENCY_MS: how long the program took
                                to answer, or to fail to; HELD_MS: how much of
                                that the program's main thread spent neither
                                running nor waiting for a CPU, that is waiting
                                for something; WHAT: "program" while the read
                                looks for the main window among the program's
                                windows, "window" once it reads the window
                                shown on the screen)
    none                        the program never came

Each read asks the program itself (its windows, the window's place on the
screen and its children), never a cache. On a loaded machine a read waits
while the main thread does its own work (its first drawing, say) without a CPU
to do it on; HELD_MS leaves that out, and keeps what a thread held in a wait
costs.
"""

import os
import subprocess
import sys
import time

import pyatspi


def window_shows():
    """The X server has a mapped window named like the main window."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Parlevox"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return found.returncode == 0


def busy_ns(pid):
    """The main thread's time on a CPU and waiting for one, in ns."""
    if pid is None:
        return None
    try:
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as stat:
            running, waiting = stat.read().split()[:2]
        return int(running) + int(waiting)
    except (OSError, ValueError):
        return None


def find_program(app_name):
    """The program on the accessibility bus and its process, found without
    asking the program itself (the registry lists it, the bus knows its
    process); (None, None) before it is there."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        pid = app.get_process_id()
        try:
            with open("/proc/%d/comm" % pid) as comm:
                if comm.read().strip() == app_name:
                    return app, pid
        except OSError:
            pass
    return None, None


def frame_of(app):
    """The program's main window, asked of the program; None before it has
    one."""
    for j in range(app.childCount):
        window = app.getChildAtIndex(j)
        if window is not None and window.getRoleName() == "frame":
            return window
    return None


def day_ms(wall):
    local = time.localtime(wall)
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + int(wall * 1000) % 1000


def main(argv):
    stop_file, limit = argv[1], float(argv[2])
    app_name = argv[3] if len(argv) > 3 else "parlevox"
    deadline = time.monotonic() + limit
    reads = 0
    app, pid = None, None
    window = None
    # From the moment the program is on the accessibility bus (before its
    # stack starts), as a screen reader follows a program from its start.
    while time.monotonic() < deadline and not os.path.exists(stop_file) and app is None:
        try:
            app, pid = find_program(app_name)
        except Exception:
            pass
        time.sleep(0.02)
    while time.monotonic() < deadline and not os.path.exists(stop_file):
        asked_wall = time.time()
        asked = time.monotonic()
        busy_before = busy_ns(pid)
        what = "window"
        found = None
        try:
            # Until the window shows, its finding is the read.
            if window is None:
                what = "program"
                found = frame_of(app)
            else:
                window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                window.childCount
        except Exception:
            # A program that does not answer makes the call fail after the
            # bus's timeout: that is a read too, a very late one. A window
            # that has gone is looked for again.
            if time.monotonic() - asked < 0.5:
                window = None
                time.sleep(0.02)
                continue
        latency = time.monotonic() - asked
        busy_after = busy_ns(pid)
        held = latency
        if busy_before is not None and busy_after is not None:
            held = max(0.0, latency - (busy_after - busy_before) / 1e9)
        print("read %d %d %d %s" % (day_ms(asked_wall), int(latency * 1000), int(held * 1000), what),
              flush=True)
        if found is not None and window_shows():
            window = found
        reads += 1
        time.sleep(0.05)
    if reads == 0:
        print("none", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
