#!/usr/bin/env bash
# The call window family through the real program, as a user and a screen
# reader see it: the incoming-call windows, the call window's tabs, log and
# buttons, the Actions menu and the transfer dialog, against sipp peers.
#   call_windows_test.sh CASE PROGRAM SEND_CLOSE
# Controls are found by role and name over the accessibility tree; xdotool
# only makes the pointer gestures (a press released elsewhere, a middle
# click). The phone runs in a network namespace with only the loopback
# interface, on a private X server and session bus, without a sound device.
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2
send_close=${3:-}
stack_scenarios=$here/../stack/calls/scenarios

# On a bare X server, but for the case of the second caller: openbox and a
# tray, as a desktop has them.
desktop=bare
[ "$case_name" != second_caller ] || desktop=openbox+tray
gui_test "$case_name" "$desktop" sipp

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work"/tree.txt "$work"/*-errors.log "$work"/*-messages.txt "$work/phone.log"
    exit 1
}

mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"

# start_phone [KEY=VALUE...]: settings as write_phone_ini takes them; the
# lines of $extra_ini (sections of their own) are added to the file.
extra_ini=
start_phone() {
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice "$@"
    [ -z "$extra_ini" ] || printf '%s\n' "$extra_ini" >>"$work/phone/parlevox.ini"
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

# In the call window (named after its selected tab), the main window and the
# other windows.
call_ui() { atspi --window "$call_window" "$@"; }
main_ui() { atspi --window '~^Parlevox|@' "$@"; }
log_text() { call_ui text text '*'; }
log_has() { log_text | grep -q -- "$1"; }
checked() { call_ui states "toggle button" Hold | grep -qx checked; }
not_checked() { ! checked; }

# window_id TITLE: the X window of the program's shown window of that title.
window_id() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" | head -n1)
    [ -n "$id" ] || fail "no window '$1' on the screen"
    echo "$id"
}
# key_in TITLE KEY: a key pressed in a window. Without a window manager the
# keyboard goes where the pointer is.
key_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(window_id "$1")")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    xdotool key "$2"
}

# center ROLE NAME [atspi options]: the middle of a control on the screen.
center() {
    local x y w h
    read -r x y w h < <(atspi "${@:3}" extents "$1" "$2") || fail "no $1 '$2' to point at"
    echo "$((x + w / 2)) $((y + h / 2))"
}

# An answered outgoing call to bob, in the call window opened from the
# history, where bob's tab is selected.
call_bob() {
    local scenario_file=$1
    callee bob "$scenario_file"
    dial "sip:bob@127.0.0.1:$sipp_port"
    call_window=bob
    open_call_window bob || fail "the history's Message did not open the call window"
    call_ui --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
}

# history_kinds: the history's rows from the top, each as a screen reader
# reads its first cell, "KIND | TEXT" (the name of the row's picture, then
# its text), whichever tab is shown.
history_kinds() {
    /usr/bin/python3 - "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import atspi
table = atspi.find("table", "Calls", window="~^Parlevox|@", showing=False)
print("\n".join(row[0] for row in atspi.rows(table)))
PY
}
# history_shows TEXT: a row's first cell reads TEXT at its start;
# history_reads TEXT: a row's first cell reads TEXT, all of it.
history_shows() { history_kinds | awk -v text="$1" 'index($0, text) == 1 { found = 1 } END { exit !found }'; }
history_reads() { history_kinds | grep -qxF -- "$1"; }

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
    caller carol "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=carol 'FROM_NAME=Tom & <Jerry>')"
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
    # The history reads the ringing call as missed, and as incoming once answered.
    wait_for 10 history_shows "Missed | Tom & <Jerry>" || fail "the history does not read carol's call as missed"
    atspi --window "Incoming call" --holding "Tom & <Jerry>" press "push button" Answer || fail "no Answer for carol"
    atspi --timeout 15 gone label "Tom & <Jerry>" || fail "carol's window stays once the call is answered"
    # It reads the caller's name and number as the cell shows them, the
    # number once.
    wait_for 10 history_reads "Incoming | Tom & <Jerry> (carol)" ||
        fail "the history does not read carol's call as incoming: $(history_kinds | paste -sd' ')"
    call_window="Tom & <Jerry> (carol)"
    open_call_window "$call_window" || fail "the history's Message did not open the call window"
    call_ui wait "toggle button" "Tom & <Jerry> (carol)" || fail "no tab for carol"
    # A second call from the same caller while the first runs: 486.
    caller carol2 "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=carol FROM_NAME= STATUS=486)"
    sipp_succeeds carol2
    call_ui press "push button" "End Call" || fail "no End Call for carol"
    sipp_succeeds carol
    ;;
