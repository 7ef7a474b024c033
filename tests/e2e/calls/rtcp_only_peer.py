#!/usr/bin/python3
"""The media side of a peer that suppresses its silence: it sends no RTP at
all, only RTCP, as such a phone does while its user listens.

    rtcp_only_peer.py PORT SECONDS LOG

It takes the phone's RTP on 127.0.0.1:PORT (the port its SDP announced) and,
once the first packet has told it the phone's address and SSRC, sends a
receiver report about that stream with an SDES CNAME every 5 s from PORT + 1
to the phone's RTCP port (its RTP port + 1), for SECONDS. Each report sent is
a line "report N" in LOG; "phone ADDRESS PORT SSRC" comes first.
"""
import os
import select
import socket
import struct
import sys
import time

INTERVAL = 5.0


def receiver_report(own_ssrc, phone_ssrc, highest_seq):
    # RR with one report block (RFC 3550 6.4.2): no loss, no jitter, no SR seen.
    rr = struct.pack("!BBHI", 0x81, 201, 7, own_ssrc)
    rr += struct.pack("!IIIIII", phone_ssrc, 0, highest_seq, 0, 0, 0)
    cname = b"listener@127.0.0.1"
    chunk = struct.pack("!IBB", own_ssrc, 1, len(cname)) + cname + b"\0"
    chunk += b"\0" * (-len(chunk) % 4)
    sdes = struct.pack("!BBH", 0x81, 202, len(chunk) // 4) + chunk
    return rr + sdes


def main():
    port, seconds, log_path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtp.bind(("127.0.0.1", port))
    rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtcp.bind(("127.0.0.1", port + 1))
    own_ssrc = int.from_bytes(os.urandom(4), "big")
    phone = None
    phone_ssrc = 0
    highest_seq = 0
    end = time.monotonic() + seconds
    next_report = 0.0
    reports = 0
    with open(log_path, "a", buffering=1) as log:
        while time.monotonic() < end:
            ready, _, _ = select.select([rtp, rtcp], [], [], 0.2)
            for sock in ready:
                data, source = sock.recvfrom(2048)
                if sock is rtp and len(data) >= 12 and data[0] >> 6 == 2:
                    seq, = struct.unpack("!H", data[2:4])
                    ssrc, = struct.unpack("!I", data[8:12])
                    highest_seq = max(highest_seq, seq)
                    if phone is None:
                        phone, phone_ssrc = source, ssrc
                        log.write("phone %s %d %d\n" % (source[0], source[1], ssrc))
            now = time.monotonic()
            if phone is not None and now >= next_report:
                rtcp.sendto(receiver_report(own_ssrc, phone_ssrc, highest_seq), (phone[0], phone[1] + 1))
                reports += 1
                log.write("report %d\n" % reports)
                next_report = now + INTERVAL


if __name__ == "__main__":
    main()
