#!/usr/bin/env bash
# The call window family through the real program, as a user and a screen
# reader see it: the incoming-call windows, the call window's tabs, log and
# buttons, the Actions menu and the transfer dialog, against sipp peers.
#   call_windows_test.sh CASE PROGRAM
# Controls are found by role and name over the accessibility tree; xdotool
# only makes the pointer gestures (a press released elsewhere, a middle
# click). The phone runs in a network namespace with only the loopback
# interface, on a private X server and session bus, without a sound device.
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/common.sh
source "$here/../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"
enter_loopback_netns "$@"

case_name=$1
program=$2
stack_scenarios=$here/../stack/calls/scenarios

start_gui_test parlevox-callwin

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work"/tree.txt "$work"/*-errors.log "$work"/*-messages.txt "$work/phone.log"
    exit 1
}

for tool in sipp xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
gui_tools_present || fail "the desktop session's tools are missing"
start_gui_session "$work" || fail "no desktop session"
mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"

scenario() {
    local source=$1 text pair
    shift
    text=$(<"$source")
    for pair in "$@"; do
        text=${text//"@${pair%%=*}@"/"${pair#*=}"}
    done
    local target
    target="$work/$(basename "$source" .xml)-$RANDOM.xml"
    printf '%s\n' "$text" >"$target"
    echo "$target"
}

# start_sipp NAME SCENARIO [ARGS...]: a sipp peer on a free port (its port in
# sipp_port, its pid in NAME_pid); its messages in NAME-messages.txt.
start_sipp() {
    local name=$1 file=$2 media
    shift 2
    sipp_port=$(free_port) || fail "no free port"
    media=$(free_port) || fail "no free port"
    sipp "$@" -sf "$file" -i 127.0.0.1 -p "$sipp_port" -mp "$media" -m 1 -timeout 60s -nostdin \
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
answering() { scenario "$stack_scenarios/uas_answer_until_bye.xml" RTP_PORT="$(free_port)" BYE_CHECK= BYE_REFERENCE=; }

# sipp_succeeds NAME: the peer finished its scenario.
sipp_succeeds() {
    local name=$1 pid rc=0
    pid=${name}_pid
    pid=${!pid}
    wait_for 40 ended "$pid" || fail "sipp $name did not finish"
    wait "$pid" || rc=$?
    [ "$rc" = 0 ] || fail "sipp $name failed (exit $rc)"
}

start_phone() {
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice
    cp "$program" "$work/phone/parlevox"
    (cd "$work/phone" && exec ./parlevox) >"$work/phone.out" 2>"$work/phone.log" &
    phone_pid=$!
    atspi --timeout 30 wait "toggle button" Dialpad || fail "the main window did not open"
    wait_for 20 grep -q "published address is 127.0.0.1:$phone_port" "$work/phone.log" ||
        fail "the phone's stack did not start"
}
# dial ADDRESS: a second start hands the address over, as a typed number.
dial() {
    (cd "$work/phone" && timeout 20 ./parlevox "$1") >>"$work/second.log" 2>&1 || fail "dialling $1 failed"
}

# In the call window (named after its selected tab) and the other windows.
call_ui() { atspi --window "$call_window" "$@"; }
log_text() { call_ui text text '*'; }
log_has() { log_text | grep -q -- "$1"; }
checked() { call_ui states "toggle button" Hold | grep -qx checked; }
not_checked() { ! checked; }
tab() { printf '   %s  ' "$1"; }

# center ROLE NAME [atspi options]: the middle of a control on the screen.
center() {
    local x y w h
    read -r x y w h < <(atspi "${@:3}" extents "$1" "$2") || fail "no $1 '$2' to point at"
    echo "$((x + w / 2)) $((y + h / 2))"
}

# An answered outgoing call to bob, whose tab is then selected.
call_bob() {
    local scenario_file=$1
    callee bob "$scenario_file"
    dial "sip:bob@127.0.0.1:$sipp_port"
    call_window=bob
    call_ui --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
}

# open_actions ITEM: the Actions menu, and one of its items chosen.
choose_action() {
    call_ui press "push button" Actions || fail "no Actions button"
    # A submenu's item is a menu of its own.
    atspi wait "~^menu" "$1" || fail "the Actions menu shows no '$1'"
    atspi press "~^menu" "$1" || fail "cannot choose '$1'"
}

case "$case_name" in
incoming)
    # Two callers ring at once, each in a window of its own; the names are
    # shown as they are sent.
    start_phone
    caller carol "$(scenario "$here/scenarios/uac_answered.xml" FROM_USER=carol 'FROM_NAME=Tom & <Jerry>' PAUSE_MS=6000)"
    atspi --window "Incoming call" --timeout 15 wait label "Tom & <Jerry>" || fail "no incoming-call window for carol"
    caller dave "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=dave FROM_NAME= STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    [ "$(atspi count frame "Incoming call")" = 2 ] || fail "the two calls do not have two windows"
    # The caller's number field is named for a screen reader and holds the
    # focus, so a stray Space does not answer.
    [ -n "$(atspi --window "Incoming call" --holding dave text text Number)" ] ||
        fail "the incoming-call window's number field has no name or no number"
    atspi --window "Incoming call" --holding dave states text Number | grep -qx focused ||
        fail "the incoming-call window's focus is not on the number"
    # Decline answers 603 and closes the window; Answer answers 200.
    atspi --window "Incoming call" --holding dave press "push button" Decline || fail "no Decline for dave"
    sipp_succeeds dave
    atspi --holding dave gone label dave || fail "dave's window stays after Decline"
    atspi --window "Incoming call" --holding "Tom & <Jerry>" press "push button" Answer || fail "no Answer for carol"
    atspi --timeout 15 gone label "Tom & <Jerry>" || fail "carol's window stays once the call is answered"
    call_window="Tom & <Jerry> (carol)"
    call_ui wait "toggle button" "$(tab "Tom & <Jerry> (carol)")" || fail "no tab for carol"
    # A second call from the same caller while the first runs: 486.
    caller carol2 "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=carol FROM_NAME= STATUS=486)"
    sipp_succeeds carol2
    sipp_succeeds carol
    ;;
outgoing)
    # The tab's log follows the call; Hold holds (sendonly) and shows it;
    # End Call sends the BYE.
    start_phone
    call_bob "$(scenario "$stack_scenarios/uas_answer_hold_resume.xml" RTP_PORT="$(free_port)")"
    wait_for 10 log_has Connected || fail "the log does not show the connected call"
    log_has Calling || fail "the log does not show the call being placed"
    not_checked || fail "Hold shows held before it is pressed"
    call_ui press "toggle button" Hold
    wait_for 10 checked || fail "Hold does not show the held call"
    grep -q "a=sendonly" "$work/bob-messages.txt" || fail "no re-INVITE with sendonly"
    call_ui press "toggle button" Hold
    wait_for 10 not_checked || fail "Hold still shows held after resuming"
    call_ui press "push button" "End Call"
    sipp_succeeds bob
    wait_for 10 call_ui wait "push button" Call || fail "Call does not come back after the call"
    ;;