outgoing)
    # The tab's log follows the call; Hold holds (sendonly) and shows it;
    # End Call sends the BYE.
    start_phone
    call_bob "$(scenario "$stack_scenarios/uas_answer_hold_resume.xml" RTP_PORT='[media_port]')"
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
hidden_until_asked)
    # A call placed and one answered, each through to its end, leave the
    # hidden call window hidden; the history's Message opens it at the
    # peer's tab, with the logs kept meanwhile; the open window then follows
    # the calls: an answered caller's tab comes forward.
    start_phone
    # call_window_hidden: for 2 s the program shows no window but its main
    # window, on the screen or to a screen reader.
    others_shown() {
        local w
        for w in $(xdotool search --onlyvisible --class Parlevox 2>/dev/null); do
            xdotool getwindowname "$w"
        done | grep -vxE 'Parlevox( - .*)?|parlevox'
    }
    call_window_hidden() {
        local until=$((SECONDS + 2)) title
        while [ "$SECONDS" -lt "$until" ]; do
            title=$(others_shown | head -n1)
            [ -z "$title" ] || { echo "the window '$title' came up $1" >&2; return 1; }
            [ "$(atspi count frame '~^(bob|carol|dave)$')" = 0 ] || { echo "the call window came up $1" >&2; return 1; }
            sleep 0.2
        done
    }
    connected() { main_ui --timeout 15 wait "status bar" "~^Connected" >/dev/null; }
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    connected || fail "the call to bob did not connect"
    call_window_hidden "for the call placed" || fail "a placed call brought the call window up"
    main_ui press "push button" "End Call" || fail "no End Call on the dial pad"
    sipp_succeeds bob
    call_window_hidden "as the call ended" || fail "the end of a call brought the call window up"
    caller carol "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=carol FROM_NAME=)"
    atspi --window "Incoming call" --timeout 15 wait label carol || fail "no incoming-call window for carol"
    atspi --window "Incoming call" --holding carol press "push button" Answer || fail "no Answer for carol"
    atspi --timeout 15 gone label carol || fail "carol's window stays once the call is answered"
    connected || fail "carol's call did not connect"
    call_window_hidden "for the call answered" || fail "an answered call brought the call window up"
    # Message on bob's row: the window comes up at bob's tab, whose log has
    # the call made while it was hidden; carol's tab has her call.
    open_call_window bob || fail "the history's Message did not open the call window"
    call_window=bob
    call_ui --timeout 10 wait "push button" Call || fail "the call window does not show bob's tab"
    log_has "Call Ended" || fail "bob's tab did not keep its log: $(log_text | tail -n 3)"
    call_ui wait "toggle button" carol || fail "the call window has no tab for carol"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/call-window-opened.png"
    # Open, it follows: dave's answered call brings his tab forward.
    caller dave "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=dave FROM_NAME=)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    atspi --window "Incoming call" --holding dave press "push button" Answer || fail "no Answer for dave"
    sipp_succeeds carol   # one call at a time: answering ends the call before
    call_window=dave
    call_ui --timeout 15 wait "toggle button" Hold || fail "the open call window does not follow dave's call"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/call-window-follows.png"
    call_ui press "push button" "End Call" || fail "no End Call for dave"
    sipp_succeeds dave
    ;;
