#!/usr/bin/env python3
"""What a paced sound card's own log says of the sound played into it.

card_log.py NAME PULSE_LOG
    Prints, for each stream played into the card (the program's speaker
    stream, the file played into its microphone), which program played it,
    when it was open and each time it ran dry: an underrun, where the card
    wanted sound the stream had not delivered and played silence instead.
    Times are seconds from the start of the card's first speaker recording
    (of "spk.monitor"), as the checks of tone_check.py count them; where
    later recordings start is said too. The log is the server's at debug level (pulse_fixture.sh).
"""
import re
import sys

LINE = re.compile(r"^\(\s*([0-9.]+)\|")
CREATED = re.compile(r'sink-input\.c: Created input (\d+) "(.*)" on (\S+)')
BINARY = re.compile(r'sink-input\.c:\s+application\.process\.binary = "(.*)"')
FREED = re.compile(r"sink-input\.c: Freeing input (\d+) ")
DRY = re.compile(r"protocol-native\.c: Implicit underrun of '(.*)'")
RECORDING = re.compile(r'source-output\.c: Created output \d+ "(.*\.wav)" on spk\.monitor')
SHOWN = 12


def main():
    name, path = sys.argv[1], sys.argv[2]
    streams, live, pending = {}, {}, None
    recordings = []
    with open(path, errors="replace") as log:
        for line in log:
            m = LINE.match(line)
            if not m:
                continue
            t = float(m.group(1))
            m = RECORDING.search(line)
            if m:
                recordings.append((m.group(1).rsplit("/", 1)[-1], t))
            m = CREATED.search(line)
            if m and m.group(3) != "keeper_hole":
                sid = int(m.group(1))
                streams[sid] = {"name": m.group(2), "sink": m.group(3), "binary": "?", "open": t,
                                "close": None, "dry": []}
                live[m.group(2)] = sid
                pending = sid
                continue
            m = BINARY.search(line)
            if m and pending is not None:
                streams[pending]["binary"] = m.group(1)
                pending = None
                continue
            m = FREED.search(line)
            if m and int(m.group(1)) in streams:
                streams[int(m.group(1))]["close"] = t
                continue
            m = DRY.search(line)
            if m and m.group(1) in live:
                streams[live[m.group(1)]]["dry"].append(t)
    zero = recordings[0][1] if recordings else 0.0
    print("     %s: the card's log, in seconds from the start of %s:" % (
        name, recordings[0][0] if recordings else "the server"))
    for recording, t in recordings[1:]:
        print("       %s started at %.2f s" % (recording, t - zero))
    if not streams:
        print("       nothing was played into it")
    for s in streams.values():
        span = "%.2f-%s" % (s["open"] - zero, "%.2f" % (s["close"] - zero) if s["close"] is not None else "end")
        dry = ", ".join("%.2f" % (t - zero) for t in s["dry"][:SHOWN])
        if len(s["dry"]) > SHOWN:
            dry += " and %d more times" % (len(s["dry"]) - SHOWN)
        print("       %s into %s, played by %s, open %s s: %s" % (
            s["name"].rsplit("/", 1)[-1], s["sink"], s["binary"], span,
            "ran dry at " + dry + " s" if dry else "never ran dry"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
