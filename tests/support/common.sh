#!/usr/bin/env bash
# Helpers shared by the end-to-end and GUI test scripts, to be sourced. Every
# wait here is bounded, every port is on 127.0.0.1, and the helpers are safe
# under `set -e`.

# enter_loopback_netns "$@": runs the calling script again, with the same
# arguments, in a network namespace of its own with only the loopback
# interface, and brings that up there: the phones find no other address to
# announce, so every packet goes to 127.0.0.1, and no port is shared with
# other tests.
enter_loopback_netns() {
    if [ -z "${PARLEVOX_E2E_NETNS:-}" ]; then
        local userns=()
        [ "$(id -u)" = 0 ] || userns=(--map-root-user)
        PARLEVOX_E2E_NETNS=1 exec unshare --net "${userns[@]}" -- bash "$0" "$@"
    fi
    ip link set lo up || { echo "FAIL: cannot bring up the loopback interface" >&2; exit 1; }
}

# free_ports COUNT: an even base port with COUNT ports from it free for UDP and
# TCP on 127.0.0.1 (baresip puts RTP on an even port: an odd base would leave
# it outside the range). free_port: one such port. The ports lie below the
# range the system gives out to sockets bound to no port of their own (every
# program's outgoing sockets): one of those could take a port found free
# here before the test's peer binds it.
free_ports() {
    local count=$1 base first=20000 span=20000 ephemeral
    read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral=
    if [ -n "$ephemeral" ] && [ "$ephemeral" -gt $((first + 2000 + count)) ]; then
        span=$(((ephemeral - first - count) / 2))
    fi
    for _ in $(seq 200); do
        base=$((first + 2 * (RANDOM % span)))
        if [ -z "$(ss -Htaun "( sport >= :$base and sport < :$((base + count)) )" 2>/dev/null)" ]; then
            echo "$base"
            return 0
        fi
    done
    return 1
}
free_port() { free_ports 1; }
# sipp_media_port: a media port for sipp, which binds that port and the one
# two above it (for video), each with its RTCP port beside it.
sipp_media_port() { free_ports 4; }

# capture_started LOG: the tshark whose output is LOG has its capture open.
# It says "Capturing on" before that, and "Capture started" once it is: a
# packet sent between the two is not in the file.
capture_started() { grep -q 'Capture started' "$1"; }

# listening udp|tcp PORT: something listens on PORT.
listening() { [ -n "$(ss -Hln "--$1" "( sport = :$2 )" 2>/dev/null)" ]; }

# ended PID: the process has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }

# wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds,
# at most SECONDS * 10 times.
wait_for() {
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# wait_while_alive PID SECONDS COMMAND...: wait_for, giving up as soon as the
# process PID has ended.
wait_while_alive() {
    local pid=$1 limit=$(($2 * 10))
    shift 2
    for _ in $(seq "$limit"); do
        "$@" && return 0
        ended "$pid" && return 1
        sleep 0.1
    done
    return 1
}

# print_threads PID: where every thread of the process is (gdb's backtraces),
# on standard error, for a program that does not end or stops answering;
# called before it is killed. Where the system does not let a debugger attach
# (ptrace refused, as Yama's ptrace_scope does for a user's own processes),
# that is said instead; either way the caller goes on to its failure. Each
# process is shown once; one that has ended shows nothing.
threads_printed=" "
print_threads() {
    local pid=$1 name out
    # Asked of /proc: a signal to another user's process is refused.
    [ -n "$pid" ] && [ -e "/proc/$pid" ] || return 0
    case "$threads_printed" in *" $pid "*) return 0 ;; esac
    threads_printed+="$pid "
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name="?"
    if ! command -v gdb >/dev/null 2>&1; then
        echo "--- threads of process $pid ($name): not shown, gdb is missing" >&2
        return 0
    fi
    out=$(timeout 60 gdb -nx -batch -iex 'set debuginfod enabled off' -p "$pid" \
        -ex 'thread apply all bt' </dev/null 2>&1) || true
    if grep -q 'ptrace: Operation not permitted' <<<"$out"; then
        echo "--- threads of process $pid ($name): not shown, the system refused to let gdb attach" \
            "(ptrace; kernel.yama.ptrace_scope=$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo none)," \
            "user $(id -un))" >&2
        return 0
    fi
    echo "--- threads of process $pid ($name)" >&2
    printf '%s\n' "$out" >&2
}

