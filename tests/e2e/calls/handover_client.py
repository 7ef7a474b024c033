#!/usr/bin/python3
"""Speaks to a running phone over its hand-over socket, as a second start
would but in ways a second start never does.

  handover_client.py SOCKET dial-surrogates   hands over a dial text holding
                                              unpaired UTF-16 surrogates and
                                              waits for the answer (exit 0
                                              when the phone acted on it)
  handover_client.py SOCKET dial-long BYTES    hands over a dial text
                                              "sip:aaa...@127.0.0.1" of BYTES
                                              bytes with its zero unit and
                                              waits for the answer (exit 0
                                              when the phone acted on it)
  handover_client.py SOCKET show              asks the phone to show its
                                              window, as a plain second start
                                              does, and prints how many ms the
                                              answer took (exit 0 when the
                                              phone acted on it)
  handover_client.py SOCKET dribble SECONDS   connects, sends one byte of a
                                              request every second and exits
                                              0 once the phone has dropped it
                                              (1 when it never does)
  handover_client.py SOCKET silent SECONDS    connects, sends nothing, and
                                              exits 0 once the phone has
                                              dropped it (1 when it never does)
The dribble and silent modes print "connected" once they are.
"""
import socket
import struct
import sys
import time

path, mode = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(path)


def answered():
    """Whether the phone said it read the request ("R") and then that it
    acted on it: the handled flag (0 when it could not act) and the result,
    8 bytes each."""
    data = b""
    while len(data) < 17:
        chunk = s.recv(17 - len(data))
        if not chunk:
            break
        data += chunk
    if len(data) != 17 or data[:1] != b"R":
        return False
    handled, _result = struct.unpack("=qq", data[1:])
    return handled != 0


if mode in ("dribble", "silent"):
    print("connected", flush=True)
if mode == "show":
    started = time.monotonic()
    # request Show (2), no data
    s.sendall(struct.pack("=IIQ", 2, 0, 0))
    ok = answered()
    print(round((time.monotonic() - started) * 1000))
    sys.exit(0 if ok else 1)
if mode == "dial-surrogates":
    units = [0xD800, ord("1"), 0xDC00, ord("2"), ord("3"), 0xDBFF, 0]
    data = b"".join(struct.pack("<H", u) for u in units)
    # request CopyData (3), size, data kind 1 (a command line)
    s.sendall(struct.pack("=IIQ", 3, len(data), 1) + data)
    sys.exit(0 if answered() else 1)
if mode == "dial-long":
    units = (int(sys.argv[3]) - 2) // 2
    text = "sip:" + "a" * (units - len("sip:@127.0.0.1")) + "@127.0.0.1"
    data = text.encode("utf-16-le") + b"\0\0"
    s.sendall(struct.pack("=IIQ", 3, len(data), 1) + data)
    s.settimeout(30)
    sys.exit(0 if answered() else 1)
if mode == "dribble":
    header = struct.pack("=IIQ", 2, 0, 0)
    deadline = time.monotonic() + float(sys.argv[3])
    for byte in header[:-1]:
        if time.monotonic() > deadline:
            break
        try:
            s.send(bytes([byte]))
            s.settimeout(1)
            if s.recv(1) == b"":
                sys.exit(0)  # dropped
        except socket.timeout:
            continue
        except OSError:
            sys.exit(0)
    sys.exit(1)
if mode == "silent":
    s.settimeout(float(sys.argv[3]))
    try:
        sys.exit(0 if s.recv(1) == b"" else 1)
    except socket.timeout:
        sys.exit(1)
    except OSError:
        sys.exit(0)
sys.exit(2)
