#!/usr/bin/env bash
# Calls through the real program against sipp peers on 127.0.0.1.
#   call_test.sh CASE PROGRAM STACK_SCENARIOS
# The phone is a copy of the program in a folder of its own with its
# parlevox.ini beside it, in a desktop session of its own (X server, session
# bus, accessibility bus), with private runtime and home folders and no sound
# device (the stack then runs on its null device). It is driven by second
# starts of the program (a number or address to dial, "/answer",
# "/hangupall") and ended by one with "/exit"; its status bar is read as a
# screen reader reads it. Every peer is started and stopped here, on free
# ports, within bounded times.
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../../support/gui_session.sh
source "$here/../../support/gui_session.sh"

# The test runs in a network namespace of its own with only the loopback
# interface.
enter_loopback_netns "$@"

case_name=$1
program=$2
stack_scenarios=$3

start_gui_test parlevox-e2e-call

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi --timeout 2 dump >&2 2>/dev/null || true
    show_logs 40 "$work"/*.log "$work"/*.txt
    exit 1
}

mkdir -p "$work/phone"
gui_tools_present || fail "the desktop session's tools are missing"
start_gui_session "$work" || fail "no desktop session"

phone_port=$(free_port) || fail "no free port"

# write_settings [KEY=VALUE...]: the phone's settings, account 1 (alice, no
# server) active; keys of the form Account.KEY set the account's, the others
# those of "Settings".
write_settings() {
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice "$@"
}

# start_phone [COMMAND LINE]: the first start; waits until its stack runs
# and its window shows.
start_phone() {
    launch_phone "$work/phone" "$work" "$program" "$@"
    wait_while_alive "$phone_pid" 20 logged 'SIP UDP transport started' || fail "the phone did not start"
    atspi --timeout 20 wait frame "~^Parlevox" >/dev/null || fail "the phone's window did not open"
    logged "published address is 127.0.0.1:$phone_port" || fail "the phone announces another address"
}

# second [COMMAND LINE]: a second start, which hands its command line over.
second() {
    phone_second "$work/phone" "$work" 20 "$@" || fail "second start '$*' failed"
}

stop_phone() {
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
}

# status_shows TEXT [ICON [SECONDS]]: waits up to SECONDS (10) until the
# status bar reads TEXT ("~REGEX": matching it) with an icon described as
# ICON ("*": any), as a screen reader reads them.
status_shows() {
    atspi --timeout "${3:-10}" --description "${2:-*}" wait "status bar" "$1" 2>/dev/null
}
# status_now: what the status bar reads, and its icon's words.
status_now() {
    echo "'$(atspi --timeout 2 text "status bar" "*" 2>/dev/null)'" \
        "icon '$(atspi --timeout 2 description "status bar" "*" 2>/dev/null)'"
}

# logged PATTERN: the phone's stack log holds a line matching the pattern.
logged() { grep -q -- "$1" "$work/phone.log"; }
# rang N: the phone has answered N incoming calls with 180.
rang() { [ "$(grep -c 'TX .*Response msg 180/INVITE' "$work/phone.log")" -ge "$1" ]; }

# start_sipp NAME SCENARIO [ARGS...]: a sipp peer on a free port; its port in
# sipp_port, its media port in sipp_media, its pid in sipp_pid; its messages
# in NAME-messages.txt. It gives up after sipp_timeout (40s). It sends back
# the RTP that reaches its media port ([media_port] in a scenario), as a live
# phone sends its own: a connected call that receives nothing for 30 s is
# hung up.
start_sipp() {
    local name=$1 file=$2
    shift 2
    sipp_port=$(free_port) || fail "no free port"
    sipp_media=$(sipp_media_port) || fail "no free port"
    sipp "$@" -sf "$file" -i 127.0.0.1 -p "$sipp_port" -mp "$sipp_media" -rtp_echo -m 1 \
        -timeout "${sipp_timeout:-40s}" -nostdin -trace_err -error_file "$work/$name-errors.log" \
        -trace_msg -message_file "$work/$name-messages.txt" >"$work/$name.log" 2>&1 &
    sipp_pid=$!
    peer_pids+=("$sipp_pid")
    # Ready when it listens; a caller may also have finished already.
    wait_for 5 sipp_ready || fail "sipp $name did not start"
}
sipp_ready() { listening udp "$sipp_port" || ended "$sipp_pid"; }

# sipp_succeeds PID NAME [SECONDS]: the peer ends within SECONDS (40) and saw
# its whole scenario.
sipp_succeeds() {
    local pid=$1 name=$2 rc=0
    wait_for "${3:-40}" ended "$pid" || fail "sipp $name did not finish"
    wait "$pid" || rc=$?
    [ "$rc" = 0 ] || fail "sipp $name failed (exit $rc)"
}

callee() { scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT='[media_port]' BYE_CHECK= BYE_REFERENCE=; }
caller_to_phone() { start_sipp "$1" "$2" "127.0.0.1:$phone_port"; }

# An answered outgoing call, ended by "/hangupall" with a BYE.
outgoing_call() {
    local how=$1 address=$2
    start_sipp callee "$(callee)"
    address=${address//PORT/$sipp_port}
    case "$how" in
    first) start_phone "$address" ;;
    second)
        start_phone
        status_shows Online online || fail "the account is not shown online: $(status_now)"
        second "$address"
        ;;
    esac
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    # Without a sound device the call runs on the null device, and says so.
    status_shows '~^Connected 0:0[0-9] - No sound device could be opened$' call ||
        fail "the status bar does not show the connected call: $(status_now)"
    second /hangupall
    sipp_succeeds "$sipp_pid" callee
    grep -q 'BYE sip:' "$work/callee-messages.txt" || fail "no BYE reached the callee"
    status_shows Online online || fail "the status bar does not show the account again: $(status_now)"
    stop_phone
}

# The running phone's resident memory (kB) and open descriptors.
phone_rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$phone_pid/status"; }
phone_fds() { ls "/proc/$phone_pid/fd" | wc -l; }

# instance_client MODE...: talks to the running phone over its hand-over
# socket as a second start would, without being one (see handover_client.py).
instance_client() {
    /usr/bin/python3 "$here/handover_client.py" "$XDG_RUNTIME_DIR/VENDROLA-088FA840-B10D-11D3-BC36-006067709674.sock" "$@"
}

# long_address LENGTH: "sip:aaa...@127.0.0.1" of LENGTH characters.
long_address() {
    # Made by tr: bash's own substitution takes seconds over such lengths.
    echo "sip:$(head -c $(($1 - 14)) /dev/zero | tr '\0' a)@127.0.0.1"
}

# set_number TEXT: TEXT put into the dial pad's number box, as a paste does.
set_number() {
    /usr/bin/python3 - "$1" "$here/../../support" <<'PY' || fail "cannot put the text into the number box"
import sys
sys.path.insert(0, sys.argv[2])
import atspi
combo = atspi.find("combo box", "Number")
entry = atspi.find_all(combo, "text", "*")[0]
atspi.set_text(entry, sys.argv[1])
PY
}

# timed_second [COMMAND LINE]: a second start; its duration in ms in took_ms.
timed_second() {
    local start=$(date +%s%N)
    second "$@"
    took_ms=$((($(date +%s%N) - start) / 1000000))
}

# start_linphone: linphonec 5.1 on a free port with opus only, answering by
# itself, reading its commands from a FIFO (say COMMAND) and writing what it
# reports to linphone.out.
start_linphone() {
    lin_port=$(free_port) || fail "no free port"
    local rtp d=$work/linphone
    rtp=$(free_ports 10) || fail "no free port"
    mkdir -p "$d/.local/share/linphone" "$d/config"
    printf '%s\n' "[sip]" "sip_port=$lin_port" "sip_tcp_port=-1" "default_proxy=-1" "use_ipv6=0" \
        "auto_net_state_mon=0" "register_only_when_network_is_up=0" "media_encryption=none" "use_info=0" \
        "use_rfc2833=1" "[net]" "auto_net_state_mon=0" "[rtp]" "audio_rtp_port=$rtp-$((rtp + 9))" \
        "[sound]" "echocancellation=0" "[audio_codec_0]" "mime=opus" "rate=48000" "channels=2" "enabled=1" \
        >"$d/linphonerc"
    mkfifo "$d/in"
    exec 7<>"$d/in"
    HOME=$d XDG_CONFIG_HOME=$d/config XDG_DATA_HOME=$d/.local/share \
        linphonec -c "$d/linphonerc" -d 5 -l "$work/linphonec.log" -a <"$d/in" >"$work/linphone.out" 2>&1 &
    peer_pids+=("$!")
    wait_for 15 listening udp "$lin_port" || fail "linphonec did not start"
    say "soundcard use files"
}
say() { echo "$1" >&7; }
# linphone_connected N: linphone reports its Nth call connected.
linphone_connected() { [ "$(grep -c 'connected\.' "$work/linphone.out")" -ge "$1" ]; }
linphone_ended() { [ "$(grep -c 'ended' "$work/linphone.out")" -ge "$1" ]; }

# start_capture [SECONDS] / stop_capture: every UDP packet on the loopback
# interface into capture.pcapng, for at most SECONDS (90).
start_capture() {
    tshark -i lo -f udp -a "duration:${1:-90}" -w "$work/capture.pcapng" >"$work/tshark.log" 2>&1 &
    capture_pid=$!
    peer_pids+=("$capture_pid")
    wait_for 15 capture_started "$work/tshark.log" || fail "tshark did not start"
}
# On a busy machine the capture runs behind, and what it has not written when
# it is stopped is lost: a marker packet goes out after the test's own, and
# the capture is stopped once the marker is in its file.
stop_capture() {
    local marker_port
    marker_port=$(free_port) || fail "no free port"
    for _ in $(seq 100); do
        printf 'end of capture' >"/dev/udp/127.0.0.1/$marker_port" 2>/dev/null || true
        tshark -r "$work/capture.pcapng" -Y "udp.dstport == $marker_port" 2>/dev/null | grep -q . && break
        sleep 0.1
    done
    kill -INT "$capture_pid" 2>/dev/null
    wait_for 10 ended "$capture_pid" || fail "tshark did not stop"
}

case "$case_name" in
load)
    # sipp at 100 calls/s for 10 s, then 2000 INVITEs at 500/s that are never
    # acknowledged, against a registered phone that answers by itself. It
    # survives, stays online, answers the next call, and gives back its
    # memory and descriptors.
    start_sipp registrar "$(scenario "$here/scenarios/registrar_reply.xml" CODE=200 REASON=OK \
        HEADER='[last_Contact:];expires=3600')"
    registrar_pid=$sipp_pid
    write_settings autoAnswer=1 "Account.server=127.0.0.1:$sipp_port" Account.domain=parlevox.test
    start_phone
    sipp_succeeds "$registrar_pid" registrar
    status_shows Online online || fail "the account is not shown online: $(status_now)"
    rss_before=$(phone_rss) fds_before=$(phone_fds)
    load_port=$(free_port) || fail "no free port"
    media_port=$(sipp_media_port) || fail "no free port"
    timeout 60 sipp -sn uac "127.0.0.1:$phone_port" -i 127.0.0.1 -p "$load_port" -mp "$media_port" \
        -r 100 -m 1000 -d 2000 -timeout 30s -nostdin -default_behaviors none >"$work/load.log" 2>&1
    kill -0 "$phone_pid" 2>/dev/null || fail "the phone ended under 100 calls/s"
    timeout 60 sipp -sf "$here/scenarios/uac_invite_never_ack.xml" "127.0.0.1:$phone_port" -i 127.0.0.1 \
        -p "$load_port" -mp "$media_port" -r 500 -m 2000 -timeout 30s -nostdin -default_behaviors none \
        >"$work/burst.log" 2>&1
    kill -0 "$phone_pid" 2>/dev/null || fail "the phone ended under a burst of INVITEs"
    grep -q "Assert\\|assert" "$work/phone.log" && fail "the stack reported a failed check"
    # A normal call is still answered: by itself, or, while the
    # unacknowledged call is still up, when it rings and "/answer" takes it.
    normal=$(scenario "$here/scenarios/uac_ring_answer.xml" FROM_USER=carol)
    sed -i 's|<recv response="180" timeout="10000"/>|<recv response="180" optional="true"/>|' "$normal"
    caller_to_phone caller "$normal"
    caller_pid=$sipp_pid
    if ! wait_for 3 ended "$caller_pid"; then
        second /answer
    fi
    sipp_succeeds "$caller_pid" caller
    # Memory and descriptors come back near where they were once the last
    # call of the load is over (the unacknowledged answer gives up after 32 s).
    fds_back() { [ "$(phone_fds)" -le $((fds_before + 2)) ]; }
    wait_for 60 fds_back ||
        fail "descriptors: $fds_before before the load, $(phone_fds) after"
    status_shows Online online 20 || fail "the account is not shown online after the load: $(status_now)"
    rss_after=$(phone_rss)
    [ "$rss_after" -le $((rss_before + 20000)) ] || fail "memory: ${rss_before} kB before the load, ${rss_after} kB after"
    stop_phone
    ;;
handover_refused_dial)
    # A dial text the stack refuses (unpaired UTF-16 surrogates) handed over,
    # then at once "/hangupall": the phone shows the failure without a message
    # box and serves the next request within seconds.
    write_settings
    start_phone
    instance_client dial-surrogates || fail "the refused dial text was not answered"
    timed_second /hangupall
    [ "$took_ms" -lt 5000 ] || fail "\"/hangupall\" took $took_ms ms after the refused dial text"
    # The failure is in the status bar and in the log, in the same words (a
    # second start first: what the window was asked to show before it is
    # shown once the window has handled it).
    second
    failure=$(atspi text "status bar" "*")
    [ -n "$failure" ] && logged "mainDlg  $failure" ||
        fail "the refused dial text is not reported in the status bar and the log ('$failure')"
    stop_phone
    ;;
handover_long_dial)
    # Dial texts longer than any address: from second starts (up to the
    # longest single argument the kernel passes, MAX_ARG_STRLEN less its
    # zero) and over the instance socket (the largest request, 1 MiB). Each
    # is refused as an invalid number in the status bar and the log, and the
    # phone goes on and serves the next "/hangupall" at once.
    write_settings
    start_phone
    refusals=0
    for length in 1000 100000 131071 1MiB; do
        if [ "$length" = 1MiB ]; then
            instance_client dial-long 1048576 || fail "the 1 MiB dial text was not answered"
        else
            second "$(long_address "$length")"
        fi
        kill -0 "$phone_pid" 2>/dev/null || fail "the phone ended after a dial text of $length characters"
        timed_second /hangupall
        [ "$took_ms" -lt 5000 ] || fail "\"/hangupall\" took $took_ms ms after a dial text of $length characters"
        refusals=$((refusals + 1))
        [ "$(grep -c 'mainDlg  Invalid number$' "$work/phone.log")" = "$refusals" ] ||
            fail "a dial text of $length characters was not refused as an invalid number"
        status_shows "Invalid number" || fail "the status bar does not show the refusal: $(status_now)"
    done
    stop_phone
    ;;
handover_failed_dial)
    # An address the stack refuses only when it places the call (no SCTP
    # transport), handed over, then at once "/hangupall": the failure goes to
    # the status bar and the log instead of a message box (the refused
    # call's end then gives the status bar back to the account), and the
    # next second start is served within seconds.
    write_settings
    start_phone
    second "sip:100@127.0.0.1;transport=sctp"
    timed_second /hangupall
    [ "$took_ms" -lt 5000 ] || fail "\"/hangupall\" took $took_ms ms after the failed dial"
    logged "mainDlg .Unsuitable transport selected$" || fail "the failure is not in the log"
    [ "$(atspi --timeout 2 count alert '*' 2>/dev/null)" = 0 ] || fail "a message box is open"
    stop_phone
    ;;
dialpad_long_paste)
    # The same long texts pasted into the dial pad's number box and sent with
    # Call: refused as an invalid number in a message box (a person is
    # there), and the phone runs on.
    write_settings
    start_phone
    for length in 1000 100000 131071; do
        set_number "$(long_address "$length")"
        atspi press "push button" Call || fail "cannot press Call"
        atspi --timeout 15 wait label "Invalid number" >/dev/null ||
            fail "a pasted text of $length characters is not refused as an invalid number"
        atspi press "push button" OK || fail "cannot close the message box"
        atspi gone label "Invalid number" || fail "the message box stays open"
        kill -0 "$phone_pid" 2>/dev/null || fail "the phone ended after a pasted text of $length characters"
        timed_second /hangupall
        [ "$took_ms" -lt 5000 ] || fail "\"/hangupall\" took $took_ms ms after a pasted text of $length characters"
    done
    stop_phone
    ;;
handover_stalled_client)
    # Clients that connect and then send nothing, or dribble a byte now and
    # then (never a whole request), do not delay another second start, and
    # are dropped in time.
    # The request beside them is answered well before they are dropped (2 s);
    # timed by itself, without the start of a second program, whose own time
    # varies with the machine's load.
    write_settings
    start_phone
    instance_client silent 8 >"$work/silent.out" &
    silent=$!
    instance_client dribble 8 >"$work/dribble.out" &
    dribbler=$!
    peer_pids+=("$silent" "$dribbler")
    wait_for 10 grep -q connected "$work/silent.out" && wait_for 10 grep -q connected "$work/dribble.out" ||
        fail "the stalled clients did not connect"
    took_ms=$(instance_client show) || fail "no answer beside stalled clients"
    [ "$took_ms" -lt 1500 ] || fail "a request beside stalled clients was answered after $took_ms ms"
    second
    wait "$silent" || fail "the silent client was not dropped in time"
    wait "$dribbler" || fail "the dribbling client was not dropped in time"
    stop_phone
    ;;
refer_transfer)
    # The caller asks for a blind transfer to a target: the target gets the
    # INVITE, every NOTIFY of the outcome gets through (the call is not put on
    # hold meanwhile), and the caller ends its call with BYE.
    write_settings autoAnswer=1
    start_sipp target "$(callee)"
    target_pid=$sipp_pid target_port=$sipp_port
    start_phone
    caller_to_phone transferor "$(scenario "$here/scenarios/uac_transferor.xml" \
        TARGET="sip:service@127.0.0.1:$target_port")"
    transferor_pid=$sipp_pid
    sipp_succeeds "$transferor_pid" transferor
    grep -q "INVITE sip:service@127.0.0.1:$target_port" "$work/target-messages.txt" ||
        fail "the transfer target got no INVITE"
    grep -q '^SIP/2.0 491' "$work/transferor-messages.txt" && fail "a NOTIFY was answered 491"
    grep -q '^INVITE ' <(sed -n '/REFER sip/,$p' "$work/transferor-messages.txt") &&
        fail "the transferred call was held while the transfer ran"
    second /hangupall
    sipp_succeeds "$target_pid" target
    stop_phone
    ;;
dtmf_opus_linphone)
    # Opus calls with linphone (linphonec 5.1), each way: the phone's offer
    # and answer carry telephone-event/48000 beside opus/48000/2 (and never
    # the internal rate), linphone finds them usable, and its digits 1 5 9 # *
    # arrive at the phone's RTP port as RFC 2833 events.
    echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6 2>/dev/null || true
    write_settings autoAnswer=1 "audioCodecs=opus/16000/1"
    start_linphone
    start_capture
    start_phone
    second "sip:linphone@127.0.0.1:$lin_port"
    wait_for 10 linphone_connected 1 || fail "linphone did not answer the phone's call"
    sleep 1
    for digit in 1 5 9 '#' '*'; do say "$digit"; sleep 0.4; done
    sleep 1
    second /hangupall
    wait_for 10 linphone_ended 1 || fail "the phone's call to linphone did not end"
    say "call sip:phone@127.0.0.1:$phone_port"
    wait_for 10 linphone_connected 2 || fail "the phone did not answer linphone's call"
    sleep 1
    for digit in 1 5 9 '#' '*'; do say "$digit"; sleep 0.4; done
    sleep 1
    second /hangupall
    wait_for 10 linphone_ended 2 || fail "linphone's call to the phone did not end"
    stop_capture
    grep -q "There is no usable telephone-event" "$work/linphone.out" "$work/linphonec.log" &&
        fail "linphone found no usable telephone-event payload type"
    ours=$(tshark -r "$work/capture.pcapng" -Y "sdp && udp.srcport == $phone_port" -T fields \
        -e sdp.media.port -e sdp.media_attr 2>/dev/null)
    [ "$(printf '%s\n' "$ours" | grep -c .)" = 2 ] || fail "not two SDP bodies from the phone: $ours"
    while IFS=$'\t' read -r rtp_port attributes; do
        [[ $attributes == *"opus/48000/2"* && $attributes == *"telephone-event/48000"* ]] ||
            fail "the phone's SDP lacks opus/48000/2 or telephone-event/48000: $attributes"
        [[ $attributes == *"telephone-event/16000"* ]] && fail "the phone's SDP shows the internal rate: $attributes"
        events=$(tshark -r "$work/capture.pcapng" -o rtp.heuristic_rtp:TRUE \
            -Y "rtpevent && udp.dstport == ${rtp_port%%,*}" -T fields -e rtpevent.event_id 2>/dev/null | sort -un | tr '\n' ' ')
        [ "$events" = "1 5 9 10 11 " ] || fail "events at the phone's RTP port ${rtp_port%%,*}: '$events', not 1 5 9 10 11"
    done <<<"$ours"
    stop_phone
    ;;
outgoing_sip)
    write_settings
    outgoing_call second "sip:service@127.0.0.1:PORT"
    grep -q "INVITE sip:service@127.0.0.1:$sipp_port SIP/2.0" "$work/callee-messages.txt" ||
        fail "the INVITE was not addressed to sip:service@127.0.0.1:$sipp_port"
    ;;
outgoing_tel)
    # A phone number loses its separators and gets the account's domain.
    start_sipp callee "$(callee)"
    write_settings "Account.domain=127.0.0.1:$sipp_port"
    start_phone
    status_shows Online online || fail "the account is not shown online: $(status_now)"
    second "tel:+1-555-0100"
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    grep -q "INVITE sip:+15550100@127.0.0.1:$sipp_port SIP/2.0" "$work/callee-messages.txt" ||
        fail "the INVITE was not addressed to sip:+15550100@127.0.0.1:$sipp_port"
    second /hangupall
    sipp_succeeds "$sipp_pid" callee
    stop_phone
    ;;
outgoing_first_start)
    # The first start's own command line is dialled once the stack runs.
    write_settings
    outgoing_call first "callto:service@127.0.0.1:PORT"
    ;;
cancel_ringing)
    # "/hangupall" while the callee rings: a CANCEL, and the INVITE ends 487.
    write_settings
    start_sipp callee "$(scenario "$stack_scenarios/uas_cancel_before_provisional.xml")"
    start_phone
    status_shows Online online || fail "the account is not shown online: $(status_now)"
    second "sip:service@127.0.0.1:$sipp_port"
    wait_for 10 logged 'RX .*Response msg 180/INVITE' || fail "the callee did not ring"
    second /hangupall
    sipp_succeeds "$sipp_pid" callee
    grep -q '^CANCEL sip:' "$work/callee-messages.txt" || fail "no CANCEL reached the callee"
    stop_phone
    ;;
incoming_answer)
    # An incoming call rings (180) and "/answer" answers it (200).
    write_settings
    start_phone
    caller_to_phone caller "$(scenario "$here/scenarios/uac_ring_answer.xml" FROM_USER=carol)"
    wait_for 10 logged 'TX .*Response msg 180/INVITE' || fail "the call did not ring"
    status_shows Ringing "*" 5 || fail "the status bar does not show the ringing call: $(status_now)"
    second /answer
    sipp_succeeds "$sipp_pid" caller
    stop_phone
    ;;
auto_answer_setting | auto_answer_header)
    # Answered with 200 and no ringing: by the setting, or asked by the caller.
    if [ "$case_name" = auto_answer_setting ]; then
        write_settings autoAnswer=1
        header=
    else
        write_settings autoAnswer=2
        header="X-AUTOANSWER: TRUE"
    fi
    start_phone
    caller_to_phone caller "$(scenario "$stack_scenarios/uac_auto_answered.xml" FROM_USER=carol HEADER="$header")"
    sipp_succeeds "$sipp_pid" caller
    logged 'TX .*Response msg 180/INVITE' && fail "the call rang before it was answered"
    stop_phone
    ;;
busy_same_peer)
    # While dave's call rings, a second call from dave is turned away 486.
    write_settings
    start_phone
    caller_to_phone first "$(scenario "$here/scenarios/uac_ring_answer.xml" FROM_USER=dave)"
    first_pid=$sipp_pid
    wait_for 10 logged 'TX .*Response msg 180/INVITE' || fail "the first call did not ring"
    caller_to_phone second "$(scenario "$stack_scenarios/uac_refused.xml" FROM_USER=dave STATUS=486)"
    sipp_succeeds "$sipp_pid" second
    second /answer
    sipp_succeeds "$first_pid" first
    stop_phone
    ;;
deny_rule)
    # "user": a call to another user than the account's is refused (603).
    write_settings denyIncoming=user
    start_phone
    caller_to_phone caller "$(scenario "$stack_scenarios/uac_refused.xml" FROM_USER=carol STATUS=603)"
    sipp_succeeds "$sipp_pid" caller
    stop_phone
    ;;
auto_hangup)
    # Two seconds after the answer the phone ends the call itself.
    write_settings autoHangUpTime=2
    check='<action><ereg regexp="399 localhost &quot;Call duration exceeded&quot;" search_in="hdr" header="Warning:" check_it="true" assign_to="warning"/></action>'
    start_sipp callee "$(scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT='[media_port]' \
        BYE_CHECK="$check" BYE_REFERENCE='<Reference variables="warning"/>')"
    start_phone
    status_shows Online online || fail "the account is not shown online: $(status_now)"
    second "sip:service@127.0.0.1:$sipp_port"
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    start=$SECONDS
    sipp_succeeds "$sipp_pid" callee
    [ $((SECONDS - start)) -ge 1 ] || fail "the call was ended at once, not after its duration"
    stop_phone
    ;;
incoming_command)
    # The incoming-call command gets the caller's user part as its one
    # argument, literally; nothing of it runs as a command. It runs in the
    # user's environment, without the switch that keeps the program's own
    # toolkit off OpenGL.
    cat >"$work/record-arguments" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "${GDK_GL-(unset)}" >"$(dirname "$0")/gdk_gl.txt"
{ echo "$#"; for a in "$@"; do printf '%s\n' "$a"; done; } >"$(dirname "$0")/arguments.txt"
SCRIPT
    chmod +x "$work/record-arguments"
    unset GDK_GL
    user='x;touch$IFS./pwned;$(touch$IFS./pwned2)'"'"'q'"'"'&'
    write_settings autoAnswer=1 "cmdIncomingCall=$work/record-arguments"
    start_phone
    caller_to_phone caller "$(scenario "$stack_scenarios/uac_auto_answered.xml" FROM_USER="$user" HEADER=)"
    sipp_succeeds "$sipp_pid" caller
    wait_for 5 test -s "$work/arguments.txt" || fail "the command did not run"
    [ "$(sed -n 1p "$work/arguments.txt")" = 1 ] || fail "the command got $(sed -n 1p "$work/arguments.txt") arguments"
    [ "$(sed -n 2p "$work/arguments.txt")" = "$user" ] ||
        fail "the command got '$(sed -n 2p "$work/arguments.txt")' instead of '$user'"
    [ "$(cat "$work/gdk_gl.txt")" = "(unset)" ] || fail "the command got GDK_GL=$(cat "$work/gdk_gl.txt")"
    for f in pwned pwned2; do
        [ -e "$work/$f" ] || [ -e "$work/phone/$f" ] || [ -e "$f" ] && fail "the caller's text ran as a command"
    done
    stop_phone
    ;;
status_online | status_wrong_password)
    # The status bar after the registrar's answer.
    if [ "$case_name" = status_online ]; then
        start_sipp registrar "$(scenario "$here/scenarios/registrar_reply.xml" CODE=200 REASON=OK \
            HEADER='[last_Contact:];expires=3600')"
        text=Online icon=online
    else
        start_sipp registrar "$(scenario "$here/scenarios/registrar_reply.xml" CODE=403 REASON=Forbidden \
            HEADER='Server: registrar')"
        text="Incorrect Password" icon=error
    fi
    write_settings "Account.server=127.0.0.1:$sipp_port" Account.domain=parlevox.test
    start_phone
    sipp_succeeds "$sipp_pid" registrar
    status_shows "$text" "$icon" || fail "status $(status_now), expected '$text' icon '$icon'"
    stop_phone
    ;;
gone_peer)
    # A caller that vanishes mid-call (kill -9: no BYE, no more RTP or RTCP)
    # is hung up within 30 to 40 s of its last packet on the wire, as a
    # hang-up by hand is: a BYE, its end command, its history row with the
    # connected time. The status bar, the tab's log and the program's log
    # say why; and the same caller's next call rings again.
    cat >"$work/record-end" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >>"$(dirname "$0")/ended.txt"
SCRIPT
    chmod +x "$work/record-end"
    write_settings "cmdCallEnd=$work/record-end"
    start_capture 150
    start_phone
    start_sipp caller "$here/scenarios/uac_until_bye.xml" "127.0.0.1:$phone_port"
    caller_pid=$sipp_pid caller_ports="$sipp_port, $sipp_media, $((sipp_media + 1))"
    wait_for 10 logged 'TX .*Response msg 180/INVITE' || fail "the call did not ring"
    second /answer
    wait_for 10 logged 'RX .*Request msg ACK' || fail "the call was not connected"
    # The caller echoes the phone's audio for a while, then is gone.
    sleep 3
    kill -9 "$caller_pid"
    wait_for 50 logged 'nothing received from the other side for 30 seconds, hanging up' ||
        fail "the call of the vanished caller was not hung up"
    reason="Hung up: contact lost for 30 s"
    status_shows "$reason" online || fail "the status bar does not say why the call ended: $(status_now)"
    open_call_window carol || fail "the history's Message did not open the call window"
    atspi --timeout 5 --window carol text text '*' 2>/dev/null | grep -qF "$reason" ||
        fail "the tab's log does not say why the call ended"
    wait_for 5 grep -qx carol "$work/ended.txt" || fail "the end command did not run for carol"
    grep -Eq '^[0-9]+=carol;[^;]*;1;[0-9]+;[1-9][0-9]*;' "$work/phone/parlevox.ini" ||
        fail "no answered history row with a duration: $(grep -A3 '^\[Calls\]' "$work/phone/parlevox.ini")"
    stop_capture
    last=$(tshark -r "$work/capture.pcapng" -Y "udp.srcport in {$caller_ports}" -T fields -e frame.time_epoch \
        2>/dev/null | tail -n 1)
    bye=$(tshark -r "$work/capture.pcapng" -Y "sip.Method == \"BYE\" && udp.srcport == $phone_port" -T fields \
        -e frame.time_epoch 2>/dev/null | head -n 1)
    [ -n "$bye" ] || fail "no BYE from the phone on the wire"
    [ -n "$last" ] || fail "no packet of the caller on the wire"
    delay=$(awk -v a="$last" -v b="$bye" 'BEGIN { printf "%.2f", b - a }')
    awk -v d="$delay" 'BEGIN { exit !(d >= 30 && d <= 40) }' ||
        fail "the BYE left $delay s after the caller's last packet"
    echo "the BYE left $delay s after the caller's last packet"
    # Its caller has no call any more: the next one rings.
    start_sipp again "$(scenario "$here/scenarios/uac_ring_answer.xml" FROM_USER=carol)" "127.0.0.1:$phone_port"
    wait_for 10 rang 2 || fail "the same caller's next call did not ring"
    second /answer
    sipp_succeeds "$sipp_pid" again
    stop_phone
    ;;
ring_limit)
    # Four callers whose phones go while their calls ring: no CANCEL, no ACK,
    # nothing more. Each call ends 480 three minutes after its INVITE, as one
    # whose caller gave up does: its window closes, the history keeps it as
    # missed, its end command runs and no notification tells of it. The call
    # slots and the descriptors come back, and a fifth caller rings.
    printf '%s\n' '#!/bin/sh' 'printf "%s\n" "$@" >>"$(dirname "$0")/ended.txt"' >"$work/record-end"
    chmod +x "$work/record-end"
    write_settings "cmdCallEnd=$work/record-end"
    start_notification_daemon "$work" || fail "no notification daemon"
    start_phone
    fds_before=$(phone_fds)
    gone="ann ben cleo dan"
    for who in $gone; do
        sipp_timeout=240s caller_to_phone "$who" \
            "$(scenario "$here/scenarios/uac_ring_then_gone.xml" FROM_USER="$who" WAIT_MS=220000)"
        printf -v "${who}_pid" '%s' "$sipp_pid"
    done
    wait_for 10 rang 4 || fail "the four calls did not ring"
    popups() { [ "$(atspi --timeout 2 count frame "Incoming call" 2>/dev/null)" = "$1" ]; }
    wait_for 15 popups 4 || fail "not four incoming-call windows"
    for who in $gone; do
        pid=${who}_pid
        sipp_succeeds "${!pid}" "$who" 220
        # From the INVITE sent to the 480 received, on the caller's clock.
        rang_for=$(awk '/^-----+ [0-9]+-[0-9]+-[0-9]+ [0-9:.]+$/ { split($3, t, ":"); at = t[1] * 3600 + t[2] * 60 + t[3] }
            /^INVITE sip:/ && sent == "" { sent = at } /^SIP\/2.0 480 / { got = at }
            END { if (sent != "" && got != "") printf "%.1f", (got - sent + 86400) % 86400 }' "$work/$who-messages.txt")
        awk -v s="$rang_for" 'BEGIN { exit !(s != "" && s >= 180 && s <= 190) }' ||
            fail "$who's call ended after '$rang_for' s, not 180 s"
        echo "$who's call rang for $rang_for s"
        grep -Eq '^(CANCEL|ACK) ' "$work/$who-messages.txt" && fail "$who sent a CANCEL or an ACK"
    done
    wait_for 10 popups 0 || fail "the incoming-call windows of the ended calls stay open"
    for who in $gone; do
        grep -Eq "^[0-9]+=$who;[^;]*;2;[0-9]+;0;" "$work/phone/parlevox.ini" ||
            fail "$who's call is not in the history as missed: $(grep -A6 '^\[Calls\]' "$work/phone/parlevox.ini")"
        wait_for 5 grep -qx "$who" "$work/ended.txt" || fail "the end command did not run for $who"
    done
    grep -q Notify "$work/notifications.log" && fail "an ended call was notified: $(cat "$work/notifications.log")"
    fds_back() { [ "$(phone_fds)" -le $((fds_before + 2)) ]; }
    wait_for 10 fds_back || fail "descriptors: $fds_before before the calls, $(phone_fds) after"
    caller_to_phone eve "$(scenario "$stack_scenarios/uac_ring_then_declined.xml" FROM_USER=eve FROM_NAME= EXTRA_HEADER=)"
    atspi --window "Incoming call" --timeout 15 wait label eve || fail "the fifth caller does not ring"
    atspi --window "Incoming call" --holding eve press "push button" Decline || fail "no Decline for eve"
    sipp_succeeds "$sipp_pid" eve
    stop_phone
    ;;
ring_limit_spared)
    # What stops ringing before the ring limit is left alone by it: a call
    # answered at once stays connected beyond three minutes of its INVITE
    # until the phone hangs it up, a caller that gives up gets 487 and a
    # declined one 603; nothing is ever answered 480.
    write_settings
    start_phone
    kept=$(scenario "$here/scenarios/uac_until_bye.xml")
    sed -i -e 's|<recv request="BYE" timeout="20000"/>|<recv request="BYE" timeout="230000"/>|' \
        -e 's|<recv response="200" timeout="10000"|<recv response="200" timeout="30000"|' "$kept"
    invited=$SECONDS
    sipp_timeout=240s caller_to_phone kept "$kept"
    kept_pid=$sipp_pid
    wait_for 10 rang 1 || fail "the call did not ring"
    second /answer
    wait_for 10 logged 'RX .*Request msg ACK' || fail "the call was not connected"
    caller_to_phone frank "$(scenario "$stack_scenarios/uac_ring_then_cancelled.xml" FROM_USER=frank)"
    sipp_succeeds "$sipp_pid" frank
    caller_to_phone dave "$(scenario "$stack_scenarios/uac_ring_then_declined.xml" FROM_USER=dave FROM_NAME= EXTRA_HEADER=)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    atspi --window "Incoming call" --holding dave press "push button" Decline || fail "no Decline for dave"
    sipp_succeeds "$sipp_pid" dave
    # Past the limit of the first INVITE, and of the others, the call goes on.
    while [ $((SECONDS - invited)) -lt 195 ] && ! ended "$kept_pid"; do sleep 1; done
    ended "$kept_pid" && fail "the answered call ended after $((SECONDS - invited)) s: $(tail -n 5 "$work/kept.log")"
    logged 'TX .*Request msg BYE' && fail "the phone hung the answered call up"
    second /hangupall
    sipp_succeeds "$kept_pid" kept
    logged 'Response msg 480/INVITE' && fail "a call was answered 480"
    grep -Eq '^[0-9]+=carol;[^;]*;1;[0-9]+;(19[0-9]|2[0-9][0-9]);' "$work/phone/parlevox.ini" ||
        fail "no answered history row of over 190 s: $(grep -A4 '^\[Calls\]' "$work/phone/parlevox.ini")"
    stop_phone
    ;;
held_silent | rtcp_only)
    # A call whose peer holds it (a re-INVITE with a=sendonly) and then sends
    # nothing, and one whose peer sends RTCP reports but no RTP, last beyond
    # 40 s until the peer ends them: the phone hangs up neither.
    write_settings
    start_phone
    rtp=$(free_ports 2) || fail "no free port"
    if [ "$case_name" = held_silent ]; then
        peer=$here/scenarios/uas_hold_then_bye.xml
    else
        peer=$here/scenarios/uas_answer_then_bye.xml
        /usr/bin/python3 "$here/rtcp_only_peer.py" "$rtp" 90 "$work/rtcp.log" &
        peer_pids+=("$!")
    fi
    sipp_timeout=90s start_sipp callee "$(scenario "$peer" RTP_PORT="$rtp" WAIT_MS=42000)"
    second "sip:service@127.0.0.1:$sipp_port"
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    sipp_succeeds "$sipp_pid" callee 70
    logged 'nothing received from the other side' && fail "the phone hung the call up"
    if [ "$case_name" = rtcp_only ]; then
        [ "$(grep -c '^report' "$work/rtcp.log")" -ge 8 ] || fail "the peer sent too few reports: $(cat "$work/rtcp.log")"
    fi
    stop_phone
    ;;
*) fail "unknown case" ;;
esac
echo "PASS: $case_name"