close_glyph)
    # bob's tab has a call, carol's none (placed while bob's call runs: refused).
    start_phone
    call_bob "$(answering)"
    dial "sip:carol@127.0.0.1:9"
    call_ui wait "toggle button" carol || fail "no tab for carol"
    # A press on carol's glyph released outside the window, then a click on a
    # tab: nothing closes.
    read -r x y < <(center "push button" "Close carol")
    xdotool mousemove "$x" "$y" mousedown 1
    sleep 0.3
    xdotool mousemove 1020 5 mouseup 1
    sleep 0.3
    read -r x y < <(center "toggle button" carol)
    xdotool mousemove "$x" "$y" click 1
    sleep 1
    atspi --timeout 15 wait frame carol || fail "a click on carol's tab after the cancelled press does not select it"
    call_window=carol
    call_ui wait "toggle button" carol || fail "carol's tab closed by an unrelated release"
    call_ui wait "toggle button" bob || fail "bob's tab closed by an unrelated release"
    # shellcheck disable=SC2154 # set by start_sipp
    ended "$bob_pid" && fail "bob's call ended"
    # Press and release on the glyph closes the tab.
    read -r x y < <(center "push button" "Close carol")
    xdotool mousemove "$x" "$y" click 1
    atspi gone "toggle button" carol || fail "the glyph did not close carol's tab"
    # A middle click on bob's tab closes it and ends its call.
    call_window=bob
    read -r x y < <(center "toggle button" bob)
    xdotool mousemove "$x" "$y" click 2
    sipp_succeeds bob
    atspi gone "toggle button" bob || fail "the middle click did not close bob's tab"
    ;;
long_caption)
    # A name longer than the strip: its tab ends in an ellipsis within the
    # strip and keeps its close glyph; the screen reader reads it whole.
    start_phone
    long=maximilian.mustermann-schmidt.vertrieb-nord.niederlassung-hamburg
    dial "sip:$long@127.0.0.1:9"
    call_window=$long
    open_call_window "$long" || fail "the history's Message did not open the call window"
    call_ui --timeout 15 wait "toggle button" "$long" || fail "no tab for the long name"
    call_ui wait "push button" "Close $long" || fail "the long tab's close glyph is not shown"
    read -r gx _ gw _ < <(call_ui extents "push button" "Close $long")
    read -r lx _ _ _ < <(call_ui extents "push button" "Last Call")
    [ $((gx + gw)) -le "$lx" ] || fail "the long tab runs under the buttons beside it"
    read -r x y < <(center "push button" "Close $long")
    xdotool mousemove "$x" "$y" click 1
    atspi gone "toggle button" "$long" || fail "the glyph did not close the long tab"
    ;;
tab_commands)
    # A call placed while another runs opens its tab but calls nobody, and
    # the running call's tab comes back; Last Call finds the running call;
    # Close All keeps the tab with the call; once the call has ended Close
    # All empties the window, which goes.
    start_phone
    call_bob "$(answering)"
    dial "sip:carol@127.0.0.1:9"
    call_ui wait "toggle button" carol || fail "no tab for carol"
    atspi --timeout 15 wait frame bob || fail "the running call's tab is not selected again"
    grep -q "INVITE sip:carol" "$work/phone.log" && fail "carol was called while bob's call runs"
    call_ui press "toggle button" carol
    atspi --timeout 15 wait frame carol || fail "carol's tab cannot be selected"
    call_window=carol
    call_ui wait "push button" Call || fail "carol's tab does not offer Call"
    call_ui press "push button" "Last Call"
    atspi --timeout 15 wait frame bob || fail "Last Call does not select the running call's tab"
    call_window=bob
    log_has Connected || fail "bob's log is not shown again"
    call_ui press "push button" "Close All"
    atspi gone "toggle button" carol || fail "Close All keeps the tab without a call"
    call_ui wait "toggle button" bob || fail "Close All closed the tab with the call"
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
    call_bob "$(scenario "$here/scenarios/uas_refer.xml" RTP_PORT='[media_port]' 'REFER_TO=^ *&lt;sip:100@127\.0\.0\.1&gt;$')"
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
transfer_long_target)
    # A target longer than the stack can carry in a request (a pasted text)
    # is refused as an invalid number in the tab's log: no REFER goes out,
    # and the call stays up until End Call.
    start_phone
    call_bob "$(answering)"
    choose_action "Call Transfer"
    atspi --window "Call Transfer" set text '*' "$(printf '1%.0s' {1..1000})" ||
        fail "no number field in the transfer dialog"
    atspi --window "Call Transfer" press "push button" OK || fail "no OK in the transfer dialog"
    wait_for 10 log_has "Invalid number" || fail "the log does not show the long target refused"
    atspi gone frame "Call Transfer" || fail "the transfer dialog stays"
    ended "$bob_pid" && fail "the refused transfer ended bob's call"
    grep -q "REFER sip:" "$work/bob-messages.txt" && fail "bob got a REFER"
    call_ui press "push button" "End Call"
    sipp_succeeds bob
    ;;