close_glyph)
    # bob's tab has a call, carol's none (placed while bob's call runs: refused).
    start_phone
    call_bob "$(answering)"
    dial "sip:carol@127.0.0.1:9"
    call_ui wait "toggle button" "$(tab carol)" || fail "no tab for carol"
    # A press on carol's glyph released outside the window, then a click on a
    # tab: nothing closes.
    read -r x y < <(center "push button" "Close carol")
    xdotool mousemove "$x" "$y" mousedown 1
    sleep 0.3
    xdotool mousemove 1020 5 mouseup 1
    sleep 0.3
    read -r x y < <(center "toggle button" "$(tab carol)")
    xdotool mousemove "$x" "$y" click 1
    sleep 1
    atspi --timeout 15 wait frame carol || fail "a click on carol's tab after the cancelled press does not select it"
    call_window=carol
    call_ui wait "toggle button" "$(tab carol)" || fail "carol's tab closed by an unrelated release"
    call_ui wait "toggle button" "$(tab bob)" || fail "bob's tab closed by an unrelated release"
    # shellcheck disable=SC2154 # set by start_sipp
    ended "$bob_pid" && fail "bob's call ended"
    # Press and release on the glyph closes the tab.
    read -r x y < <(center "push button" "Close carol")
    xdotool mousemove "$x" "$y" click 1
    atspi gone "toggle button" "$(tab carol)" || fail "the glyph did not close carol's tab"
    # A middle click on bob's tab closes it and ends its call.
    call_window=bob
    read -r x y < <(center "toggle button" "$(tab bob)")
    xdotool mousemove "$x" "$y" click 2
    sipp_succeeds bob
    atspi gone "toggle button" "$(tab bob)" || fail "the middle click did not close bob's tab"
    ;;
