#!/usr/bin/env python3
"""The cost of a waiting softphone, side by side with baresip as a yardstick.

Both phones register at a kamailio registrar on 127.0.0.1 and call a sipp
peer that answers and echoes RTP. Parlevox runs under Xvfb on the stack's null
sound device (an empty ALSA configuration); baresip runs headless (an aufile
microphone, no player). The runs are interleaved and repeated; the table
gives medians and ratios. It prints figures and never fails on them.

    softphone_vs_baresip.py PROGRAM [--short] [--runs N] [--idle S] [--call S]
                                    [--calls-series N] [--parallel 1,4,16]
                                    [--sound-server]

With --sound-server Parlevox runs on a sound server instead (a private
PulseAudio server with null sinks behind ALSA's default device, the audio
tests' fixture), so its idle figures show what a desktop's phone costs.

Memory is measured as on a desktop, with Mesa's OpenGL drivers installed
(package libgl1-mesa-dri): the table says whether they are, and whether
either phone has an OpenGL driver loaded. The targets column gives the
figures a waiting Parlevox should stay within, for the record only.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port(kind=socket.SOCK_DGRAM, count=1):
    """An even base port with COUNT free UDP and TCP ports from it."""
    for _ in range(200):
        base = 20000 + 2 * (int.from_bytes(os.urandom(2), "little") % 20000)
        ok = True
        for p in range(base, base + count):
            for k in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                s = socket.socket(socket.AF_INET, k)
                try:
                    s.bind(("127.0.0.1", p))
                except OSError:
                    ok = False
                finally:
                    s.close()
        if ok:
            return base
    raise RuntimeError("no free port")


def wait_until(seconds, test, step=0.005):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(step)
    return test()


def cpu_seconds(pid):
    """CPU time of the process's threads, in nanosecond steps (schedstat)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wakeups(pid):
    """Voluntary context switches of all the process's threads."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def threads(pid):
    names = []
    for tid in sorted(os.listdir(f"/proc/{pid}/task")):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


# Mesa's software rasteriser: present on a desktop, where GTK would load it.
MESA_DRIVER = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"
GL_LIBRARIES = re.compile(r"/(libGLX?[._]|libEGL[._]|[^/]*_dri\.so|libgallium|libLLVM)")


def gl_loaded(pid):
    """The OpenGL driver's files that the process has mapped."""
    found = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and GL_LIBRARIES.search(fields[5]):
                path = fields[5].strip()
                found.add(os.path.basename(path))
    return sorted(found)


def private_kib(pid):
    """Memory of the process alone (USS): its pages that no other process
    maps. PSS also counts a share of the libraries' pages, and that share
    grows when no other program (a desktop's) maps the same libraries."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def memory_kib(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


class LineWatch:
    """Reads a process's output and notes when a pattern first appears."""

    def __init__(self, stream, log_path):
        self.lines = []
        self.seen = {}
        self.lock = threading.Lock()
        self.log = open(log_path, "w")
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace")
            now = time.monotonic()
            self.log.write(line)
            with self.lock:
                self.lines.append((now, line))
        self.log.close()

    def first(self, pattern, after=0.0):
        rx = re.compile(pattern)
        with self.lock:
            for t, line in self.lines:
                if t >= after and rx.search(line):
                    return t
        return None


