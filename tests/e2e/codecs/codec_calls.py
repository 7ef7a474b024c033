#!/usr/bin/env python3
"""Codec calls on 127.0.0.1 between our harness phone and real peers.

codec_calls.py opus_baresip HARNESS
    The harness calls baresip on opus. A capture on the loopback interface
    shows "opus/48000/2" with our fmtp in the SDP on the wire and RTP
    timestamps from the harness stepping 960 per 20 ms packet; a tone goes
    each way and arrives with its frequency and duration, within 3 dB of the
    level it was sent at.
codec_calls.py g729_pair HARNESS
    One harness calls another on G.729; a tone goes each way.
codec_calls.py dtmf_baresip HARNESS, codec_calls.py dtmf_linphone HARNESS
    Opus calls in both directions with baresip or linphone (linphonec 5.1):
    offer and answer carry telephone-event at 48000 beside opus/48000/2, and
    the digits 1 5 9 # * go each way as RFC 2833 events (seen in a capture,
    and as digits by the harness).

Every peer is started and stopped here, on free ports, with bounded times.
"""
import math
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from threads import print_threads, run_bounded  # noqa: E402

TONE_SECONDS = 3.0
TONE_VOLUME = 0.5  # the tones' amplitude, of full scale
CALL_SECONDS = 5


def free_ports(count):
    """A base port (even) with `count` free UDP ports from it on 127.0.0.1."""
    for _ in range(200):
        base = random.randrange(20000, 60000, 2)
        socks = []
        try:
            for p in range(base, base + count):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(s)
                s.bind(("127.0.0.1", p))
            return base
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free ports")


