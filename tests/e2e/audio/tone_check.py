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

tone_check.py --wait LIMIT SECONDS FILE...
    For recordings still being written: waits until each holds its tone,
    heard to its end, and exits 0, or exits 1 after LIMIT seconds. A tone is
    heard when it has sounded for SECONDS (within 0.3 s) and been quiet for
    half a second since, or when its last sound is 3 s old (less of it came:
    the checks above say so). However late a busy machine lets the audio
    start, the call is ended only after it.
"""
import math
import os
import re
import struct
import subprocess
import sys
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # the levels of a recording at the speed of C

WINDOW = 0.01
LEVEL_DB = -30.0


def read_wav(path):
    """(rate, channels, sample width, frames) of a WAV file. A recorder that
    is still running has not yet written the length of its data: then the
    data goes to the end of the file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = at + 8
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[body:body + 16])
        elif kind == b"data":
            if fmt is None:
                break
            end = len(data) if size in (0, 0xFFFFFFFF) else min(len(data), body + size)
            return fmt[2], fmt[1], fmt[5] // 8, data[body:end]
        at = body + size + (size & 1)
    raise ValueError("%s: no sound data" % path)


def window_levels(samples, size):
    """RMS dB of each whole window of SIZE samples (16-bit mono bytes)."""
    levels = []
    step = 2 * size
    for start in range(0, len(samples) - step + 1, step):
        rms = audioop.rms(samples[start:start + step], 2) / 32768.0
        levels.append(20 * math.log10(rms) if rms > 0 else -200.0)
    return levels


def mono(frames, channels):
    """The first channel of 16-bit frames, as bytes."""
    return frames if channels == 1 else audioop.tomono(frames, 2, 1, 0) if channels == 2 else \
        b"".join(frames[i:i + 2] for i in range(0, len(frames), 2 * channels))


def windows(path):
    """(rate, samples, [RMS dB of each 10 ms window])."""
    rate, channels, width, frames = read_wav(path)
    if width != 2:
        raise ValueError("%s: %d-byte samples, expected 16-bit" % (path, width))
    frames = frames[:len(frames) - len(frames) % (2 * channels)]
    samples = mono(frames, channels)
    return rate, samples, window_levels(samples, max(1, int(rate * WINDOW)))


class Growing:
    """The levels of a recording that is still being written, read as it
    grows."""

    def __init__(self, path):
        self.path, self.levels, self.offset, self.format = path, [], 0, None

    def update(self):
        if self.format is None:
            try:
                rate, channels, width, frames = read_wav(self.path)
            except (OSError, ValueError):
                return  # not there yet, or its header not written yet
            with open(self.path, "rb") as f:
                size = len(f.read())
            self.format = (max(1, int(rate * WINDOW)) * channels * 2, channels)
            self.offset = size - len(frames)
        block, channels = self.format
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        whole = len(data) - len(data) % block
        self.levels += window_levels(mono(data[:whole], channels), block // (2 * channels))
        self.offset += whole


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


def heard(levels, seconds):
    """Whether the tone in a recording that is still being written has come."""
    loud = sounding_level(levels)[0] if levels else []
    if not loud:
        return False
    quiet = (len(levels) - 1 - loud[-1]) * WINDOW
    return (len(loud) * WINDOW >= seconds - 0.3 and quiet >= 0.5) or quiet >= 3


def main():
    args = sys.argv[1:]
    if args[:1] == ["--wait"]:
        end, seconds = time.monotonic() + float(args[1]), float(args[2])
        recordings = [Growing(path) for path in args[3:]]
        while not all(r.update() or heard(r.levels, seconds) for r in recordings):
            if time.monotonic() >= end:
                return 1
            time.sleep(0.2)
        return 0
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
