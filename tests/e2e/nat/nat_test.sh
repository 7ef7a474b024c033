#!/usr/bin/env bash
# The account's STUN server and ICE through the real program, with coturn as
# the STUN server.
#   nat_test.sh CASE PROGRAM STACK_SCENARIOS
#   stun_silent     STUN names a port where nothing listens: the first
#                   REGISTER leaves within 3 s of the stack's start, the main
#                   window answers a screen reader within 1 s all the while,
#                   the log says once that the server does not answer, and a
#                   call's INVITE leaves within 3 s of the dial
#   stun_answering  coturn answers: the REGISTER's Contact carries the
#                   address coturn saw (not the phone's own), and the log says
#                   which NAT was detected
#   ice_calls       two phones with ICE, 20 calls from one to the other: each
#                   call's candidates are gathered (its STUN requests answered
#                   by coturn) and its INVITE sent within 500 ms of the dial
# The test runs in a network namespace of its own: beside the loopback
# interface a pair of virtual interfaces with addresses of the documentation
# range (192.0.2.1 and 192.0.2.2) gives the phones addresses of their own (ICE
# leaves loopback addresses out of its candidates). No packet leaves the
# namespace. Times are read from the phones' own log clock.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/gui_session.sh
source "$here/../../support/gui_session.sh"

enter_loopback_netns "$@"

case_name=$1
program=$2
stack_scenarios=$3

start_gui_test parlevox-e2e-nat

