#!/usr/bin/python3
"""Reads the program's main window as a screen reader does, again and again,
from the moment the window shows on the screen (the X server maps it) until
STOP_FILE exists (at most LIMIT seconds), and prints one line per read:

    window_answers.py STOP_FILE LIMIT [APP]

    read DAY_MS LATENCY_MS      a read of the window (DAY_MS: when it was asked,
                                in ms since local midnight, the clock of the
                                program's log lines; LATENCY_MS: how long the
                                program took to answer, or to fail to)
    none                        the window never showed

Each read asks the program itself (the window's place on the screen and its
children), never a cache.
"""

import os
import subprocess
import sys
import time

import pyatspi


def main_window(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != app_name:
            continue
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is not None and window.getRoleName() == "frame":
                return window
    return None


def window_shows():
    """The X server has a mapped window named like the main window."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Parlevox"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return found.returncode == 0


def day_ms(wall):
    local = time.localtime(wall)
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + int(wall * 1000) % 1000


def main(argv):
    stop_file, limit = argv[1], float(argv[2])
    app_name = argv[3] if len(argv) > 3 else "parlevox"
    deadline = time.monotonic() + limit
    reads = 0
    while time.monotonic() < deadline and not os.path.exists(stop_file) and not window_shows():
        time.sleep(0.02)
    while time.monotonic() < deadline and not os.path.exists(stop_file):
        asked_wall = time.time()
        asked = time.monotonic()
        try:
            window = main_window(app_name)
            if window is None:
                time.sleep(0.02)
                continue
            window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            window.childCount
        except Exception:
            # A program that does not answer makes the call fail after the
            # bus's timeout: that is a read too, a very late one.
            if time.monotonic() - asked < 0.5:
                time.sleep(0.02)
                continue
        latency = time.monotonic() - asked
        print("read %d %d" % (day_ms(asked_wall), int(latency * 1000)), flush=True)
        reads += 1
        time.sleep(0.05)
    if reads == 0:
        print("none", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