attended_transfer)
    # A connected call and a ringing incoming one: the connected call is
    # transferred to the other (REFER with Replaces).
    start_phone
    call_bob "$(scenario "$here/scenarios/uas_refer.xml" RTP_PORT='[media_port]' 'REFER_TO=Replaces=')"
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
invite_conference_refused)
    # An invitation the stack cannot place (no SCTP transport) is reported
    # in a message box, and the selected call stays up, outside any
    # conference: it can still be transferred, and End Call ends it.
    start_phone
    call_bob "$(answering)"
    choose_action "Invite to Conference"
    atspi --window "Invite to Conference" set text '*' "sip:carol@127.0.0.1;transport=sctp" ||
        fail "no number field in the dialog"
    atspi --window "Invite to Conference" press "push button" OK
    atspi --timeout 15 wait label "Unsuitable transport selected" >/dev/null ||
        fail "the refused invitation is not reported"
    atspi press "push button" OK || fail "cannot close the message box"
    ended "$bob_pid" && fail "the refused invitation ended bob's call"
    grep -q "BYE sip:" "$work/bob-messages.txt" && fail "bob got a BYE"
    call_window=carol
    call_ui press "toggle button" bob || fail "no tab for bob"
    atspi --timeout 15 wait frame bob || fail "bob's tab cannot be selected"
    call_window=bob
    call_ui --timeout 15 wait "toggle button" Hold || fail "bob's call is not shown connected"
    # (A conference member's menu offers no transfer: the dialog would not open.)
    choose_action "Call Transfer"
    atspi --window "Call Transfer" press "push button" Cancel || fail "bob's call cannot be transferred any more"
    atspi gone dialog "Call Transfer" || fail "the transfer dialog stays"
    call_ui press "push button" "End Call"
    sipp_succeeds bob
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
    open_call_window bob || fail "the history's Message did not open the call window"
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
history_selection)
    # A row chosen in the history stays chosen, and focused, while a call
    # rings and ends; rows of the same start time keep their order; Delete
    # then removes the chosen row.
    now=$(date +%s)
    extra_ini=$(printf '[Calls]\n0=anna;anna;0;%s;5;\n1=bert;bert;0;%s;6;\n2=cora;cora;0;%s;7;' \
        "$now" "$now" "$now")
    start_phone
    atspi press "toggle button" Calls || fail "no Calls tab"
    # The names of the rows from the top.
    history_rows() {
        /usr/bin/python3 - "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import atspi
table = atspi.find("table", "*", window="~^Parlevox|@")
print("\n".join(c.name for c in atspi.find_all(table, "table cell", "~^(anna|bert|cora|dave)$")))
PY
    }
    row_has() { atspi states "table cell" bert | grep -qx "$1"; }
    before=$(history_rows) || fail "the history does not show its rows"
    read -r x y < <(center "table cell" bert)
    xdotool mousemove "$x" "$y" click 1
    wait_for 5 row_has selected || fail "a click does not select bert's row"
    row_has focused || fail "bert's row does not have the focus after the click"
    caller dave "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=dave FROM_NAME= STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    wait_for 10 grep -q "^3=dave;" "$work/phone/parlevox.ini" || fail "the ringing call is not in the history"
    atspi --window "Incoming call" --holding dave press "push button" Decline || fail "no Decline for dave"
    sipp_succeeds dave
    atspi --holding dave gone label dave || fail "dave's window stays after Decline"
    # The incoming call brought the dial pad forward: back to the history.
    atspi press "toggle button" Calls
    atspi wait "table cell" dave || fail "the call has no history row"
    row_has selected || fail "bert's row lost the selection"
    [ "$(atspi --state selected count "table cell" "~^(anna|cora|dave)$")" = 0 ] || fail "another row became selected"
    # The focus back in the list finds its focused row where it was.
    main_ui focus table '*' || fail "the history list cannot take the focus"
    wait_for 5 row_has focused || fail "bert's row lost the focus"
    after=$(history_rows | grep -vx dave)
    [ "$after" = "$before" ] || fail "rows of the same time changed places: $(echo $before) became $(echo $after)"
    # Delete, from the row's menu.
    read -r x y < <(center "table cell" bert)
    xdotool mousemove "$x" "$y" click 3
    atspi wait "menu item" Delete || fail "the history's menu does not open"
    atspi press "menu item" Delete
    atspi gone "table cell" bert || fail "Delete did not remove bert's row"
    for name in anna cora dave; do
        atspi wait "table cell" "$name" >/dev/null || fail "Delete removed $name's row too"
    done
    wait_for 5 grep -qx "1=null" "$work/phone/parlevox.ini" || fail "bert's entry is not deleted in the file"
    ;;