fail() {
    echo "FAIL: $case_name: $*" >&2
    show_logs 60 "$work"/*.log "$work"/*.txt "$work"/*.out "$work"/b/*.log
    exit 1
}

if ! { ip link add nat0 type veth peer name nat1 &&
    ip addr add 192.0.2.1/24 dev nat0 && ip addr add 192.0.2.2/24 dev nat1 &&
    ip link set nat0 up && ip link set nat1 up; }; then
    fail "cannot make the virtual interfaces"
fi

gui_tools_present || fail "the desktop session's tools are missing"
start_gui_session "$work" || fail "no desktop session"

# day_ms HH:MM:SS.mmm: milliseconds since midnight.
day_ms() {
    local t=$1
    echo $(((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2}) * 1000 + 10#${t:9:3}))
}
# log_ms FILE PATTERN [NTH]: when the NTH (1st) line matching PATTERN was
# logged, in ms since midnight; nothing when there is none.
log_ms() {
    local line
    line=$(grep -E -- "$2" "$1" | sed -n "${3:-1}p")
    [ -n "$line" ] && day_ms "${line:0:12}"
}
# messages FILE TX|RX KIND: the CSeq numbers of the messages the phone logged
# as sent or received (KIND: "Request msg INVITE", "Response msg 200/BYE"),
# each once, in the order of its first line: on a busy machine a message is
# sent again when its answer is late, and each copy has a line of its own.
# A copy is one of the same call (its Call-ID, the next one logged) and CSeq:
# two calls may start from the same CSeq, each chosen at random.
messages() {
    awk -v kind="$2 [0-9]+ bytes $3/cseq=[0-9]+" '
        match($0, kind) { cseq = substr($0, RSTART, RLENGTH); sub(/.*cseq=/, "", cseq); next }
        cseq != "" && /^Call-ID: / { if (!seen[$2 " " cseq]++) print cseq; cseq = "" }' "$1"
}
# count_messages FILE TX|RX KIND: how many there are.
count_messages() { messages "$@" | wc -l; }
# logged_messages FILE TX|RX KIND COUNT: at least COUNT of them (counted each
# time it is asked, for a wait).
logged_messages() { [ "$(count_messages "$1" "$2" "$3")" -ge "$4" ]; }
# stack_start_ms FILE: the stack's first log line.
stack_start_ms() { log_ms "$1" 'pjlib .* initialized'; }

# start_stun: coturn answering STUN alone on 127.0.0.1, its port in stun_port;
# it also listens on 127.0.0.2, the second address that the detection of the
# NAT type asks for its answers from.
start_stun() {
    stun_port=$(free_port) || fail "no free port"
    turnserver -n --stun-only --no-cli --no-tls --no-dtls -L 127.0.0.1 -L 127.0.0.2 -p "$stun_port" \
        --userdb="$work/turndb" --pidfile="$work/turnserver.pid" --log-file=stdout --simple-log \
        </dev/null >"$work/turnserver.out" 2>&1 &
    peer_pids+=("$!")
    wait_for 10 listening udp "$stun_port" || fail "coturn did not start"
}

# start_registrar: sipp answering one REGISTER with 200, its port in
# registrar_port; what it received in registrar-messages.txt.
start_registrar() {
    start_sipp registrar "$(scenario "$here/../calls/scenarios/registrar_reply.xml" CODE=200 REASON=OK \
        HEADER='[last_Contact:];expires=3600')"
    registrar_port=$sipp_port
}

# start_callee: a sipp callee that answers and waits for BYE, its port in
# callee_port.
start_callee() {
    callee callee "$(answering)"
    callee_port=$sipp_port
}

# phone NAME [KEY=VALUE...]: a phone's folder and settings (account alice in
# the domain 127.0.0.1, see write_phone_ini); its SIP port in NAME_port.
a_port='' b_port=''
phone() {
    local name=$1 port
    shift
    port=$(free_port) || fail "no free port"
    printf -v "${name}_port" '%s' "$port"
    mkdir -p "$work/$name"
    write_phone_ini "$work/$name/parlevox.ini" "sourcePort=$port" Account.username=alice "$@"
}

# registers_in_time: the phone's first REGISTER leaves within 3 s of its
# stack's start; when it left (ms since midnight) in registered.
registers_in_time() {
    wait_while_alive "$phone_pid" 20 grep -q 'TX .*Request msg REGISTER' "$work/phone.log" ||
        fail "the phone sent no REGISTER"
    local started
    started=$(stack_start_ms "$work/phone.log")
    registered=$(log_ms "$work/phone.log" 'TX .*Request msg REGISTER')
    [ $((registered - started)) -le 3000 ] ||
        fail "the REGISTER left $((registered - started)) ms after the stack started"
}

# register_contact: the Contact of the REGISTER the registrar received.
register_contact() { sed -n 's/^Contact: *<\([^>;]*\).*/\1/p' "$work/registrar-messages.txt" | head -n 1; }

case "$case_name" in
stun_silent)
    # Nothing listens on the STUN port (a server that is down, or a firewall
    # that drops its packets, looks the same to the phone).
    start_registrar
    silent_port=$(free_port) || fail "no free port"
    phone a "Account.server=127.0.0.1:$registrar_port" "Account.STUN=127.0.0.1:$silent_port"
    /usr/bin/python3 "$here/window_answers.py" "$work/stop-reading" 20 >"$work/reads.txt" 2>"$work/reads.log" &
    reader_pid=$!
    peer_pids+=("$reader_pid")
    launch_phone "$work/a" "$work" "$program"
    registers_in_time
    # The program answered all the while the stack started: it was read
    # after the stack's start and before the REGISTER left, its window once
    # shown, and no read waited more than 1 s on the program's main thread
    # held in a wait (on a loaded machine the thread's own work, its first
    # drawing, waits for a CPU too: that is left out).
    sleep 1
    : >"$work/stop-reading"
    wait_for 30 ended "$reader_pid" || fail "the reads of the window did not end"
    started=$(stack_start_ms "$work/phone.log")
    early=$(awk -v s="$started" -v t="$registered" '$1 == "read" && $2 > s && $2 < t' "$work/reads.txt" | wc -l)
    [ "$early" -ge 1 ] || fail "the program was read no time while its stack started"
    grep -q ' window$' "$work/reads.txt" || fail "the main window was never read"
    slowest=$(awk '$1 == "read" && $4 > m { m = $4 } END { print m + 0 }' "$work/reads.txt")
    [ "$slowest" -le 1000 ] || fail "a read of the window waited $slowest ms on the program held"
    [ "$(grep -c 'mainDlg .*does not answer' "$work/phone.log")" = 1 ] ||
        fail "the log does not say once that the STUN server does not answer"
    # Without the server the Contact is the phone's own address.
    contact=$(register_contact)
    case "$contact" in sip:alice@192.0.2.*) ;; *) fail "the REGISTER's Contact is '$contact'" ;; esac

    # The dial is a second start's: the phone logs when it took the request.
    start_callee
    phone_second "$work/a" "$work" 20 "sip:bob@127.0.0.1:$callee_port" || fail "the dial was not handed over"
    wait_while_alive "$phone_pid" 20 grep -q 'TX .*Request msg INVITE' "$work/phone.log" ||
        fail "the phone sent no INVITE"
    dialled=$(log_ms "$work/phone.log" 'mainDlg .*Command line from a second start: sip:bob')
    invited=$(log_ms "$work/phone.log" 'TX .*Request msg INVITE')
    [ $((invited - dialled)) -le 3000 ] || fail "the INVITE left $((invited - dialled)) ms after the dial"
    [ "$(grep -c 'mainDlg .*does not answer' "$work/phone.log")" = 1 ] ||
        fail "the log says more than once that the STUN server does not answer"
    phone_second "$work/a" "$work" 20 /hangupall || fail "\"/hangupall\" failed"
    end_phone "$work/a" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
    ;;
