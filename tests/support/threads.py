"""Where every thread of a hung process is, for a test's failure report.

print_threads(pid) prints gdb's backtraces of all the process's threads on
standard error, as print_threads in common.sh does: for a program that does
not end or stops answering, before it is killed. Where the system does not
let a debugger attach (ptrace refused), that is said instead and the caller
goes on. run_bounded(cmd, timeout, **kw) is subprocess.run with that report
when the command does not end in time (it is then killed and
subprocess.TimeoutExpired raised, as subprocess.run does).
"""

import os
import shutil
import subprocess
import sys

_printed = set()


def _name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def print_threads(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return
    if pid in _printed:
        return
    _printed.add(pid)
    name = _name(pid)
    if shutil.which("gdb") is None:
        print("--- threads of process %d (%s): not shown, gdb is missing" % (pid, name), file=sys.stderr)
        return
    try:
        out = subprocess.run(["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-p", str(pid),
                              "-ex", "thread apply all bt"], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, errors="replace", timeout=60)
        text = out.stdout + out.stderr
    except subprocess.TimeoutExpired:
        text = "gdb did not finish within 60 s"
    if "ptrace: Operation not permitted" in text:
        try:
            with open("/proc/sys/kernel/yama/ptrace_scope") as f:
                scope = f.read().strip()
        except OSError:
            scope = "none"
        print("--- threads of process %d (%s): not shown, the system refused to let gdb attach "
              "(ptrace; kernel.yama.ptrace_scope=%s, uid %d)" % (pid, name, scope, os.getuid()), file=sys.stderr)
        return
    print("--- threads of process %d (%s)" % (pid, name), file=sys.stderr)
    print(text, file=sys.stderr)
    sys.stderr.flush()


def run_bounded(cmd, timeout, **kw):
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw) as p:
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            print("process %d (%s) did not end within %s s" % (p.pid, cmd[0], timeout), file=sys.stderr)
            print_threads(p.pid)
            p.kill()
            p.communicate()
            raise
        return subprocess.CompletedProcess(cmd, p.returncode, out, err)