enter_on_hold)
    # During a call, Enter on the dial pad's Hold (reached with Tab) holds
    # the call, and again resumes it; the call does not end.
    start_phone
    call_bob "$(scenario "$stack_scenarios/uas_answer_hold_resume.xml" RTP_PORT='[media_port]')"
    main_ui focus "push button" "End Call" || fail "no End Call on the dial pad"
    for _ in 1 2 3 4 5 6; do
        main_ui states "toggle button" Hold | grep -qx focused && break
        xdotool key Tab
    done
    main_ui states "toggle button" Hold | grep -qx focused || fail "Tab does not reach Hold"
    xdotool key Return
    held_or_ended() { grep -q "a=sendonly" "$work/bob-messages.txt" || grep -q "^BYE " "$work/bob-messages.txt"; }
    wait_for 10 held_or_ended || fail "Enter on Hold did nothing"
    grep -q "^BYE " "$work/bob-messages.txt" && fail "Enter on Hold ended the call"
    wait_for 10 checked || fail "Enter on Hold does not show the held call"
    main_ui wait "push button" "End Call" || fail "the call is gone from the dial pad"
    xdotool key Return
    wait_for 10 not_checked || fail "Enter on Hold again did not resume the call"
    # In the number box, Enter is End Call while the call is up.
    main_ui focus text Number || fail "no number box"
    xdotool key Return
    sipp_succeeds bob
    ;;
accessible_names)
    # Every button, field, list and column header of the six windows, and
    # every picture, has a name for a screen reader, without the blanks that
    # pad a tab's caption; the history names each row's picture after its
    # kind of call. Then closed windows and menus leave nothing behind in
    # the tree.
    now=$(date +%s)
    extra_ini=$(printf '[Calls]\n0=anna;anna;0;%s;5;\n1=bert;bert;1;%s;6;\n2=cora;cora;2;%s;0;' \
        "$now" "$now" "$now")
    start_phone
    call_bob "$(answering)"
    caller carol "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=carol FROM_NAME= STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label carol || fail "no incoming-call window"
    main_ui press "push button" "Call Transfer" || fail "no Call Transfer on the dial pad"
    atspi --window "Call Transfer" wait "push button" OK || fail "the transfer dialog did not open"
    main_ui press "toggle button" Menu || fail "no Menu tab"
    atspi press "menu item" Settings || fail "the menu has no Settings item"
    atspi --window Settings wait "push button" Save || fail "the settings dialog did not open"
    main_ui focus "toggle button" Menu
    xdotool key ctrl+m
    atspi --window Account wait "push button" Save || fail "Ctrl+M did not open the account dialog"
    wait_for 10 grep -q "=carol;" "$work/phone/parlevox.ini" || fail "carol's ringing call is not in the history"
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "controls without a usable name"
import re
import sys
sys.path.insert(0, sys.argv[1])
import atspi

# The roles of what a user operates or reads, and the windows that must be there.
roles = {"push button", "toggle button", "check box", "radio button", "text", "password text", "combo box",
         "list", "list box", "table", "tree table", "slider", "spin button", "page tab", "table column header",
         "icon"}
