"""Which X client holds what, on the X server of DISPLAY (through Xlib).

  x_clients.py wait-tray PID SECONDS  waits until the screen's tray selection
                                      has an owner; fails once the process PID
                                      has ended or SECONDS have passed
  x_clients.py tray-client            the X client that owns the tray
                                      selection; nothing without one
  x_clients.py client WINDOW          the X client that made the window
A client is printed as the resource base of the ids it makes (0x...).
"""
import ctypes
import os
import sys
import time

TRAY = b"_NET_SYSTEM_TRAY_S0"

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def main(args):
    display = x.XOpenDisplay(None)
    if not display:
        print("x_clients.py: no X server", file=sys.stderr)
        return 2
    # The connection's resource mask, the bits of an id that a client numbers
    # itself: Xlib's Display holds it after the descriptor, the protocol
    # version, the vendor string and the resource base.
    mask = ctypes.c_ulong.from_address(display + 48).value
    tray = x.XInternAtom(display, TRAY, 0)
    if args[:1] == ["wait-tray"] and len(args) == 3:
        deadline = time.monotonic() + float(args[2])
        while not x.XGetSelectionOwner(display, tray):
            try:
                os.kill(int(args[1]), 0)
            except ProcessLookupError:
                return 1
            if time.monotonic() > deadline:
                return 1
            time.sleep(0.1)
        return 0
    if args == ["tray-client"]:
        owner = x.XGetSelectionOwner(display, tray)
        if owner:
            print(hex(owner & ~mask))
        return 0
    if args[:1] == ["client"] and len(args) == 2:
        print(hex(int(args[1], 0) & ~mask))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