long_caption)
    # A name longer than the strip: its tab ends in an ellipsis within the
    # strip and keeps its close glyph; the screen reader reads it whole.
    start_phone
    long=maximilian.mustermann-schmidt.vertrieb-nord.niederlassung-hamburg
    dial "sip:$long@127.0.0.1:9"
    call_window=$long
    call_ui --timeout 15 wait "toggle button" "$(tab "$long")" || fail "no tab for the long name"
    call_ui wait "push button" "Close $long" || fail "the long tab's close glyph is not shown"
    read -r gx _ gw _ < <(call_ui extents "push button" "Close $long")
    read -r lx _ _ _ < <(call_ui extents "push button" "Last Call")
    [ $((gx + gw)) -le "$lx" ] || fail "the long tab runs under the buttons beside it"
    read -r x y < <(center "push button" "Close $long")
    xdotool mousemove "$x" "$y" click 1
    atspi gone "toggle button" "$(tab "$long")" || fail "the glyph did not close the long tab"
    ;;
tab_commands)
    # A call placed while another runs opens its tab but calls nobody, and
    # the running call's tab comes back; Last Call finds the running call;
    # Close All keeps the tab with the call; once the call has ended Close
    # All empties the window, which goes.
    start_phone
    call_bob "$(answering)"
    dial "sip:carol@127.0.0.1:9"
    call_ui wait "toggle button" "$(tab carol)" || fail "no tab for carol"
    atspi --timeout 15 wait frame bob || fail "the running call's tab is not selected again"
    grep -q "INVITE sip:carol" "$work/phone.log" && fail "carol was called while bob's call runs"
    call_ui press "toggle button" "$(tab carol)"
    atspi --timeout 15 wait frame carol || fail "carol's tab cannot be selected"
    call_window=carol
    call_ui wait "push button" Call || fail "carol's tab does not offer Call"
    call_ui press "push button" "Last Call"
    atspi --timeout 15 wait frame bob || fail "Last Call does not select the running call's tab"
    call_window=bob
    log_has Connected || fail "bob's log is not shown again"
    call_ui press "push button" "Close All"
    atspi gone "toggle button" "$(tab carol)" || fail "Close All keeps the tab without a call"
    call_ui wait "toggle button" "$(tab bob)" || fail "Close All closed the tab with the call"
    call_ui press "push button" "End Call"
    sipp_succeeds bob
    call_ui wait "push button" Call || fail "Call does not come back after the call"
    call_ui press "push button" "Close All"
    atspi gone frame bob || fail "the empty call window stays"
    ;;
blind_transfer)
    # The transfer dialog's number becomes the REFER's Refer-To; the outcome
    # shows in the tab's log and the call ends.
    start_phone
    call_bob "$(scenario "$here/scenarios/uas_refer.xml" RTP_PORT="$(free_port)" 'REFER_TO=^ *&lt;sip:100@127\.0\.0\.1&gt;$')"
    choose_action "Call Transfer"
    # Ctrl+X in the number field cuts the text and ends nothing.
    atspi --window "Call Transfer" set text '*' "999" || fail "no number field in the transfer dialog"
    atspi --window "Call Transfer" focus text '*'
    xdotool key ctrl+a
    xdotool key ctrl+x
    wait_for 5 test -z "$(atspi --window "Call Transfer" text text '*')" || fail "Ctrl+X did not cut the number"
    ended "$phone_pid" && fail "Ctrl+X in the number field ended the program"
    atspi --window "Call Transfer" set text '*' " 100 "
    atspi --window "Call Transfer" press "push button" OK || fail "no OK in the transfer dialog"
    sipp_succeeds bob
    wait_for 10 log_has "Call transfered successfully" || fail "the log does not show the transfer"
    atspi gone '*' "Call Transfer" || fail "the transfer dialog stays"
    ;;
attended_transfer)
    # A connected call and a ringing incoming one: the connected call is
    # transferred to the other (REFER with Replaces).
    start_phone
    call_bob "$(scenario "$here/scenarios/uas_refer.xml" RTP_PORT="$(free_port)" 'REFER_TO=Replaces=')"
    caller erin "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=erin FROM_NAME= STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label erin || fail "no incoming-call window for erin"
    choose_action "Attended Transfer"
    atspi wait "menu item" erin || fail "the attended transfer does not offer erin's call"
    atspi press "menu item" erin
    sipp_succeeds bob
    atspi --window "Incoming call" --holding erin press "push button" Decline
    sipp_succeeds erin
    ;;