stun_answering)
    start_stun
    start_registrar
    phone a "Account.server=127.0.0.1:$registrar_port" "Account.STUN=127.0.0.1:$stun_port"
    launch_phone "$work/a" "$work" "$program"
    registers_in_time
    # coturn sees the phone at 127.0.0.1 (the phone's own address here is one
    # of 192.0.2.x): that address is in the Contact.
    wait_for 10 test -s "$work/registrar-messages.txt" || fail "the registrar got nothing"
    contact=$(register_contact)
    [ "$contact" = "sip:alice@127.0.0.1:$a_port" ] || fail "the REGISTER's Contact is '$contact'"
    wait_while_alive "$phone_pid" 10 grep -q 'mainDlg .*NAT detected as' "$work/phone.log" ||
        fail "no NAT type was detected"
    grep -q 'does not answer' "$work/phone.log" && fail "the answering STUN server was taken as silent"
    end_phone "$work/a" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
    ;;
ice_calls)
    start_stun
    # Phone b answers by itself; each phone has a runtime folder of its own,
    # so that neither takes the other for a running instance of itself.
    phone b autoAnswer=1 Account.ICE=1 "Account.STUN=127.0.0.1:$stun_port"
    mkdir -p "$work/run-b"
    chmod 700 "$work/run-b"
    phone_env=("XDG_RUNTIME_DIR=$work/run-b")
    launch_phone "$work/b" "$work/b" "$program"
    b_pid=$phone_pid
    peer_pids+=("$b_pid")
    wait_while_alive "$b_pid" 20 grep -q 'SIP UDP transport started' "$work/b/phone.log" ||
        fail "phone b did not start"
    phone_env=()
    phone a Account.ICE=1 "Account.STUN=127.0.0.1:$stun_port"
    launch_phone "$work/a" "$work" "$program"
    wait_while_alive "$phone_pid" 20 grep -q 'SIP UDP transport started' "$work/phone.log" ||
        fail "phone a did not start"
    for call in $(seq 20); do
        phone_second "$work/a" "$work" 20 "sip:bob@127.0.0.1:$b_port" || fail "call $call was not handed over"
        wait_while_alive "$phone_pid" 20 logged_messages "$work/phone.log" TX "Request msg INVITE" "$call" ||
            fail "call $call sent no INVITE"
        # The INVITE waits for the candidates: both components' STUN
        # requests answered (their server-reflexive addresses found).
        dialled=$(log_ms "$work/phone.log" 'mainDlg .*Command line from a second start: sip:bob' "$call")
        cseq=$(messages "$work/phone.log" TX "Request msg INVITE" | sed -n "${call}p")
        invited=$(log_ms "$work/phone.log" "TX [0-9]* bytes Request msg INVITE/cseq=$cseq ")
        [ $((invited - dialled)) -le 500 ] || fail "call $call: the INVITE left $((invited - dialled)) ms after the dial"
        [ "$(grep -c 'Comp [12]: Binding discovery complete' "$work/phone.log")" -ge $((2 * call)) ] ||
            fail "call $call went without its server-reflexive candidates"
        wait_while_alive "$phone_pid" 20 logged_messages "$work/phone.log" TX "Request msg ACK" "$call" ||
            fail "call $call was not answered"
        phone_second "$work/a" "$work" 20 /hangupall || fail "\"/hangupall\" failed after call $call"
        wait_while_alive "$phone_pid" 20 logged_messages "$work/phone.log" RX "Response msg 200/BYE" "$call" ||
            fail "call $call did not end"
    done
    end_phone "$work/a" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
