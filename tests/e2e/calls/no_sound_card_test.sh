#!/usr/bin/env bash
# Calls on a machine whose sound system has no device that opens: the
# machine's own ALSA configuration and no sound card. The calls go on over the
# stack's null device, carry RTP both ways, and the status bar (read as a
# screen reader reads it) says that no sound device could be opened.
#   no_sound_card_test.sh CASE PROGRAM
#   outgoing   the phone calls a sipp callee that echoes RTP
#   incoming   a sipp caller that echoes RTP is answered by the phone itself
#              (autoAnswer)
# Either way the phone ends the call with BYE.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../../support/gui_session.sh
source "$here/../../support/gui_session.sh"

enter_loopback_netns "$@"

case_name=$1
program=$2

start_gui_test parlevox-e2e-nosound

fail() {
    echo "FAIL: $case_name: $*" >&2
    show_logs 60 "$work"/*.log
    exit 1
}

gui_tools_present || { [ -n "${CI:-}" ] && fail "tools missing"; echo "SKIP: tools missing"; exit 0; }
mkdir -p "$work/phone"
start_gui_session "$work" || fail "no desktop session"
# The machine's own sound configuration, not the session's empty one; and no
# sound server of any kind may be started for the phone.
unset ALSA_CONFIG_PATH
phone_env=("PULSE_SERVER=unix:$work/run/no-pulse" "PULSE_RUNTIME_PATH=$work/run")

phone_port=$(free_port) || fail "no free port"
sipp_port=$(free_port) || fail "no free port"
media_port=$(sipp_media_port) || fail "no free port"
autoanswer=0
[ "$case_name" = incoming ] && autoanswer=1
write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" "autoAnswer=$autoanswer" Account.username=alice
launch_phone "$work/phone" "$work" "$program"
atspi --timeout 20 wait "status bar" Online >/dev/null || fail "the phone is not shown online"

sipp_options=(-i 127.0.0.1 -p "$sipp_port" -mi 127.0.0.1 -mp "$media_port" -rtp_echo -m 1 -timeout 30s -nostdin
    -trace_err -error_file "$work/sipp-errors.log")
case "$case_name" in
outgoing)
    sipp -sn uas "${sipp_options[@]}" >"$work/sipp.log" 2>&1 &
    sipp_pid=$!
    peer_pids=("$sipp_pid")
    wait_while_alive "$sipp_pid" 5 listening udp "$sipp_port" || fail "sipp did not start"
    phone_second "$work/phone" "$work" 20 "sip:echo@127.0.0.1:$sipp_port" || fail "the dial request failed"
    ;;
incoming)
    sipp -sf "$here/scenarios/uac_until_bye.xml" "${sipp_options[@]}" "127.0.0.1:$phone_port" >"$work/sipp.log" 2>&1 &
    sipp_pid=$!
    peer_pids=("$sipp_pid")
    ;;
*) fail "unknown case" ;;
esac

note='No sound device could be opened'
atspi --timeout 10 wait "status bar" "~^Connected 0:0[0-9] - $note\$" >/dev/null ||
    fail "the status bar does not say the call has no sound device: $(atspi text "status bar" '~.' 2>/dev/null)"
grep -q "$note" "$work/phone.log" || fail "the log does not say so"
phone_second "$work/phone" "$work" 20 /hangupall || fail "/hangupall failed"
wait_for 15 ended "$sipp_pid" || fail "the call did not end"
rc=0
wait "$sipp_pid" || rc=$?
peer_pids=()
[ "$rc" = 0 ] || fail "sipp ended with $rc"
# The echo came back: the call's stream received RTP.
grep -A1 'RX pt=' "$work/phone.log" | grep -q 'total [1-9][0-9]*pkt' || fail "no RTP was received"
# A second after the call the null device is closed again.
wait_for 5 grep -q 'Closing null sound device' "$work/phone.log" || fail "the null device stays open"
end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
phone_pid=
echo "PASS: $case_name"