wanted = {"main": "~^Parlevox|@", "account": "Account", "settings": "Settings", "call": "bob",
          "incoming": "Incoming call", "transfer": "Call Transfer"}
app = atspi.application()
bad = []
for what, title in wanted.items():
    found = atspi.windows(app, title)
    if not found:
        bad.append(f"no {what} window")
        continue
    for acc in atspi.find_all(found[0], showing=False):
        role = atspi._safe_role(acc)
        if role not in roles:
            continue
        name = atspi._safe_name(acc)
        if not name or name != name.strip():
            bad.append(f"{what}: [{role}] {name!r}")
# The history's rows, by the first word of their text: the three of the
# file and the two calls of this run.
kinds = {"anna": "Outgoing", "bert": "Incoming", "cora": "Missed", "bob": "Outgoing", "carol": "Missed"}
seen = []
for row in atspi.rows(atspi.find("table", "Calls", window=wanted["main"], showing=False)):
    kind, _, text = row[0].partition(" | ")
    who = re.match(r"\w*", text).group()
    seen.append(who)
    if kinds.get(who) != kind:
        bad.append(f"history: {row[0]!r}")
if sorted(seen) != sorted(kinds):
    bad.append(f"history rows: {seen}")
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY
    # carol's call waits for an answer only so long.
    atspi --window "Incoming call" --holding carol press "push button" Decline || fail "no Decline for carol"
    sipp_succeeds carol
    # Two more callers, whose windows are closed with Escape and the close
    # box; they ring on until they give up.
    for who in erin frank; do
        caller "$who" "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=$who FROM_NAME= PAUSE_MS=30000)"
        atspi --window "Incoming call" --timeout 15 wait label "$who" || fail "no incoming-call window for $who"
    done
    key_in "Incoming call" Escape
    one_ringing() { [ "$(atspi count frame "Incoming call")" = 1 ]; }
    wait_for 10 one_ringing || fail "Escape did not close an incoming-call window"
    "$send_close" "$(window_id "Incoming call")" || fail "no close request for the incoming-call window"
    atspi gone frame "Incoming call" || fail "the close box did not close the incoming-call window"
    # The transfer dialog closed, opened again from the Actions menu and
    # closed, the main menu shown and closed with Escape twice, the transfer
    # dialog closed with the keyboard and the close box: the tree
    # holds none of them, and reading it for a while after does not trip
    # over what they left.
    atspi --window "Call Transfer" press "push button" Cancel
    atspi gone frame "Call Transfer" || fail "the transfer dialog stays in the tree"
    choose_action "Call Transfer"
    atspi --window "Call Transfer" press "push button" Cancel || fail "the transfer dialog did not open again"
    atspi gone frame "Call Transfer" || fail "the transfer dialog stays in the tree"
    for _ in 1 2; do
        main_ui press "toggle button" Menu
        atspi wait "menu item" Settings || fail "the main menu did not open"
        xdotool key Escape
        atspi gone "menu item" Settings || fail "Escape did not close the main menu"
    done
    # And as a user closes it: with Escape and through the close box, each
    # right after it opened and again once reopened.
    for how in Escape close Escape close; do
        main_ui press "push button" "Call Transfer" || fail "no Call Transfer on the dial pad"
        atspi --window "Call Transfer" wait "push button" OK || fail "the transfer dialog did not open"
        [ -z "$(atspi --window "Call Transfer" text text Number)" ] ||
            fail "the transfer dialog opens again with the last number"
        atspi --window "Call Transfer" set text Number 123 || fail "no number box in the transfer dialog"
        [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/transfer-before-$how.png"
        if [ "$how" = Escape ]; then
            key_in "Call Transfer" Escape
        else
            [ -x "$send_close" ] || fail "send_close is missing"
            "$send_close" "$(window_id "Call Transfer")" || fail "no close request for the transfer dialog"
        fi
        atspi gone frame "Call Transfer" || fail "the transfer dialog stays after $how"
    done
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "the closed transfer dialog is still in the tree"
import sys
import time
sys.path.insert(0, sys.argv[1])
import atspi

deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    app = atspi.application()
    for window in atspi.windows(app):
        atspi.find_all(window, showing=False)
        if atspi._safe_name(window) == "Call Transfer":
            sys.exit(1)
    time.sleep(0.2)
PY
    toolkit_reports "$work/phone.log" && fail "the toolkit reports faults"
    sipp_succeeds erin
    sipp_succeeds frank
    ;;
language_pack)
    # A right-to-left pack of five entries beside the program: its texts in
    # the main window (also what a screen reader reads for a history row's
    # picture), the account dialog (its labels, and the names of the fields
    # beside them) and the settings dialog, and each of them mirrored (what
    # is on the left of a left-to-right window is on its right).
    mkdir -p "$work/phone"
    printf '\xef\xbb\xbfLanguage Pack\nLanguage: Hebrew\nRTL: 1\n\n[Call]\n\xd7\x97\xd7\x99\xd7\x99\xd7\x92\n[Cancel]\n\xd7\x91\xd7\x99\xd7\x98\xd7\x95\xd7\x9c\n[Missed]\n\xd7\xa9\xd7\x9c\xd7\x90 \xd7\xa0\xd7\xa2\xd7\xa0\xd7\x94\n[Telefon Login]\n\xd7\xa9\xd7\x9d \xd7\x9e\xd7\xa9\xd7\xaa\xd7\x9e\xd7\xa9\n[Telefon Passwort]\n\xd7\xa1\xd7\x99\xd7\xa1\xd7\x9e\xd7\x94\n' \
        >"$work/phone/langpack_he.txt"
    call_text=$(printf '\xd7\x97\xd7\x99\xd7\x99\xd7\x92')
    cancel_text=$(printf '\xd7\x91\xd7\x99\xd7\x98\xd7\x95\xd7\x9c')
    missed_text=$(printf '\xd7\xa9\xd7\x9c\xd7\x90 \xd7\xa0\xd7\xa2\xd7\xa0\xd7\x94')
    login_text=$(printf '\xd7\xa9\xd7\x9d \xd7\x9e\xd7\xa9\xd7\xaa\xd7\x9e\xd7\xa9')
    password_text=$(printf '\xd7\xa1\xd7\x99\xd7\xa1\xd7\x9e\xd7\x94')
    extra_ini=$(printf '[Calls]\n0=cora;cora;2;%s;0;' "$(date +%s)")
    start_phone
    # left_of WINDOW ROLE1 NAME1 ROLE2 NAME2: the first control lies left of the second.
    left_of() {
        local x1 x2 rest
        read -r x1 rest < <(atspi --window "$1" extents "$2" "$3") || fail "no $2 '$3' in $1"
        read -r x2 rest < <(atspi --window "$1" extents "$4" "$5") || fail "no $4 '$5' in $1"
        [ "$x1" -lt "$x2" ]
    }
    main_ui wait "push button" "$call_text" || fail "the main window does not show the translated Call"
    [ "$(main_ui count "push button" Call)" = 0 ] || fail "the main window still shows the English Call"
    left_of '~^Parlevox|@' "toggle button" "Mute Speaker" "toggle button" "Mute Microphone" ||
        fail "the main window is not mirrored"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/language-pack-main.png"
    history_shows "$missed_text | cora" || fail "the history's picture does not read the translated Missed"
    main_ui focus "toggle button" Menu
    xdotool key ctrl+m
    atspi --window Account wait "push button" "$cancel_text" || fail "the account dialog does not show the translated Cancel"
    for english in "Telefon Login" "Telefon Passwort"; do
        [ "$(atspi --window Account count '*' "$english")" = 0 ] || fail "the account dialog still shows '$english'"
    done
    atspi --window Account wait label "$password_text" && atspi --window Account wait "password text" "$password_text" ||
        fail "the account dialog's password label and field do not read the translated text"
    left_of Account text "$login_text" label "$login_text" || fail "the account dialog is not mirrored"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/language-pack-account.png"
    main_ui press "toggle button" Menu || fail "no Menu tab"
    atspi press "menu item" Settings || fail "the menu has no Settings item"
    atspi --window Settings wait "push button" "$cancel_text" || fail "the settings dialog does not show the translated Cancel"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/language-pack-dialogs.png"
    left_of Settings table Enabled table Available || fail "the settings dialog is not mirrored"
    ;;