invite_conference)
    # Inviting a number ends the selected call and calls the number.
    start_phone
    callee carol "$(answering)"
    carol_port=$sipp_port
    call_bob "$(answering)"
    choose_action "Invite to Conference"
    atspi --window "Invite to Conference" set text '*' "sip:carol@127.0.0.1:$carol_port" ||
        fail "no number field in the dialog"
    atspi --window "Invite to Conference" press "push button" OK
    sipp_succeeds bob
    call_window=carol
    call_ui --timeout 15 wait "toggle button" Hold || fail "the invited number was not called"
    call_ui press "push button" "End Call"
    sipp_succeeds carol
    ;;
baresip_answer_hold_transfer)
    # A call from a real phone: answered in its window, held, transferred
    # to a third phone; the tab's log shows each step.
    command -v baresip >/dev/null || fail "baresip is missing"
    callee carol "$(answering)"
    carol_port=$sipp_port
    start_phone
    bob_sip=$(free_port) || fail "no free port"
    bob_rtp=$(free_ports 20) || fail "no free ports"
    mkdir -p "$work/baresip"
    sox -n -r 8000 -c 1 -b 16 "$work/baresip/silence.wav" trim 0 30 || fail "no sound file for baresip"
    cat >"$work/baresip/config" <<CONFIG
poll_method		epoll
sip_listen		127.0.0.1:$bob_sip
net_interface		127.0.0.1
dns_server		127.0.0.1:53
rtp_ports		$bob_rtp-$((bob_rtp + 19))
audio_source		aufile,$work/baresip/silence.wav
audio_player		none,none
module_path		/usr/lib/baresip/modules
module			aufile.so
module			g711.so
module_app		account.so
module_app		menu.so
CONFIG
    echo "<sip:bob@127.0.0.1:$bob_sip>;regint=0;audio_codecs=pcmu" >"$work/baresip/accounts"
    : >"$work/baresip/contacts"
    baresip -f "$work/baresip" -t 60 -e "/dial sip:alice@127.0.0.1:$phone_port" </dev/null \
        >"$work/baresip.log" 2>&1 &
    baresip_pid=$!
    peer_pids+=("$baresip_pid")
    atspi --window "Incoming call" --timeout 20 wait label bob || fail "no incoming-call window for bob"
    atspi --window "Incoming call" --holding bob press "push button" Answer
    call_window=bob
    call_ui --timeout 15 wait "toggle button" Hold || fail "the call from bob was not answered"
    wait_for 10 grep -q "Call established" "$work/baresip.log" || fail "baresip does not see the call answered"
    call_ui press "toggle button" Hold
    wait_for 10 checked || fail "Hold does not show the held call"
    wait_for 10 log_has "Call on Local Hold" || fail "the log does not show the hold"
    choose_action "Call Transfer"
    atspi --window "Call Transfer" set text '*' "sip:carol@127.0.0.1:$carol_port" || fail "no number field"
    atspi --window "Call Transfer" press "push button" OK
    wait_for 20 log_has "Call transfered successfully" || fail "the log does not show the transfer"
    grep -q "INVITE sip:carol@127.0.0.1:$carol_port" "$work/carol-messages.txt" ||
        fail "baresip did not call the transfer's target"
    wait_for 10 call_ui wait "push button" Call || fail "the transferred call did not end"
    log_text >"$work/log.txt"
    for line in Connected "Call on Local Hold" "Call transfered successfully"; do
        grep -q "$line" "$work/log.txt" || fail "the log lacks '$line'"
    done
    ;;
screenshots)
    # Not a test: the windows as a user sees them, for a look (SHOTS=folder).
    start_phone
    call_bob "$(answering)"
    dial "sip:carol@127.0.0.1:9"
    sleep 1
    import -window root "$SHOTS/call-window.png"
    dial "sip:dave@127.0.0.1:9"
    dial "sip:Tom%20%26%20Jerry@127.0.0.1:9"
    sleep 1
    import -window root "$SHOTS/call-window-many.png"
    call_ui press "push button" Actions
    sleep 1
    import -window root "$SHOTS/actions-menu.png"
    atspi press "~^menu" "Call Transfer"
    atspi wait '*' "Call Transfer"
    atspi --window "Call Transfer" set text '*' "100"
    sleep 0.5
    import -window root "$SHOTS/transfer.png"
    atspi --window "Call Transfer" press "push button" Cancel
    caller erin "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=erin 'FROM_NAME=Erin & Co <sip:boss@x>' STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label "Erin & Co <sip:boss@x>"
    sleep 0.5
    import -window root "$SHOTS/incoming.png"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