class Kamailio:
    def __init__(self, work):
        self.port = free_port()
        self.dir = os.path.join(work, "kamailio")
        os.makedirs(self.dir)
        with open(os.path.join(HERE, "kamailio.cfg.in")) as f:
            cfg = f.read().replace("@PORT@", str(self.port)).replace("@DIR@", self.dir)
        path = os.path.join(self.dir, "kamailio.cfg")
        with open(path, "w") as f:
            f.write(cfg)
        self.proc = subprocess.Popen(
            ["kamailio", "-DD", "-E", "-f", path, "-P", os.path.join(self.dir, "pid"), "-Y", self.dir,
             "-w", self.dir, "-m", "64", "-M", "8"],
            stdout=open(os.path.join(self.dir, "log"), "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
        wait_until(10, lambda: os.path.exists(os.path.join(self.dir, "ctl")), 0.05)
        time.sleep(0.2)

    def pause(self, paused):
        """Stops or resumes all of kamailio's processes: a registrar that does not answer."""
        os.killpg(self.proc.pid, signal.SIGSTOP if paused else signal.SIGCONT)

    def stop(self):
        self.pause(False)
        stop(self.proc)


class Uas:
    """sipp answering every call on one codec and echoing its RTP."""

    CODECS = {"pcma": ("8", "PCMA/8000", "x=0"), "opus": ("96", "opus/48000/2", "useinbandfec=1")}

    def __init__(self, work, codec, name):
        pt, rtpmap, fmtp = self.CODECS[codec]
        self.port = free_port()
        media = free_port(count=2)
        log = open(os.path.join(work, f"sipp-{name}.log"), "w")
        self.proc = subprocess.Popen(
            ["sipp", "-sf", os.path.join(HERE, "uas_echo.xml"), "-i", "127.0.0.1", "-p", str(self.port),
             "-mi", "127.0.0.1", "-mp", str(media), "-rtp_echo", "-key", "pt", pt, "-key", "rtpmap", rtpmap,
             "-key", "fmtp", fmtp, "-nostdin", "-timeout", "7200s", "-trace_err",
             "-error_file", os.path.join(work, f"sipp-{name}.err")],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=work)
        time.sleep(0.3)

    def uri(self):
        return f"sip:echo@127.0.0.1:{self.port}"

    def stop(self):
        stop(self.proc)


def stop(proc, sig=signal.SIGTERM):
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class SoundServer:
    """The audio tests' paced PulseAudio card, for Parlevox's sound devices."""

    FIXTURE = os.path.join(HERE, "..", "tests", "e2e", "audio", "pulse_fixture.sh")

    def __init__(self, work):
        self.dir = os.path.join(work, "sound-server")
        os.makedirs(self.dir)
        script = (f'source "{self.FIXTURE}" && pulse_start "{self.dir}" >&2 && '
                  f'echo "pid=${{PULSE_SERVER_PID[{self.dir}]}}" && pulse_environment "{self.dir}"')
        out = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60)
        self.env = {}
        self.pid = None
        for line in out.stdout.splitlines():
            key, _, value = line.partition("=")
            if key == "pid" and value:
                self.pid = int(value)
            elif key.startswith("PULSE_") or key == "ALSA_CONFIG_PATH":
                self.env[key] = value
        if self.pid is None:
            raise RuntimeError("the sound server did not start: " + out.stderr[-2000:])

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


class Parlevox:
    name = "Parlevox"
    sound_env = {}

    def __init__(self, program, work, registrar, codec, display, tag):
        self.dir = os.path.join(work, f"parlevox-{tag}")
        os.makedirs(os.path.join(self.dir, "home", ".config"))
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700)
        open(os.path.join(self.dir, "no-sound.conf"), "w").close()
        self.exe = os.path.join(self.dir, "parlevox")
        shutil.copy(program, self.exe)
        for wav in os.listdir(os.path.dirname(program)):
            if wav.endswith(".wav"):
                shutil.copy(os.path.join(os.path.dirname(program), wav), self.dir)
        self.port = free_port()
        codec_id = {"pcma": "PCMA/8000/1", "opus": "opus/16000/1"}[codec]
        with open(os.path.join(self.dir, "parlevox.ini"), "w") as f:
            f.write("[Settings]\naccountId=1\nsourcePort=%d\naudioCodecs=%s\n"
                    "[Account1]\nserver=127.0.0.1:%d\ndomain=127.0.0.1:%d\nusername=alice%s\n"
                    "transport=udp\nproxy=\n" % (self.port, codec_id, registrar.port, registrar.port, tag))
        self.env = dict(os.environ, DISPLAY=display, HOME=os.path.join(self.dir, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "home", ".config"),
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "run"),
                        ALSA_CONFIG_PATH=os.path.join(self.dir, "no-sound.conf"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.dir, "run", "no-bus"))
        self.env.update(self.sound_env)

    def start(self):
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([self.exe], cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.watch = LineWatch(self.proc.stderr, os.path.join(self.dir, "phone.log"))

    def registered(self):
        return self.watch.first(r"registration success")

    def second(self, text):
        subprocess.run([self.exe, text], cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def dial(self, uri):
        self.second(uri)

    def hangup(self):
        self.second("/hangupall")

    def in_call(self, after):
        return self.watch.first(r"TX .*ACK/cseq", after)

    def call_ended(self, after):
        return self.watch.first(r"RX .*Response msg 200/BYE", after)

    def window_shown(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Parlevox"], env=self.env,
                               capture_output=True, text=True)
        return found.returncode == 0 and found.stdout.strip() != ""

    def exit(self):
        t = time.monotonic()
        threading.Thread(target=self.second, args=("/exit",), daemon=True).start()
        shown = self.window_shown()
        while shown and self.proc.poll() is None and time.monotonic() - t < 30:
            shown = self.window_shown()
        self.window_gone = time.monotonic() - t
        self.proc.wait(30)
        return time.monotonic() - t


class Baresip:
    name = "baresip"

    def __init__(self, work, registrar, codec, tag):
        self.dir = os.path.join(work, f"baresip-{tag}")
        os.makedirs(self.dir)
        self.port = free_port()
        rtp = free_port(count=20)
        ctrl = free_port()
        self.ctrl = ctrl
        mic = os.path.join(self.dir, "mic.wav")
        rate = 48000 if codec == "opus" else 8000
        subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", mic, "synth", "900", "sine", "440",
                        "vol", "0.3"], check=True)
        with open(os.path.join(self.dir, "config"), "w") as f:
            f.write(f"""poll_method epoll
sip_listen 127.0.0.1:{self.port}
net_interface 127.0.0.1
dns_server 127.0.0.1:53
rtp_ports {rtp}-{rtp + 19}
audio_source aufile,{mic}
audio_player none,none
ausrc_srate {rate}
auplay_srate {rate}
ausrc_channels 1
auplay_channels 1
module_path /usr/lib/baresip/modules
module aufile.so
module {'opus' if codec == 'opus' else 'g711'}.so
module_app account.so
module_app menu.so
module_app ctrl_tcp.so
ctrl_tcp_listen 127.0.0.1:{ctrl}
""")
        acodec = "opus/48000/2" if codec == "opus" else "pcma"
        with open(os.path.join(self.dir, "accounts"), "w") as f:
            f.write(f"<sip:bob{tag}@127.0.0.1:{registrar.port}>;auth_pass=x;regint=300;"
                    f"audio_codecs={acodec}\n")
        open(os.path.join(self.dir, "contacts"), "w").close()

    def start(self):
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(["baresip", "-f", self.dir], cwd=self.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.watch = LineWatch(self.proc.stdout, os.path.join(self.dir, "phone.log"))

    def registered(self):
        return self.watch.first(r"200 OK")

    def command(self, name, params=""):
        msg = ('{"command":"%s","params":"%s","token":"1"}' % (name, params)).encode()
        with socket.create_connection(("127.0.0.1", self.ctrl), timeout=5) as s:
            s.sendall(b"%d:%s," % (len(msg), msg))
            try:
                s.recv(4096)
            except OSError:
                pass

    def dial(self, uri):
        self.command("dial", uri)

    def hangup(self):
        self.command("hangup")

    def in_call(self, after):
        return self.watch.first(r"Call established", after)

    def call_ended(self, after):
        return self.watch.first(r"terminate call|terminated", after)

    def exit(self):
        """Seconds from SIGTERM to the end; None when it was still there after 10 s."""
        t = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        return time.monotonic() - t


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def measure_window(pid, seconds):
    c0, w0 = cpu_seconds(pid), wakeups(pid)
    time.sleep(seconds)
    return cpu_seconds(pid) - c0, (wakeups(pid) - w0) / seconds


def run_phone(kind, args, work, registrar, uases, display, run):
    """One start-to-exit run of a phone: start, idle, a call per codec, exit."""
    out = {}
    for codec in args.codecs:
        phone = (Parlevox(args.program, work, registrar, codec, display, f"{run}{codec}") if kind == "parlevox"
                 else Baresip(work, registrar, codec, f"{run}{codec}"))
        phone.start()
        if not wait_until(15, lambda: phone.registered() is not None):
            print(f"  {phone.name}: no registration", file=sys.stderr)
            stop(phone.proc, signal.SIGKILL)
            continue
        if codec == args.codecs[0]:
            out["start"] = phone.registered() - phone.t0
            # Idle from here: past the start's own one-shot work (the
            # settings saved 5 s after the window showed).
            time.sleep(6)
            cpu, out["idle_wakeups"] = measure_window(phone.proc.pid, args.idle)
            out["idle_cpu"] = 100.0 * cpu / args.idle
            out["idle_rss"], out["idle_pss"] = memory_kib(phone.proc.pid)
            out["idle_uss"] = private_kib(phone.proc.pid)
            out["gl"] = gl_loaded(phone.proc.pid)
            out["threads"] = threads(phone.proc.pid)
        t = time.monotonic()
        phone.dial(uases[codec].uri())
        if wait_until(10, lambda: phone.in_call(t) is not None):
            time.sleep(1)
            cpu, _ = measure_window(phone.proc.pid, args.call)
            out[f"call_{codec}"] = 100.0 * cpu / args.call
            out["call_rss"], out["call_pss"] = memory_kib(phone.proc.pid)
            t = time.monotonic()
            phone.hangup()
            wait_until(5, lambda: phone.call_ended(t) is not None)
        else:
            print(f"  {phone.name}: the {codec} call did not connect", file=sys.stderr)
        time.sleep(0.5)
        if codec == args.codecs[-1]:
            # The registrar does not answer the un-REGISTER.
            registrar.pause(True)
            try:
                out["exit_silent"] = phone.exit()
            finally:
                registrar.pause(False)
        else:
            out["exit"] = phone.exit()
        out["window_gone"] = getattr(phone, "window_gone", None)
    return out


def calls_series(kind, args, work, registrar, uas, display):
    """RSS and PSS before and after a series of calls, one after another."""
    phone = (Parlevox(args.program, work, registrar, "pcma", display, "series") if kind == "parlevox"
             else Baresip(work, registrar, "pcma", "series"))
    phone.start()
    if not wait_until(15, lambda: phone.registered() is not None):
        stop(phone.proc, signal.SIGKILL)
        return None
    def one_call():
        t = time.monotonic()
        phone.dial(uas.uri())
        wait_until(10, lambda: phone.in_call(t) is not None)
        t = time.monotonic()
        phone.hangup()
        wait_until(5, lambda: phone.call_ended(t) is not None)
        time.sleep(0.2)
    for _ in range(3):
        one_call()
    before = memory_kib(phone.proc.pid)
    for _ in range(args.calls_series):
        one_call()
    after = memory_kib(phone.proc.pid)
    phone.exit()
    return before, after


def parallel_calls(kind, args, work, registrar, uas, display, n):
    """Share of one core of N phones, each in one PCMA call."""
    phones = [(Parlevox(args.program, work, registrar, "pcma", display, f"par{n}-{i}") if kind == "parlevox"
               else Baresip(work, registrar, "pcma", f"par{n}-{i}")) for i in range(n)]
    for p in phones:
        p.start()
    wait_until(30, lambda: all(p.registered() is not None for p in phones), 0.05)
    t = time.monotonic()
    for p in phones:
        p.dial(uas.uri())
    wait_until(20, lambda: all(p.in_call(t) is not None for p in phones), 0.05)
    time.sleep(1)
    c0 = sum(cpu_seconds(p.proc.pid) for p in phones)
    time.sleep(args.call)
    c1 = sum(cpu_seconds(p.proc.pid) for p in phones)
    for p in phones:
        p.hangup()
    time.sleep(0.5)
    for p in phones:
        p.exit()
    return 100.0 * (c1 - c0) / args.call


def fmt(v, unit=""):
    if v is None:
        return "-"
    if isinstance(v, float):
        return f"{v:.4g}{unit}"
    return f"{v}{unit}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--short", action="store_true", help="one run, short windows (CI)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--call", type=float, default=10)
    ap.add_argument("--calls-series", type=int, default=100)
    ap.add_argument("--parallel", default="1,4,16")
    ap.add_argument("--sound-server", action="store_true", help="Parlevox on a sound server")
    args = ap.parse_args()
    if args.short:
        args.runs, args.idle, args.call, args.calls_series, args.parallel = 1, 5, 3, 5, "1"
    args.codecs = ["pcma", "opus"]
    # In a network namespace with only the loopback interface, every phone
    # announces 127.0.0.1 and nothing leaves the machine.
    if not os.environ.get("PARLEVOX_BENCH_NETNS"):
        env = dict(os.environ, PARLEVOX_BENCH_NETNS="1")
        userns = [] if os.getuid() == 0 else ["--map-root-user"]
        os.execvpe("unshare", ["unshare", "--net", *userns, "--", sys.executable, *sys.argv], env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for tool in ("kamailio", "sipp", "baresip", "Xvfb", "sox", "xdotool"):
        if shutil.which(tool) is None:
            print(f"bench: {tool} is missing", file=sys.stderr)
            return 1 if os.environ.get("CI") else 0

    work = tempfile.mkdtemp(prefix="parlevox-bench.")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    registrar = Kamailio(work)
    sound_server = SoundServer(work) if args.sound_server else None
    if sound_server:
        Parlevox.sound_env = sound_server.env
    uases = {c: Uas(work, c, c) for c in args.codecs}
    results = {"parlevox": [], "baresip": []}
    series = {}
    parallel = {}
    try:
        for run in range(args.runs):
            for kind in ("parlevox", "baresip") if run % 2 == 0 else ("baresip", "parlevox"):
                results[kind].append(run_phone(kind, args, work, registrar, uases, display, run))
        for kind in ("parlevox", "baresip"):
            series[kind] = calls_series(kind, args, work, registrar, uases["pcma"], display)
            for n in [int(x) for x in args.parallel.split(",") if x]:
                parallel[(kind, n)] = parallel_calls(kind, args, work, registrar, uases["pcma"], display, n)
    finally:
        for u in uases.values():
            u.stop()
        registrar.stop()
        if sound_server:
            sound_server.stop()
        stop(xvfb)

    def med(kind, key):
        return median([r.get(key) for r in results[kind]])

    # (label, key, Parlevox's target: at most this much)
    rows = [
        ("idle CPU, registered, over %gs (%% of a core)" % args.idle, "idle_cpu", 0.05),
        ("idle wake-ups per second", "idle_wakeups", 1),
        ("exec -> registration 200 (s)", "start", 0.12),
        ("exit -> process end (s)", "exit", None),
        ("exit -> process end, registrar silent (s)", "exit_silent", None),
        ("exit -> window gone, registrar silent (s)", "window_gone", None),
        ("CPU in a PCMA call (% of a core)", "call_pcma", None),
        ("CPU in an opus call (% of a core)", "call_opus", None),
        ("RSS idle (KiB)", "idle_rss", 60 * 1024),
        ("PSS idle (KiB)", "idle_pss", 35 * 1024),
        ("USS idle, its own pages alone (KiB)", "idle_uss", None),
        ("RSS in a call (KiB)", "call_rss", None),
        ("PSS in a call (KiB)", "call_pss", None),
    ]
    print(f"\nmedians of {args.runs} interleaved run(s)"
          + ("; Parlevox on a sound server" if args.sound_server else "; Parlevox on the null sound device")
          + ("; Mesa's OpenGL drivers installed" if os.path.exists(MESA_DRIVER)
             else "; Mesa's OpenGL drivers NOT installed (memory below a desktop's)"))
    print(f"| measure | Parlevox | baresip | ratio | Parlevox target |\n|---|---|---|---|---|")
    for label, key, target in rows:
        a, b = med("parlevox", key), med("baresip", key)
        ratio = a / b if a is not None and b else None
        goal = "-" if target is None else f"<= {fmt(target)}" + (
            "" if a is None else (" met" if a <= target else " MISSED"))
        print(f"| {label} | {fmt(a)} | {fmt(b)} | {fmt(ratio)} | {goal} |")
    for (kind, n), v in sorted(parallel.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        pass
    for n in sorted({n for _, n in parallel}):
        a, b = parallel.get(("parlevox", n)), parallel.get(("baresip", n))
        ratio = a / b if a is not None and b else None
        print(f"| CPU of {n} phone(s) each in a PCMA call (% of a core) | {fmt(a)} | {fmt(b)} | {fmt(ratio)} |")
    for kind in ("parlevox", "baresip"):
        s = series.get(kind)
        if s:
            print(f"{kind}: RSS/PSS before {args.calls_series} calls {s[0][0]}/{s[0][1]} KiB, "
                  f"after {s[1][0]}/{s[1][1]} KiB")
    for kind in ("parlevox", "baresip"):
        if results[kind] and "threads" in results[kind][0]:
            print(f"{kind} threads while idle: {' '.join(results[kind][0]['threads'])}")
    for kind in ("parlevox", "baresip"):
        if results[kind] and "gl" in results[kind][0]:
            print(f"{kind} OpenGL driver loaded while idle: {' '.join(results[kind][0]['gl']) or 'none'}")
    if os.environ.get("BENCH_KEEP"):
        print("work folder:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