def port_taken(port, kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    try:
        s.bind(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        s.close()


def wait_for(predicate, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def wait_for_capture(tshark, log):
    """tshark says "Capturing on" before the capture is open, and "Capture
    started" once it is: a packet sent between the two is not in the file."""
    wait_for(lambda: "Capture started" in open(log).read() or tshark.poll() is not None, 15, "tshark")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=60, **kw)


def tone(path, rate, freq, seconds, pad=0.0):
    cmd = ["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", path,
           "synth", str(seconds), "sine", str(freq), "vol", str(TONE_VOLUME)]
    if pad:
        cmd += ["pad", "0", str(pad)]
    run(cmd)


def tone_in(path, work):
    """(seconds of signal, rough frequency, RMS) of a recording."""
    mono = os.path.join(work, "mono-" + os.path.basename(path))
    trimmed = os.path.join(work, "trim-" + os.path.basename(path))
    run(["sox", path, "-c", "1", mono])
    run(["sox", mono, trimmed, "silence", "1", "0.05", "2%", "reverse",
         "silence", "1", "0.05", "2%", "reverse"])
    seconds = float(run(["soxi", "-D", trimmed]).stdout.strip() or 0)
    stat = run(["sox", trimmed, "-n", "stat"]).stderr if seconds > 0 else ""
    freq = re.search(r"Rough\s+frequency:\s+(-?\d+)", stat)
    rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", stat)
    return seconds, int(freq.group(1)) if freq else 0, float(rms.group(1)) if rms else 0.0


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)

    def tone(self, name, path, freq, work, level=False):
        """With level, the tone must arrive within 3 dB of the RMS it was sent
        at, not merely above silence."""
        if not os.path.exists(path):
            self.expect(False, name + ": recording exists")
            return
        seconds, got, rms = tone_in(path, work)
        self.expect(rms > 0.05, "%s: signal present (RMS %.3f)" % (name, rms))
        if level:
            sent = TONE_VOLUME / math.sqrt(2)
            db = 20 * math.log10(rms / sent) if rms > 0 else -200.0
            self.expect(abs(db) <= 3, "%s: level within 3 dB of the tone sent (%+.1f dB)" % (name, db))
        self.expect(abs(got - freq) <= 20, "%s: tone %d Hz (got %d Hz)" % (name, freq, got))
        self.expect(abs(seconds - TONE_SECONDS) <= 0.3,
                    "%s: tone lasts %.1f s (got %.2f s)" % (name, TONE_SECONDS, seconds))


class Processes:
    """Started processes, stopped (each by its own pid) on exit."""

    def __init__(self):
        self.procs = []

    def start(self, cmd, log):
        out = open(log, "w")
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
        self.procs.append((p, out))
        return p

    def stop(self, p, sig=signal.SIGTERM, wait=10):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(wait)
            except subprocess.TimeoutExpired:
                print_threads(p.pid)
                p.kill()
                p.wait()

    def stop_all(self):
        for p, out in self.procs:
            self.stop(p)
            out.close()


def show_logs(work):
    for name in sorted(os.listdir(work)):
        if name.endswith(".log") or name.endswith(".out"):
            with open(os.path.join(work, name), errors="replace") as f:
                lines = f.readlines()
            print("---- %s (last lines)" % name)
            sys.stdout.writelines(lines[-25:])


def harness_cmd(harness, port, rtp, codec, play, record, log, call=None, duration=CALL_SECONDS):
    cmd = [harness, "--port", str(port), "--rtp-port", str(rtp), "--codec", codec,
           "--play", play, "--record", record, "--duration", str(duration),
           "--timeout", "30", "--log", log]
    if call:
        cmd += ["--call", call]
    return cmd


def opus_baresip(harness, work, procs, checks):
    sip_b = free_ports(1)
    rtp_b = free_ports(12)
    sip_h = free_ports(1)
    rtp_h = free_ports(8)

    tone(os.path.join(work, "h_in.wav"), 16000, 1000, TONE_SECONDS)
    # baresip ends the call when its file ends: silence after the tone keeps
    # it going until the harness hangs up.
    tone(os.path.join(work, "b_in.wav"), 48000, 600, TONE_SECONDS, pad=CALL_SECONDS + 3)
    bdir = os.path.join(work, "baresip")
    rec = os.path.join(work, "baresip_rec")
    os.makedirs(bdir)
    os.makedirs(rec)
    with open(os.path.join(bdir, "config"), "w") as f:
        f.write("\n".join([
            "poll_method epoll",
            "sip_listen 127.0.0.1:%d" % sip_b,
            "net_interface 127.0.0.1",
            "dns_server 127.0.0.1:53",
            "rtp_ports %d-%d" % (rtp_b, rtp_b + 11),
            "audio_player alsa,null",
            "audio_source aufile,%s" % os.path.join(work, "b_in.wav"),
            "ausrc_srate 48000", "auplay_srate 48000",
            "ausrc_channels 1", "auplay_channels 1",
            "snd_path %s" % rec,
            "module_path /usr/lib/baresip/modules",
            "module account.so", "module opus.so", "module aufile.so",
            "module alsa.so", "module sndfile.so", ""]))
    with open(os.path.join(bdir, "accounts"), "w") as f:
        f.write("<sip:bob@127.0.0.1:%d>;regint=0;answermode=auto;audio_codecs=opus/48000/2\n" % sip_b)

    baresip = procs.start(["baresip", "-f", bdir, "-t", "40"], os.path.join(work, "baresip.out"))
    wait_for(lambda: port_taken(sip_b) or baresip.poll() is not None, 10, "baresip")

    cap = os.path.join(work, "call.pcapng")
    flt = "udp port %d or udp port %d or udp portrange %d-%d or udp portrange %d-%d" % (
        sip_h, sip_b, rtp_h, rtp_h + 7, rtp_b, rtp_b + 11)
    tshark_log = os.path.join(work, "tshark.out")
    tshark = procs.start(["tshark", "-i", "lo", "-f", flt, "-a", "duration:40", "-w", cap], tshark_log)
    wait_for_capture(tshark, tshark_log)

    h = run_bounded(harness_cmd(harness, sip_h, rtp_h, "opus/16000/1", os.path.join(work, "h_in.wav"),
                                os.path.join(work, "h_rec.wav"), os.path.join(work, "harness.log"),
                                call="sip:bob@127.0.0.1:%d" % sip_b),
                    60, stdin=subprocess.DEVNULL, text=True)
    checks.expect(h.returncode == 0, "harness call on opus confirmed and held (rc %d)" % h.returncode)
    time.sleep(1)
    procs.stop(tshark, signal.SIGINT)
    procs.stop(baresip)

    # SDP on the wire, by sender.
    sdp = run(["tshark", "-r", cap, "-Y", "sdp", "-T", "fields", "-e", "udp.srcport",
               "-e", "sdp.media_attr"]).stdout.splitlines()
    ours = [l for l in sdp if l.startswith("%d\t" % sip_h)]
    theirs = [l for l in sdp if l.startswith("%d\t" % sip_b)]
    checks.expect(bool(ours) and bool(theirs), "SDP offer and answer captured")
    offer = ours[0] if ours else ""
    m = re.search(r"rtpmap:(\d+) opus/48000/2", offer)
    checks.expect(m is not None, "offer carries opus/48000/2: " + offer)
    checks.expect("opus/16000" not in offer, "offer carries no internal opus rate")
    pt = m.group(1) if m else "?"
    checks.expect(re.search(r"fmtp:%s maxplaybackrate=16000(,|$)" % pt, offer) is not None,
                  "offer carries fmtp maxplaybackrate=16000")
    checks.expect(bool(theirs) and "opus/48000/2" in theirs[0], "answer carries opus/48000/2")

    # RTP timestamps sent by the harness.
    rtp = run(["tshark", "-r", cap, "-d", "udp.port==%d-%d,rtp" % (rtp_h, rtp_h + 7),
               "-d", "udp.port==%d-%d,rtp" % (rtp_b, rtp_b + 11), "-Y", "rtp",
               "-T", "fields", "-e", "udp.srcport", "-e", "rtp.timestamp"]).stdout.split()
    sent = [int(rtp[i + 1]) for i in range(0, len(rtp) - 1, 2) if int(rtp[i]) == rtp_h]
    got = [int(rtp[i + 1]) for i in range(0, len(rtp) - 1, 2) if int(rtp[i]) != rtp_h]
    steps = sorted(set((b - a) % (1 << 32) for a, b in zip(sent, sent[1:])))
    checks.expect(len(sent) >= 200, "harness sent %d RTP packets" % len(sent))
    checks.expect(steps == [960], "harness RTP timestamps step by 960 (steps seen: %s)" % steps[:8])
    checks.expect(len(got) >= 200, "baresip sent %d RTP packets" % len(got))

    decoded = [os.path.join(rec, n) for n in os.listdir(rec) if n.endswith("-dec.wav")]
    checks.tone("harness hears baresip", os.path.join(work, "h_rec.wav"), 600, work, level=True)
    checks.tone("baresip hears harness", decoded[0] if decoded else os.path.join(rec, "none"), 1000, work,
                level=True)


def g729_pair(harness, work, procs, checks):
    sip_a, rtp_a = free_ports(1), free_ports(8)
    sip_b, rtp_b = free_ports(1), free_ports(8)
    tone(os.path.join(work, "a_in.wav"), 16000, 700, TONE_SECONDS)
    tone(os.path.join(work, "b_in.wav"), 16000, 1100, TONE_SECONDS)
    a = procs.start(harness_cmd(harness, sip_a, rtp_a, "G729/8000/1", os.path.join(work, "a_in.wav"),
                                os.path.join(work, "a_rec.wav"), os.path.join(work, "a.log"), duration=0),
                    os.path.join(work, "a.out"))
    wait_for(lambda: port_taken(sip_a) or a.poll() is not None, 10, "answering harness")
    b = run_bounded(harness_cmd(harness, sip_b, rtp_b, "G729/8000/1", os.path.join(work, "b_in.wav"),
                                os.path.join(work, "b_rec.wav"), os.path.join(work, "b.log"),
                                call="sip:a@127.0.0.1:%d" % sip_a),
                    60, stdin=subprocess.DEVNULL, text=True)
    try:
        a.wait(15)
    except subprocess.TimeoutExpired:
        print_threads(a.pid)
    checks.expect(b.returncode == 0, "calling harness: call on G.729 confirmed and held (rc %d)" % b.returncode)
    checks.expect(a.poll() == 0, "answering harness: call confirmed and ended by the peer (rc %s)" % a.poll())
    for log, who in (("a.log", "answering"), ("b.log", "calling")):
        with open(os.path.join(work, log), errors="replace") as f:
            text = f.read()
        checks.expect(re.search(r"audio updated, stream #0: G729 \(sendrecv\)", text) is not None,
                      "%s harness: audio stream on G.729" % who)
    checks.tone("caller hears callee", os.path.join(work, "b_rec.wav"), 700, work)
    checks.tone("callee hears caller", os.path.join(work, "a_rec.wav"), 1100, work)


DIGITS = "159#*"
EVENT_IDS = {"1": 1, "5": 5, "9": 9, "*": 10, "#": 11}


class Baresip:
    """baresip with opus only, answering by itself, driven over ctrl_tcp.
    baresip 1.0 offers and accepts telephone-event at 8000 only, whatever the
    codec, so its events run at 8000: the harness offers an 8 kHz codec
    beside opus, as a phone with the default codecs does, to have them."""

    name = "baresip"
    event_rate = 8000
    harness_codecs = "opus/16000/1,PCMA/8000/1"

    def __init__(self, work, procs):
        self.sip, self.rtp, self.ctrl = free_ports(1), free_ports(12), free_ports(1)
        d = os.path.join(work, "baresip")
        os.makedirs(d)
        tone(os.path.join(work, "b_silence.wav"), 48000, 600, 0.1, pad=30)
        with open(os.path.join(d, "config"), "w") as f:
            f.write("\n".join([
                "poll_method epoll", "sip_listen 127.0.0.1:%d" % self.sip, "net_interface 127.0.0.1",
                "dns_server 127.0.0.1:53", "rtp_ports %d-%d" % (self.rtp, self.rtp + 11),
                "audio_player alsa,null", "audio_source aufile,%s" % os.path.join(work, "b_silence.wav"),
                "ausrc_srate 48000", "auplay_srate 48000", "ausrc_channels 1", "auplay_channels 1",
                "ctrl_tcp_listen 127.0.0.1:%d" % self.ctrl, "module_path /usr/lib/baresip/modules",
                "module account.so", "module opus.so", "module aufile.so", "module alsa.so",
                "module ctrl_tcp.so", "module menu.so", ""]))
        with open(os.path.join(d, "accounts"), "w") as f:
            f.write("<sip:bob@127.0.0.1:%d>;regint=0;answermode=auto;audio_codecs=opus/48000/2\n" % self.sip)
        self.log = os.path.join(work, "baresip.out")
        self.proc = procs.start(["baresip", "-f", d, "-t", "60"], self.log)
        wait_for(lambda: (port_taken(self.sip) and port_taken(self.ctrl, socket.SOCK_STREAM))
                 or self.proc.poll() is not None, 10, "baresip")

    def uri(self):
        return "sip:bob@127.0.0.1:%d" % self.sip

    def command(self, name, params=""):
        body = ('{"command":"%s","params":"%s","token":"t"}' % (name, params)).encode()
        with socket.create_connection(("127.0.0.1", self.ctrl), timeout=5) as c:
            c.sendall(b"%d:%s," % (len(body), body))
            time.sleep(0.1)

    def dial(self, uri):
        self.command("dial", uri)

    def send_digits(self, digits):
        for d in digits:
            self.command("sndcode", d)
            time.sleep(0.4)

    def hang_up(self):
        self.command("hangup")


class Linphone:
    """linphonec 5.1 with opus only, answering by itself (-a), driven over its
    standard input."""

    name = "linphone"
    event_rate = 48000
    harness_codecs = "opus/16000/1"

    def __init__(self, work, procs):
        self.sip, self.rtp = free_ports(1), free_ports(10)
        d = os.path.join(work, "linphone")
        for sub in (".local/share/linphone", "config"):
            os.makedirs(os.path.join(d, sub))
        rc = os.path.join(d, "linphonerc")
        with open(rc, "w") as f:
            f.write("\n".join([
                "[sip]", "sip_port=%d" % self.sip, "sip_tcp_port=-1", "default_proxy=-1", "use_ipv6=0",
                "auto_net_state_mon=0", "register_only_when_network_is_up=0", "media_encryption=none",
                "use_info=0", "use_rfc2833=1", "[net]", "auto_net_state_mon=0",
                "[rtp]", "audio_rtp_port=%d-%d" % (self.rtp, self.rtp + 9),
                "[sound]", "echocancellation=0",
                "[audio_codec_0]", "mime=opus", "rate=48000", "channels=2", "enabled=1", ""]))
        env = dict(os.environ, HOME=d, XDG_CONFIG_HOME=os.path.join(d, "config"),
                   XDG_DATA_HOME=os.path.join(d, ".local/share"))
        self.log = os.path.join(work, "linphone.out")
        out = open(self.log, "w")
        self.proc = subprocess.Popen(["linphonec", "-c", rc, "-d", "5", "-l", os.path.join(d, "linphonec.log"), "-a"],
                                     stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                                     env=env, start_new_session=True, text=True)
        procs.procs.append((self.proc, out))
        wait_for(lambda: port_taken(self.sip) or self.proc.poll() is not None, 15, "linphonec")
        self.say("soundcard use files")

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def uri(self):
        return "sip:linphone@127.0.0.1:%d" % self.sip

    def dial(self, uri):
        self.say("call " + uri)

    def send_digits(self, digits):
        for d in digits:
            self.say(d)
            time.sleep(0.4)

    def hang_up(self):
        self.say("terminate")


def dtmf_with(peer_class, harness, work, procs, checks):
    peer = peer_class(work, procs)
    sip_h, rtp_h = free_ports(1), free_ports(8)
    silence = os.path.join(work, "h_silence.wav")
    tone(silence, 16000, 1000, 0.1, pad=15)
    cap = os.path.join(work, "dtmf.pcapng")
    tshark_log = os.path.join(work, "tshark.out")
    tshark = procs.start(["tshark", "-i", "lo", "-f", "udp", "-a", "duration:60", "-w", cap], tshark_log)
    wait_for_capture(tshark, tshark_log)

    heard = {}
    for direction in ("harness calls " + peer.name, peer.name + " calls harness"):
        out = os.path.join(work, "harness-%d.out" % len(heard))
        cmd = [harness, "--port", str(sip_h), "--rtp-port", str(rtp_h), "--codec", peer.harness_codecs,
               "--play", silence, "--record", os.path.join(work, "h_rec_%d.wav" % len(heard)),
               "--duration", "8", "--timeout", "30", "--log", os.path.join(work, "harness-%d.log" % len(heard)),
               "--dtmf", DIGITS]
        if direction.startswith("harness"):
            cmd += ["--call", peer.uri()]
        h = procs.start(cmd, out)
        wait_for(lambda: port_taken(sip_h) or h.poll() is not None, 10, "harness")
        if not direction.startswith("harness"):
            peer.dial("sip:harness@127.0.0.1:%d" % sip_h)
        wait_for(lambda: "media active" in open(out).read() or h.poll() is not None, 20, direction)
        time.sleep(0.5)
        peer.send_digits(DIGITS)
        try:
            h.wait(30)
        except subprocess.TimeoutExpired:
            print_threads(h.pid)
        checks.expect(h.poll() == 0, "%s: opus call confirmed and held (rc %s)" % (direction, h.poll()))
        with open(out, errors="replace") as f:
            heard[direction] = "".join(re.findall(r"received DTMF (.)", f.read()))
        time.sleep(1)
    time.sleep(1)
    procs.stop(tshark, signal.SIGINT)

    # SDP on the wire: the harness offers the events at 48000 beside
    # opus/48000/2 and never at the internal rate; offer and answer carry
    # them at the rate the peer speaks (48000 for linphone, as RFC 4733 ties
    # them to the opus clock).
    sdp = run(["tshark", "-r", cap, "-Y", "sdp", "-T", "fields", "-e", "udp.srcport",
               "-e", "sdp.media_attr"]).stdout.splitlines()
    ours = [l for l in sdp if l.startswith("%d\t" % sip_h)]
    theirs = [l for l in sdp if l.startswith("%d\t" % peer.sip)]
    checks.expect(len(ours) >= 2 and len(theirs) >= 2,
                  "offer and answer of both calls captured (%d from the harness, %d from %s; SDP from ports %s)"
                  % (len(ours), len(theirs), peer.name, sorted({l.split("\t")[0] for l in sdp})))
    checks.expect(bool(ours) and "telephone-event/48000" in ours[0],
                  "the harness's offer carries telephone-event/48000: %s" % (ours[0] if ours else ""))
    for who, bodies in (("harness", ours), (peer.name, theirs)):
        for body in bodies:
            checks.expect("opus/48000/2" in body and "telephone-event/%d" % peer.event_rate in body,
                          "%s's SDP carries telephone-event/%d with opus: %s" % (who, peer.event_rate, body))
    for body in ours:
        checks.expect("telephone-event/16000" not in body, "the harness's SDP carries no events at the internal rate")

    # RFC 2833 events by destination port: the peer's arrive at the
    # harness's RTP port, the harness's at the peer's.
    events = run(["tshark", "-r", cap, "-o", "rtp.heuristic_rtp:TRUE", "-Y", "rtpevent",
                  "-T", "fields", "-e", "udp.dstport", "-e", "rtpevent.event_id"]).stdout.split()
    to_harness, to_peer = set(), set()
    for port, event in zip(events[0::2], events[1::2]):
        (to_harness if rtp_h <= int(port) < rtp_h + 8 else to_peer).add(int(event))
    wanted = {EVENT_IDS[d] for d in DIGITS}
    checks.expect(to_harness >= wanted, "%s's digits arrive at the harness's RTP port as events: %s"
                  % (peer.name, sorted(to_harness)))
    checks.expect(to_peer >= wanted, "the harness's digits arrive at %s's RTP port as events: %s"
                  % (peer.name, sorted(to_peer)))
    for direction, digits in heard.items():
        checks.expect(digits == DIGITS, "%s: the harness got the digits %s (got %r)" % (direction, DIGITS, digits))
    with open(peer.log, errors="replace") as f:
        peer_log = f.read()
    checks.expect("There is no usable telephone-event" not in peer_log,
                  "%s found a usable telephone-event payload type" % peer.name)


def dtmf_baresip(harness, work, procs, checks):
    dtmf_with(Baresip, harness, work, procs, checks)


def dtmf_linphone(harness, work, procs, checks):
    dtmf_with(Linphone, harness, work, procs, checks)


def enter_loopback_netns():
    """Runs this script again in a network namespace of its own with only the
    loopback interface (and no IPv6 there), so a peer finds no other address
    to announce and every packet goes to 127.0.0.1."""
    if os.environ.get("PARLEVOX_E2E_NETNS"):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        try:
            with open("/proc/sys/net/ipv6/conf/all/disable_ipv6", "w") as f:
                f.write("1")
        except OSError:
            pass
        return
    userns = [] if os.geteuid() == 0 else ["--map-root-user"]
    os.execvpe("unshare", ["unshare", "--net"] + userns + ["--", sys.executable] + sys.argv,
               dict(os.environ, PARLEVOX_E2E_NETNS="1"))


def main():
    scenario, harness = sys.argv[1], sys.argv[2]
    # Every scenario: there the packet capture needs no root either.
    enter_loopback_netns()
    work = tempfile.mkdtemp(prefix="parlevox-codec-e2e-")
    procs = Processes()
    checks = Checks()
    try:
        {"opus_baresip": opus_baresip, "g729_pair": g729_pair, "dtmf_baresip": dtmf_baresip,
         "dtmf_linphone": dtmf_linphone}[scenario](harness, work, procs, checks)
    except Exception as e:  # a peer that did not come up, a tool that failed
        checks.expect(False, "scenario ran: %r" % e)
    finally:
        procs.stop_all()
    if checks.failures:
        show_logs(work)
        print("%d check(s) failed; files kept in %s" % (len(checks.failures), work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