second_caller)
    # On a desktop with a window manager and a tray, with the call window
    # open: two callers ring a second apart, and the first is answered. The
    # call window follows, and the second caller's window stays above it
    # while it rings: a table over the call window just opened from the
    # history (the first caller's tab, from a call before this run) and open
    # from the call before.
    extra_ini=$(printf '[Calls]\n0=carol;carol;2;%s;0;' "$(($(date +%s) - 60))")
    start_phone
    # shown TITLE: the program's viewable X windows of that title.
    shown() {
        local w
        for w in $(xdotool search --class Parlevox 2>/dev/null); do
            xwininfo -id "$w" 2>/dev/null | grep -q IsViewable &&
                xprop -id "$w" WM_NAME 2>/dev/null | grep -qxE "WM_NAME\([A-Z0-9_]+\) = \"$1\"" && echo "$w"
        done
    }
    # above UPPER LOWER: the window manager stacks UPPER above LOWER.
    above() {
        local list upper lower
        list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/, /\n/g')
        upper=$(grep -nix "$(printf '0x%x' "$1")" <<<"$list" | cut -d: -f1)
        lower=$(grep -nix "$(printf '0x%x' "$2")" <<<"$list" | cut -d: -f1)
        [ -n "$upper" ] && [ -n "$lower" ] && [ "$upper" -gt "$lower" ]
    }
    some() { [ -n "$("$@")" ]; }
    # window:answered:ringing
    for row in opened:carol:dave open:erin:frank; do
        IFS=: read -r state answered ringer <<<"$row"
        if [ "$state" = opened ]; then
            open_call_window carol || fail "the history's Message did not open the call window"
            wait_for 5 some shown carol || fail "the history's Message did not bring the call window up"
        fi
        [ -n "$(shown carol)" ] || fail "$state: the call window is not open"
        caller "$answered" \
            "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER="$answered" FROM_NAME=)"
        atspi --window "Incoming call" --timeout 15 wait label "$answered" ||
            fail "$state: no incoming-call window for $answered"
        wait_for 5 some shown "Incoming call" || fail "$state: $answered's window is not on the screen"
        first=$(shown "Incoming call")
        sleep 1   # the second caller rings a second later
        caller "$ringer" "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER="$ringer" FROM_NAME= STATUS=603)"
        atspi --window "Incoming call" --timeout 15 wait label "$ringer" ||
            fail "$state: no incoming-call window for $ringer"
        [ "$(atspi count frame "Incoming call")" = 2 ] || fail "$state: the two callers do not have two windows"
        second() { shown "Incoming call" | grep -vx "$first"; }
        wait_for 5 some second || fail "$state: $ringer's window is not on the screen"
        ringing=$(second)
        atspi --window "Incoming call" --holding "$answered" press "push button" Answer ||
            fail "$state: no Answer for $answered"
        call_window=$answered
        call_ui --timeout 15 wait "toggle button" Hold || fail "$state: $answered's call was not answered"
        atspi --timeout 15 gone label "$answered" || fail "$state: $answered's window stays once the call is answered"
        wait_for 5 some shown "$answered" || fail "$state: no call window on the screen"
        calls=$(shown "$answered")
        wait_for 5 above "$ringing" "$calls" || fail "$state: $ringer's window is below the call window"
        # And it stays there while the answered call settles.
        settled=$((SECONDS + 3))
        while [ "$SECONDS" -lt "$settled" ]; do
            above "$ringing" "$calls" || fail "$state: $ringer's window went below the call window"
            sleep 0.1
        done
        [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/second-caller-$state.png"
        atspi --window "Incoming call" --holding "$ringer" press "push button" Decline || fail "$state: no Decline for $ringer"
        sipp_succeeds "$ringer"
        # The call ends and its tab stays, in the window that stays open.
        call_ui press "push button" "End Call" || fail "$state: no End Call for $answered"
        sipp_succeeds "$answered"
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