# stop_pid PID [SIGNAL]: signals the process (TERM by default), kills it after
# 5 s if it is still there (its threads shown first), and reaps it. An empty
# PID does nothing.
stop_pid() {
    local pid=$1 sig=${2:-TERM}
    [ -n "$pid" ] || return 0
    if kill -0 "$pid" 2>/dev/null; then
        kill "-$sig" "$pid" 2>/dev/null || true
        if ! wait_for 5 ended "$pid"; then
            echo "process $pid did not end within 5 s of SIG$sig" >&2
            print_threads "$pid"
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

# descendants PID: the processes PID started, and theirs, one pid a line.
descendants() {
    ps -e -o pid=,ppid= 2>/dev/null | awk -v top="$1" '
        { parent[$1] = $2 }
        END {
            for (p in parent) {
                q = parent[p]; n = 0
                while (q > 1 && q != top && n++ < 64) q = parent[q]
                if (q == top) print p
            }
        }'
}

# stop_tree PID: stop_pid for the process and then for each process it
# started that is still there (found before the process goes, when they
# would be left to init).
stop_tree() {
    local pid=$1 child children
    [ -n "$pid" ] || return 0
    children=$(descendants "$pid")
    stop_pid "$pid"
    for child in $children; do stop_pid "$child"; done
}

# stop_program PID STATUS: ends the program under test as its test ends, with
# the test's exit status: after a failure while the program still runs, its
# threads are shown (the failure may be a wait for it that timed out) and it
# is killed; otherwise stop_pid.
stop_program() {
    local pid=$1 status=$2
    if [ "$status" != 0 ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        print_threads "$pid"
        stop_pid "$pid" KILL
    else
        stop_pid "$pid"
    fi
}

# show_logs LINES FILE...: the last LINES lines of each file that exists, on
# standard error.
show_logs() {
    local lines=$1 f
    shift
    for f in "$@"; do
        [ -f "$f" ] || continue
        echo "--- $f" >&2
        tail -n "$lines" "$f" >&2
    done
    return 0
}

# start_xvfb DIR: an X server of its own, which takes the first free display
# number; once it is ready its display is in xvfb_display ("$DIR/xvfb.log" has
# its messages) and its pid in xvfb_pid. X servers starting at the same moment
# share the compiled keymap file, and one of them may then fail to start: it
# is tried up to three times. It never resets when its last client leaves:
# with many servers starting side by side, a server that had reset was seen
# to take the next connection and never answer it.
start_xvfb() {
    local dir=$1 try
    for try in 1 2 3; do
        : >"$dir/xvfb.display"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset </dev/null >>"$dir/xvfb.log" 2>&1 \
            3>"$dir/xvfb.display" &
        xvfb_pid=$!
        wait_while_alive "$xvfb_pid" 5 test -s "$dir/xvfb.display" && break
        stop_pid "$xvfb_pid"
        [ "$try" = 3 ] && return 1
        sleep 0.$((RANDOM % 5 + 1))
    done
    # shellcheck disable=SC2034 # for the caller
    xvfb_display=":$(head -n 1 "$dir/xvfb.display")"
}

# private_session DIR: a home, a runtime folder and no session bus of their
# own in DIR for what this shell starts, and no sound device (an empty ALSA
# configuration: the stack then runs on its null device).
private_session() {
    local dir=$1
    mkdir -p "$dir/home/.config" "$dir/run"
    chmod 700 "$dir/run"
    : >"$dir/no-sound.conf"
    export ALSA_CONFIG_PATH="$dir/no-sound.conf"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/no-bus"
}

# write_phone_ini FILE [KEY=VALUE...]: a phone's settings with account 1
# active, an account without a server (it calls and answers without
# registering) in the domain 127.0.0.1 over UDP. Keys of the form Account.KEY
# set the account's values, the others those of "Settings".
write_phone_ini() {
    local file=$1 pair key
    shift
    local -A settings=([accountId]=1)
    local -A account=([server]="" [domain]=127.0.0.1 [transport]=udp)
    for pair in "$@"; do
        key=${pair%%=*}
        case "$key" in
        Account.*) account[${key#Account.}]=${pair#*=} ;;
        *) settings[$key]=${pair#*=} ;;
        esac
    done
    {
        echo "[Settings]"
        for key in "${!settings[@]}"; do echo "$key=${settings[$key]}"; done
        echo "[Account1]"
        for key in "${!account[@]}"; do echo "$key=${account[$key]}"; done
    } >"$file"
}

# The phone's life in a test: a copy of the program in a folder of its own
# with its parlevox.ini beside it, started there, driven by second starts that
# hand their command line over, and ended by one with "/exit". The variables
# of the array phone_env (VAR=VALUE, none by default) are set for every start.
phone_env=()

# launch_phone DIR LOGS PROGRAM [ARGUMENT...]: copies PROGRAM to DIR/parlevox
# and starts it in DIR in the background with the arguments; its output goes
# to LOGS/phone.out, its log to LOGS/phone.log, and its pid is in phone_pid.
launch_phone() {
    local dir=$1 logs=$2 program=$3
    shift 3
    cp "$program" "$dir/parlevox"
    (cd "$dir" && exec env "${phone_env[@]}" ./parlevox "$@") </dev/null >"$logs/phone.out" 2>"$logs/phone.log" &
    # shellcheck disable=SC2034 # for the caller
    phone_pid=$!
}

# phone_second DIR LOGS SECONDS [COMMAND LINE]: a second start of the phone
# in DIR, which hands its command line over to the running one and must end
# within SECONDS; its output is added to LOGS/second.out and LOGS/second.log.
phone_second() {
    local dir=$1 logs=$2 seconds=$3
    shift 3
    (cd "$dir" && exec env "${phone_env[@]}" timeout "$seconds" ./parlevox "$@") </dev/null \
        >>"$logs/second.out" 2>>"$logs/second.log"
}

# end_phone DIR LOGS PID: "/exit" by a second start, after which the phone
# must end by itself within 15 s, with status 0. Otherwise returns 1 with what
# went wrong in phone_end.
# shellcheck disable=SC2034 # phone_end is for the caller
end_phone() {
    local dir=$1 logs=$2 pid=$3 rc=0
    phone_end=
    if ! kill -0 "$pid" 2>/dev/null; then
        phone_end="the phone ended by itself"
        return 1
    fi
    if ! phone_second "$dir" "$logs" 20 /exit; then
        phone_end="the second start with /exit failed"
        print_threads "$pid"
        return 1
    fi
    if ! wait_for 15 ended "$pid"; then
        phone_end="the phone did not end after /exit"
        print_threads "$pid"
        return 1
    fi
    wait "$pid" || rc=$?
    if [ "$rc" != 0 ]; then
        phone_end="the phone ended with status $rc"
        return 1
    fi
}

# prepare_for_sleep [--to PID] 1|0: the login manager's stand-in on the
# system bus (python3-dbusmock's logind template) announces a sleep (1) or the
# resume after it (0); with --to, another client sends the same signal to the
# connection of the process PID instead (prepare_for_sleep.py beside this file).
common_support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prepare_for_sleep() { /usr/bin/python3 "$common_support_dir/prepare_for_sleep.py" "$@"; }

# scenario FILE [KEY=VALUE...]: a copy of a sipp scenario with @KEY@ replaced,
# in a file of its own under $work (the caller's folder; fail is the caller's).
# shellcheck disable=SC2154
scenario() {
    local source=$1 text pair
    shift
    text=$(<"$source")
    for pair in "$@"; do
        text=${text//"@${pair%%=*}@"/"${pair#*=}"}
    done
    local target
    target=$(mktemp --suffix=.xml "$work/$(basename "$source" .xml)-XXXXXX") || fail "no scenario copy"
    printf '%s\n' "$text" >"$target"
    echo "$target"
}
