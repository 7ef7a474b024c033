#!/usr/bin/env bash
# sipp peers of a phone under test, to be sourced after common.sh (whose
# scenario makes the scenario copies) by a script that sets work (its
# folder), phone_port (the phone's SIP port) and stack_scenarios, and defines
# fail. Every peer runs on 127.0.0.1, bounded.
#
#   caller NAME SCENARIO            a sipp peer that calls the phone
#   callee NAME SCENARIO            a sipp peer that the phone calls (its port
#                                   in sipp_port)
#   answering                       a callee scenario that answers until BYE
#   sipp_succeeds NAME              the peer finished its scenario
#   start_kamailio TEMPLATE         a kamailio registrar from a configuration
#                                   template (its port in kamailio_port, its
#                                   control socket $work/ctl)
# shellcheck disable=SC2154 # work, phone_port and stack_scenarios: the caller's

# start_sipp NAME SCENARIO [ARGS...]: a sipp peer on a free port (its port in
# sipp_port, its pid in NAME_pid); its messages in NAME-messages.txt. It
# sends back the RTP that reaches its media port ([media_port] in a
# scenario), as a live phone sends its own: a connected call that receives
# nothing for 30 s is hung up. A peer that waits for what the test does (an
# answer, a hang-up, a transfer) waits as long as a test may run: a busy
# machine slows each step of the test several times over, and a caller that
# gave up closed the window the test was about to press in. The test's own
# waits bound what the phone does.
start_sipp() {
    local name=$1 file=$2 media
    shift 2
    sipp_port=$(free_port) || fail "no free port"
    media=$(sipp_media_port) || fail "no free port"
    sipp "$@" -sf "$file" -i 127.0.0.1 -p "$sipp_port" -mp "$media" -rtp_echo -m 1 -timeout 350s -nostdin \
        -trace_err -error_file "$work/$name-errors.log" -trace_msg -message_file "$work/$name-messages.txt" \
        >"$work/$name.log" 2>&1 &
    local pid=$!
    peer_pids+=("$pid")
    printf -v "${name}_pid" '%s' "$pid"
    wait_for 5 sipp_ready "$pid" || fail "sipp $name did not start"
}
sipp_ready() { listening udp "$sipp_port" || ended "$1"; }
caller() { start_sipp "$1" "$2" "127.0.0.1:$phone_port"; }
callee() { start_sipp "$1" "$2"; }
# answering: the callee stays in the call as long as a test may run, so the
# phone never sees it go.
answering() {
    scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT='[media_port]' BYE_CHECK= BYE_REFERENCE=
}

# sipp_succeeds NAME: the peer finished its scenario.
sipp_succeeds() {
    local name=$1 pid rc=0
    pid=${name}_pid
    pid=${!pid}
    wait_for 40 ended "$pid" || fail "sipp $name did not finish"
    wait "$pid" || rc=$?
    [ "$rc" = 0 ] || fail "sipp $name failed (exit $rc)"
}

# start_kamailio TEMPLATE: kamailio with the configuration made from the
# template (@DIR@, @PORT@ and @TLS_PORT@ filled in), in the foreground, its
# pid among the peers'; ready once its control socket answers.
start_kamailio() {
    kamailio_port=$(free_port) || fail "no free port"
    sed -e "s|@DIR@|$work|g" -e "s|@PORT@|$kamailio_port|g" -e "s|@TLS_PORT@|$(free_port)|g" "$1" \
        >"$work/kamailio.cfg"
    kamailio -DD -E -f "$work/kamailio.cfg" -P "$work/kamailio.pid" -Y "$work" -w "$work" -m 64 -M 8 \
        >"$work/kamailio.log" 2>&1 &
    peer_pids+=("$!")
    wait_for 10 sh -c "[ -S '$work/ctl' ] && kamcmd -s 'unix:$work/ctl' core.version" >/dev/null 2>&1 ||
        fail "kamailio did not start"
}
