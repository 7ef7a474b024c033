#!/usr/bin/python3
"""Receives RTP on a UDP port and writes the RFC 2833 events it decodes.

    rtp_events.py PORT OUTFILE SECONDS

Every event (payload type 96..127 with the telephone-event layout) is
counted once per RTP timestamp; OUTFILE is rewritten with the digits so far
("0".."9", "*", "#") after each new one. OUTFILE.media is made when the
first RTP packet of any kind arrives: the sender's stream runs. Ends after
SECONDS."""
import socket
import sys
import time

port, out, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
names = "0123456789*#"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
s.settimeout(0.2)
seen, digits = set(), ""
open(out, "w").close()
media = False
end = time.monotonic() + seconds
while time.monotonic() < end:
    try:
        data = s.recv(2048)
    except socket.timeout:
        continue
    if len(data) < 16:
        continue
    if not media:
        open(out + ".media", "w").close()
        media = True
    pt = data[1] & 0x7F
    stamp = int.from_bytes(data[4:8], "big")
    if 96 <= pt <= 127 and stamp not in seen and data[12] < len(names):
        seen.add(stamp)
        digits += names[data[12]]
        with open(out, "w") as f:
            f.write(digits)
