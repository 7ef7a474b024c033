#!/usr/bin/env bash
# Calls through the real program against sipp peers on 127.0.0.1.
#   call_test.sh CASE PROGRAM STACK_SCENARIOS
# The phone is a copy of the program in a folder of its own with its
# parlevox.ini beside it, on its own Xvfb display, with private runtime and
# home folders and no sound device (the stack then runs on its null device).
# It is driven by second starts of the program (a number or address to dial,
# "/answer", "/hangupall") and ended by one with "/exit". Every peer is started
# and stopped here, on free ports, within bounded times.
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"

# The test runs in a network namespace of its own with only the loopback
# interface.
enter_loopback_netns "$@"

case_name=$1
program=$2
stack_scenarios=$3

work=$(mktemp -d /tmp/parlevox-e2e-call.XXXXXX)
phone_pid=
xvfb_pid=
peer_pids=()
cleanup() {
    stop_pid "$phone_pid"
    local p
    for p in "${peer_pids[@]}"; do stop_pid "$p"; done
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $case_name: $*" >&2
    show_logs 40 "$work"/*.log "$work"/*.txt
    exit 1
}

mkdir -p "$work/phone"
private_session "$work"
export PARLEVOX_WIDGET_REPORT="$work/report.txt"

phone_port=$(free_port) || fail "no free port"

# write_settings [KEY=VALUE...]: the phone's settings, account 1 (alice, no
# server) active; keys of the form Account.KEY set the account's, the others
# those of "Settings".
write_settings() {
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice "$@"
}

# start_phone [COMMAND LINE]: the first start; waits until it takes requests.
start_phone() {
    start_xvfb "$work" || fail "Xvfb did not start"
    export DISPLAY=$xvfb_display
    launch_phone "$work/phone" "$work" "$program" "$@"
    wait_for 20 test -s "$work/report.txt" || fail "the phone did not start"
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

report_value() { sed -n "s/^$1=//p" "$work/report.txt" | head -n1; }

# status_is TEXT [ICON]: the status bar after a refresh of the widget report.
status_is() {
    second
    [ "$(report_value statusText)" = "$1" ] || return 1
    [ -z "${2:-}" ] || [ "$(report_value statusIcon)" = "$2" ]
}

# status_matches REGEX ICON: the same with a pattern for the text.
status_matches() {
    second
    [[ "$(report_value statusText)" =~ $1 ]] && [ "$(report_value statusIcon)" = "$2" ]
}

# logged PATTERN: the phone's stack log holds a line matching the pattern.
logged() { grep -q -- "$1" "$work/phone.log"; }

# scenario FILE [KEY=VALUE...]: a copy of a sipp scenario with @KEY@ replaced.
scenario() {
    local source=$1 text pair
    shift
    text=$(<"$source")
    for pair in "$@"; do
        text=${text//"@${pair%%=*}@"/"${pair#*=}"}
    done
    local target="$work/$(basename "$source" .xml)-$RANDOM.xml"
    printf '%s\n' "$text" >"$target"
    echo "$target"
}

# start_sipp NAME SCENARIO [ARGS...]: a sipp peer on a free port; its port in
# sipp_port, its pid in sipp_pid; its messages in NAME-messages.txt.
start_sipp() {
    local name=$1 file=$2
    shift 2
    sipp_port=$(free_port) || fail "no free port"
    local media
    media=$(free_port) || fail "no free port"
    sipp "$@" -sf "$file" -i 127.0.0.1 -p "$sipp_port" -mp "$media" -m 1 -timeout 40s -nostdin \
        -trace_err -error_file "$work/$name-errors.log" -trace_msg -message_file "$work/$name-messages.txt" \
        >"$work/$name.log" 2>&1 &
    sipp_pid=$!
    peer_pids+=("$sipp_pid")
    # Ready when it listens; a caller may also have finished already.
    wait_for 5 sipp_ready || fail "sipp $name did not start"
}
sipp_ready() { listening udp "$sipp_port" || ended "$sipp_pid"; }

# sipp_succeeds PID NAME: the peer ends within 40 s and saw its whole scenario.
sipp_succeeds() {
    local pid=$1 name=$2 rc=0
    wait_for 40 ended "$pid" || fail "sipp $name did not finish"
    wait "$pid" || rc=$?
    [ "$rc" = 0 ] || fail "sipp $name failed (exit $rc)"
}

callee() { scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT="$(free_port)" BYE_CHECK= BYE_REFERENCE=; }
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
        wait_for 10 status_is Online 174 || fail "the account is not shown online"
        second "$address"
        ;;
    esac
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    # Without a sound device the call runs on the null device, and says so.
    wait_for 10 status_matches '^Connected 0:0[0-9] - No sound device could be opened$' 150 ||
        fail "the status bar does not show the connected call: $(report_value statusText)"
    second /hangupall
    sipp_succeeds "$sipp_pid" callee
    grep -q 'BYE sip:' "$work/callee-messages.txt" || fail "no BYE reached the callee"
    wait_for 10 status_is Online 174 || fail "the status bar does not show the account again"
    stop_phone
}

case "$case_name" in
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
    wait_for 10 status_is Online 174 || fail "the account is not shown online"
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
    wait_for 10 status_is Online 174 || fail "the account is not shown online"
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
    wait_for 5 status_is Ringing || fail "the status bar does not show the ringing call"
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
    start_sipp callee "$(scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT="$(free_port)" \
        BYE_CHECK="$check" BYE_REFERENCE='<Reference variables="warning"/>')"
    start_phone
    wait_for 10 status_is Online 174 || fail "the account is not shown online"
    second "sip:service@127.0.0.1:$sipp_port"
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    start=$SECONDS
    sipp_succeeds "$sipp_pid" callee
    [ $((SECONDS - start)) -ge 1 ] || fail "the call was ended at once, not after its duration"
    stop_phone
    ;;
incoming_command)
    # The incoming-call command gets the caller's user part as its one
    # argument, literally; nothing of it runs as a command.
    cat >"$work/record-arguments" <<'SCRIPT'
#!/bin/sh
{ echo "$#"; for a in "$@"; do printf '%s\n' "$a"; done; } >"$(dirname "$0")/arguments.txt"
SCRIPT
    chmod +x "$work/record-arguments"
    user='x;touch$IFS./pwned;$(touch$IFS./pwned2)'"'"'q'"'"'&'
    write_settings autoAnswer=1 "cmdIncomingCall=$work/record-arguments"
    start_phone
    caller_to_phone caller "$(scenario "$stack_scenarios/uac_auto_answered.xml" FROM_USER="$user" HEADER=)"
    sipp_succeeds "$sipp_pid" caller
    wait_for 5 test -s "$work/arguments.txt" || fail "the command did not run"
    [ "$(sed -n 1p "$work/arguments.txt")" = 1 ] || fail "the command got $(sed -n 1p "$work/arguments.txt") arguments"
    [ "$(sed -n 2p "$work/arguments.txt")" = "$user" ] ||
        fail "the command got '$(sed -n 2p "$work/arguments.txt")' instead of '$user'"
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
        text=Online icon=174
    else
        start_sipp registrar "$(scenario "$here/scenarios/registrar_reply.xml" CODE=403 REASON=Forbidden \
            HEADER='Server: registrar')"
        text="Incorrect Password" icon=173
    fi
    write_settings "Account.server=127.0.0.1:$sipp_port" Account.domain=parlevox.test
    start_phone
    sipp_succeeds "$sipp_pid" registrar
    wait_for 10 status_is "$text" "$icon" ||
        fail "status '$(report_value statusText)' icon $(report_value statusIcon), expected '$text' $icon"
    stop_phone
    ;;
*) fail "unknown case" ;;
esac
echo "PASS: $case_name"
