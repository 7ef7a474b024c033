#!/usr/bin/env python3
"""Checks that a recording holds one steady test tone.

tone_check.py WHAT FILE HZ SECONDS [LEAST] [--level-of REFERENCE]
    Prints one "ok"/"FAIL" line per check and exits 1 when one fails:
    - signal present: the level of the sounding part is above -30 dB; with
      --level-of, within 3 dB of the level of the sounding part of the
      REFERENCE recording (the file that was played, or another call's
      recording);
    - tone: the dominant frequency of the part from the first to the last
      sound is HZ within 20 Hz (a clock error of a few per cent shows here);
    - duration: the tone sounds for SECONDS within 0.3 s, counted in 10 ms
      windows above -30 dB (a wrong rate or lost audio shows here; a short
      pause inserted by a busy machine does not). With LEAST, anything from
      LEAST to SECONDS counts (a lossy path, whose gaps the receiver may or
      may not fill).
    The longest pause inside the tone is printed for a person to judge.
"""
import math
import os
import re
import struct
import subprocess
import sys
import wave

WINDOW = 0.01
LEVEL_DB = -30.0


def windows(path):
    """(rate, samples, [RMS dB of each 10 ms window])."""
    with wave.open(path) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        frames = w.readframes(w.getnframes())
    if width != 2:
        raise ValueError("%s: %d-byte samples, expected 16-bit" % (path, width))
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)[::channels]
    size = max(1, int(rate * WINDOW))
    levels = []
    for start in range(0, len(samples) - size + 1, size):
        chunk = samples[start:start + size]
        rms = math.sqrt(sum(s * s for s in chunk) / size) / 32768.0
        levels.append(20 * math.log10(rms) if rms > 0 else -200.0)
    return rate, samples, levels


def sounding_level(levels):
    """(indexes of the windows above LEVEL_DB, their mean level in dB)."""
    loud = [i for i, db in enumerate(levels) if db > LEVEL_DB]
    if not loud:
        return loud, max(levels) if levels else -200.0
    return loud, 10 * math.log10(sum(10 ** (levels[i] / 10) for i in loud) / len(loud))


def dominant_frequency(path, start, length):
    out = subprocess.run(["sox", path, "-n", "remix", "-", "trim", "%.3f" % start, "%.3f" % length,
                          "stat", "-freq"],
                         capture_output=True, text=True, timeout=60).stderr
    best, freq = -1.0, 0.0
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9.]+)\s+([0-9.]+)\s*$", line)
        if m and float(m.group(2)) > best:
            best, freq = float(m.group(2)), float(m.group(1))
    return freq


def main():
    args = sys.argv[1:]
    reference = None
    if "--level-of" in args:
        at = args.index("--level-of")
        reference = args[at + 1]
        del args[at:at + 2]
    what, path, hz, seconds = args[0], args[1], float(args[2]), float(args[3])
    least = float(args[4]) if len(args) > 4 else seconds
    failed = []

    def check(ok, text):
        print(("ok   " if ok else "FAIL ") + what + ": " + text)
        if not ok:
            failed.append(text)

    if not os.path.isfile(path) or os.path.getsize(path) <= 44:
        check(False, "recording exists (%s)" % path)
        return 1
    _, _, levels = windows(path)
    loud, level = sounding_level(levels)
    if not loud:
        check(False, "signal present (loudest 10 ms %.1f dB)" % level)
        return 1
    first, last = loud[0], loud[-1]
    sounding = len(loud) * WINDOW
    pause, longest = 0, 0
    for db in levels[first:last + 1]:
        pause = pause + 1 if db <= LEVEL_DB else 0
        longest = max(longest, pause)
    freq = dominant_frequency(path, first * WINDOW, (last - first + 1) * WINDOW)

    check(level > LEVEL_DB, "signal present (%.1f dB)" % level)
    if reference is not None:
        want = sounding_level(windows(reference)[2])[1]
        check(abs(level - want) <= 3, "level %.1f dB within 3 dB of %.1f dB (%s)"
              % (level, want, os.path.basename(reference)))
    check(abs(freq - hz) <= 20, "tone of %g Hz (dominant %.0f Hz)" % (hz, freq))
    check(least - 0.3 <= sounding <= seconds + 0.3,
          ("sounds for %g s" % seconds if least == seconds else "sounds for %g to %g s" % (least, seconds)) +
          " (%.2f s, from %.2f s to %.2f s, longest pause %.2f s)"
          % (sounding, first * WINDOW, (last + 1) * WINDOW, longest * WINDOW))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
