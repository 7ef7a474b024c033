#!/usr/bin/env bash
# The settings dialog of the real program, driven through the accessibility
# tree as a user and a screen reader see it.
# codecs:  from the main menu, G.729 goes to Enabled and one place up; after
#          Save the settings file and the next call's offer (seen by a sipp
#          callee) have that order.
# restart: a Save without changes stops and starts the stack, and the account
#          registers again (seen at a kamailio registrar).
# restart_fails: when the stack does not start again after Save, the status
#          bar says so, a call the stop ended ends in the windows (as in
#          save_in_call), nothing runs on the stopped stack, the dialog opened
#          again shows the saved codecs, and the next Save starts the stack.
# save_in_call: a Save during a call (openbox, a tray) ends the call on the
#          wire and in the windows: its tab logs the end, no "End Call" is
#          left, the history keeps its duration and the end command runs.
# reader_reopens: Settings opened and closed three times, by Cancel, Escape
#          and the close box, with a sound card and a registered account,
#          while a screen reader holds what it read of every window: the
#          toolkit reports no fault, and what was changed before each close
#          does not show when the dialog opens again. Clear, pressed by
#          keyboard, greys without taking the keyboard out of the dialog.
# devices_change: on a sound card, a device added while the dialog was
#          closed (a null sink of the sound server, reached through ALSA)
#          shows when it opens again: each device list holds exactly the
#          devices there are, each once.
#   settings_test.sh CASE PROGRAM STACK_SCENARIOS OUTPUT_DIR REFUSE_THREADS_LIBRARY SEND_CLOSE
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2
stack_scenarios=$3
output_dir=$4
refuse_threads=$5
send_close=$6

# A desktop as a user has one, openbox and a tray, for the cases that need
# its tray icon or its window manager; a bare X server for the others.
case "$case_name" in
save_in_call | reader_reopens) desktop=openbox+tray ;;
*) desktop=bare ;;
esac
gui_test "$case_name" "$desktop" sipp kamailio kamcmd pulseaudio pactl

fail() {
    echo "FAIL: $case_name: $*" >&2
    show_logs 40 "$work"/*.log "$work"/*.txt
    exit 1
}

mkdir -p "$work/phone"
ini="$work/phone/parlevox.ini"
phone_port=$(free_port) || fail "no free port"

logged() { grep -q -- "$1" "$work/phone.log"; }
# more_than N COMMAND...: the number COMMAND prints is above N.
more_than() {
    local n=$1
    shift
    [ "$("$@")" -gt "$n" ]
}
count_logged() { grep -c -- "$1" "$work/phone.log"; }
value() { sed -n "s/^$1=//p" "$ini" | head -n1; }
settings() { atspi --window Settings "$@"; }

# start_phone [ENV=VALUE...]: the phone, with these variables set too.
start_phone() {
    phone_env=("$@")
    launch_phone "$work/phone" "$work" "$program"
    phone_env=()  # the second starts run as usual
    atspi --timeout 30 wait "toggle button" Menu || fail "the main window did not open"
}
second() { phone_second "$work/phone" "$work" 20 "$@" || fail "second start '$*' failed"; }
stop_phone() {
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
}

# The dialog from the main menu (the "Menu" tab).
open_settings() {
    atspi press "toggle button" Menu || fail "the Menu tab cannot be pressed"
    atspi press "menu item" Settings || fail "the menu has no Settings item"
    settings wait "push button" Save || fail "the settings dialog did not open"
}

# list_items LIST: the labels of the Available (0) or Enabled (1) list.
list_items() {
    /usr/bin/python3 - "$1" "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import atspi
w = [w for w in atspi.windows(atspi.application()) if w.name == "Settings"][0]
tables = atspi.find_all(w, "table")
print("|".join(c.name for c in atspi.find_all(tables[int(sys.argv[1])], "table cell")))
PY
}
# chosen LIST: the item a drop-down list of the dialog shows (empty: none).
chosen() {
    /usr/bin/python3 - "$1" "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import atspi
combo = atspi.find("combo box", sys.argv[1], window="Settings")
selection = combo.querySelection()
print(selection.getSelectedChild(0).name if selection.nSelectedChildren > 0 else "")
PY
}
list_items_of() { list_items "$1" 2>/dev/null | tail -n 1; }
# choices LIST: every item of a drop-down list of the dialog, shown or not,
# separated by "|".
choices() {
    /usr/bin/python3 - "$1" "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import atspi
combo = atspi.find("combo box", sys.argv[1], window="Settings")
print("|".join(i.name for i in atspi.find_all(combo, "menu item", showing=False)))
PY
}

main_ui() { atspi --window '~^Parlevox|@' "$@"; }

# The end command notes the peer it was given.
end_command=$work/call-ended.sh
# shellcheck disable=SC2016 # $1 is the written script's own
printf '#!/bin/sh\necho "$1" >>"%s/call-ended.txt"\n' "$work" >"$end_command"
chmod +x "$end_command"

# call_bob: a call to a sipp callee, connected for 2 s at least as the
# status bar counts it.
call_bob() {
    callee bob "$(answering)"
    second "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    main_ui --timeout 15 wait "status bar" "~^Connected ([1-9]:|0:0[2-9]|0:[1-5])" ||
        fail "the call was not counted for 2 s"
}
# bob_call_ended: the call ended on the wire and in the windows: its tab logs
# the end, Call is offered again and End Call nowhere, the history row has
# its duration and the end command ran.
bob_call_ended() {
    # shellcheck disable=SC2154 # set by start_sipp
    sipp_succeeds bob
    grep -q '^BYE sip:' "$work/bob-messages.txt" || fail "no BYE reached bob"
    atspi --window bob wait "push button" Call || fail "the call window does not offer Call again"
    [ "$(atspi count "push button" "End Call")" = 0 ] || fail "End Call is still offered"
    main_ui wait "push button" Call || fail "the dial pad does not offer Call again"
    atspi --window bob text text '*' | grep -q 'Call Ended' ||
        fail "the tab's log shows no end: $(atspi --window bob text text '*' | tail -n 3)"
    # The row in the settings file: number;name;type;time;duration;info.
    local row duration
    row=$(sed -n '/^\[Calls\]/,/^\[/p' "$ini" | grep -m1 '=bob;')
    duration=$(cut -d';' -f5 <<<"$row")
    [ -n "$duration" ] && [ "$duration" -ge 2 ] || fail "the history row is '$row'"
    wait_for 10 grep -qx '"*bob"*' "$work/call-ended.txt" || fail "the end command did not run"
}

save_and_wait_restart() {
    local starts
    starts=$(count_logged 'PJSUA state changed: NULL --> CREATED')
    settings press "push button" Save || fail "Save cannot be pressed"
    settings --timeout 15 gone "push button" Save || fail "the dialog stayed open after Save"
    wait_for 15 more_than "$starts" count_logged 'PJSUA state changed: NULL --> CREATED' ||
        fail "the stack was not started again"
}

case "$case_name" in
codecs)
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    start_phone
    open_settings
    [ "$(list_items_of 0)" = "Opus 16 kHz|G.729 8 kHz" ] || fail "Available shows $(list_items_of 0)"
    [ "$(list_items_of 1)" = "G.711 A-law|G.711 u-law|GSM 8 kHz" ] || fail "Enabled shows $(list_items_of 1)"
    settings select "table cell" "G.729 8 kHz" || fail "G.729 cannot be selected"
    settings press "push button" Enable || fail "no button moves a codec to Enabled"
    [ "$(list_items_of 1)" = "G.711 A-law|G.711 u-law|GSM 8 kHz|G.729 8 kHz" ] ||
        fail "after the move Enabled shows $(list_items_of 1)"
    settings select "table cell" "G.729 8 kHz" || fail "G.729 cannot be selected in Enabled"
    settings press "push button" "Move Up" || fail "no button moves a codec up"
    [ "$(list_items_of 1)" = "G.711 A-law|G.711 u-law|G.729 8 kHz|GSM 8 kHz" ] ||
        fail "after the move up Enabled shows $(list_items_of 1)"
    import -window root "$output_dir/settings_dialog.png" || true
    save_and_wait_restart
    [ "$(value audioCodecs)" = "PCMA/8000/1 PCMU/8000/1 G729/8000/1 GSM/8000/1" ] ||
        fail "audioCodecs is '$(value audioCodecs)'"

    # The next call offers the codecs in that order.
    sipp_port=$(free_port) || fail "no free port"
    rtp_port=$(free_port) || fail "no free port"
    sed -e "s/@RTP_PORT@/$rtp_port/" -e 's/@BYE_CHECK@//' -e 's/@BYE_REFERENCE@//' \
        "$stack_scenarios/uas_answer_until_bye.xml" >"$work/callee.xml"
    sipp -sf "$work/callee.xml" -i 127.0.0.1 -p "$sipp_port" -m 1 -timeout 40s -nostdin \
        -trace_msg -message_file "$work/callee-messages.txt" >"$work/sipp.log" 2>&1 &
    sipp_pid=$!
    peer_pids+=("$sipp_pid")
    wait_for 5 listening udp "$sipp_port" || fail "sipp did not start"
    second "sip:service@127.0.0.1:$sipp_port"
    wait_for 10 logged 'TX .*Request msg ACK' || fail "the call was not answered"
    grep -Eq '^m=audio [0-9]+ RTP/AVP 8 0 18 3( |$)' "$work/callee-messages.txt" ||
        fail "the offer is $(grep '^m=audio' "$work/callee-messages.txt")"
    second /hangupall
    wait_for 20 ended "$sipp_pid" || fail "the callee did not see the call end"
    wait "$sipp_pid" || fail "the callee's scenario failed"
    stop_phone
    ;;
restart)
    start_kamailio "$here/registrar.cfg.in"
    registrations() { grep 'REGISTER call-id' "$work/kamailio.log" | grep -vc 'expires=0'; }
    # Values the dialog cannot show: a save replaces them (answer on request
    # becomes no automatic answer, the rule "user" no refusal, a gone device
    # the default one).
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice autoAnswer=2 denyIncoming=user \
        "audioOutputDevice=Gone Headset" \
        "Account.server=127.0.0.1:$kamailio_port" "Account.domain=127.0.0.1:$kamailio_port"
    start_phone
    wait_for 10 more_than 0 registrations || fail "the account did not register"
    before=$(registrations)
    open_settings
    for list in "Ring Device" Speaker Microphone; do
        [ "$(chosen "$list")" = Default ] || fail "$list shows '$(chosen "$list")', not Default, for a gone device"
    done
    [ -z "$(chosen "Auto Answer")" ] || fail "Auto Answer 2 shows '$(chosen "Auto Answer")'"
    [ "$(chosen "Deny Incoming")" = No ] || fail "Deny Incoming 'user' shows '$(chosen "Deny Incoming")'"
    save_and_wait_restart
    # (The settings file keeps autoAnswer as 0, 1 or 2: the -1 of a save is 0,
    # "No"; device names are written quoted.)
    [ "$(value autoAnswer)" = 0 ] && [ -z "$(value denyIncoming)" ] && [ "$(value audioOutputDevice)" = '""' ] ||
        fail "saved autoAnswer='$(value autoAnswer)' denyIncoming='$(value denyIncoming)' device='$(value audioOutputDevice)'"
    wait_for 10 more_than "$before" registrations || fail "the account did not register again after Save"
    wait_for 10 more_than 1 count_logged 'Registration of account .*: 200 OK' ||
        fail "the second registration was not answered"
    kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null | grep -q 'AoR: alice' ||
        fail "kamailio holds no registration of alice"
    # Opened again after the restart, the dialog lists the new stack's codecs.
    open_settings
    [ "$(list_items_of 1)" = "G.711 A-law|G.711 u-law|GSM 8 kHz" ] || fail "Enabled shows $(list_items_of 1)"
    settings press "push button" Cancel || fail "Cancel cannot be pressed"
    settings --timeout 15 gone "push button" Save || fail "Cancel did not close the dialog"
    stop_phone
    ;;
restart_fails)
    # The program's own threads are refused while the flag file exists, so
    # the stack cannot start again.
    flag=$work/refuse-threads
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice \
        "audioCodecs=G729/8000/1 PCMU/8000/1" "cmdCallEnd=$end_command"
    start_phone LD_PRELOAD="$refuse_threads" REFUSE_THREADS_WHILE="$flag"
    wait_for 20 logged 'TLS listener is ready' || fail "the stack did not start"
    # A call that the stop ends ends in the windows too.
    call_bob
    open_settings
    settings select "table cell" "GSM 8 kHz" || fail "GSM cannot be selected"
    settings press "push button" Enable || fail "no button moves a codec to Enabled"
    touch "$flag"
    settings press "push button" Save || fail "Save cannot be pressed"
    settings --timeout 15 gone "push button" Save || fail "the dialog stayed open after Save"
    wait_for 10 logged 'The SIP stack did not start again after the settings were saved' ||
        fail "the failed start was not logged"
    # The status bar, as a screen reader reads it.
    atspi wait "status bar" "Unable to initialize network sockets." ||
        fail "the status bar shows '$(atspi --timeout 2 text "status bar" "*")'"
    bob_call_ended
    [ "$(value audioCodecs)" = "G729/8000/1 PCMU/8000/1 GSM/8000/1" ] || fail "audioCodecs is '$(value audioCodecs)'"
    # Opened again without a stack: the saved choice, which a save keeps.
    open_settings
    [ "$(list_items_of 1)" = "G.729 8 kHz|G.711 u-law|GSM 8 kHz" ] || fail "Enabled shows $(list_items_of 1)"
    rm -f "$flag"
    save_and_wait_restart
    wait_for 10 logged 'PJSUA state changed: STARTING --> RUNNING' || fail "the stack did not run again"
    [ "$(value audioCodecs)" = "G729/8000/1 PCMU/8000/1 GSM/8000/1" ] || fail "audioCodecs is '$(value audioCodecs)'"
    kill -0 "$phone_pid" || fail "the program ended"
    stop_phone
    ;;
save_in_call)
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice "cmdCallEnd=$end_command"
    start_phone
    call_bob
    open_settings
    save_and_wait_restart
    bob_call_ended
    import -window root "$output_dir/save_in_call.png" || true
    stop_phone
    ;;
reader_reopens)
    # shellcheck source-path=SCRIPTDIR source=../e2e/audio/pulse_fixture.sh
    source "$here/../e2e/audio/pulse_fixture.sh"
    pulse_start "$work/pulse" || fail "no sound card"
    peer_pids+=("${PULSE_SERVER_PID[$work/pulse]}")
    # Three more devices on that card, so that the device lists are long.
    for dev in Headset Speakers Webcam; do
        printf 'pcm.%s {\n type pulse\n server "unix:%s"\n hint { show on description "%s" }\n}\n' \
            "${dev,,}" "$work/pulse/run/native" "$dev" >>"$work/pulse/cfg/pulse.conf"
    done
    start_kamailio "$here/registrar.cfg.in"
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice \
        "Account.server=127.0.0.1:$kamailio_port" "Account.domain=127.0.0.1:$kamailio_port"
    start_phone "ALSA_CONFIG_PATH=$work/pulse/cfg/alsa.conf" "PULSE_SERVER=unix:$work/pulse/run/native" \
        "PULSE_CLIENTCONFIG=$work/pulse/cfg/client.conf"
    wait_for 15 logged 'Registration of account .*: 200 OK' || fail "the account did not register"
    logged 'ALSA driver found 4 devices' || fail "the stack does not list the card's four devices"
    mkdir -p "$work/reader"
    /usr/bin/python3 "$here/screen_reader.py" "$work/reader" >"$work/reader.log" 2>&1 &
    reader_pid=$!
    peer_pids+=("$reader_pid")
    wait_for 10 test -e "$work/reader/ready" || fail "the screen reader did not start"
    reads=0
    # reader_reads: the reader reads the program's windows once more;
    # reader_asks only asks for it, and reader_done waits for the reading.
    reader_asks() {
        reads=$((reads + 1))
        touch "$work/reader/read-$reads"
    }
    reader_done() {
        wait_while_alive "$reader_pid" 20 test -e "$work/reader/done-$reads" || fail "reading $reads did not end"
    }
    reader_reads() {
        reader_asks
        reader_done
    }
    reader_reads
    main_window=$(xdotool search --onlyvisible --name '^Parlevox' | head -n1)
    [ -n "$main_window" ] || fail "no main window on the screen"
    settings_window() { xdotool search --onlyvisible --name '^Settings$' | head -n1; }
    vad_checked() { settings states "check box" VAD | grep -cx checked; }
    # The tray icon: the program's visible window named "parlevox".
    tray_icon() {
        local w
        for w in $(xdotool search --onlyvisible --classname parlevox 2>/dev/null); do
            grep -q '= "parlevox"$' <(xprop -id "$w" WM_NAME 2>/dev/null) && { echo "$w"; return 0; }
        done
    }
    for how in Cancel Escape close; do
        if [ "$how" = Cancel ]; then
            # Once from the tray icon's menu, chosen as a screen reader does.
            icon=$(tray_icon)
            [ -n "$icon" ] || fail "no tray icon"
            # shellcheck disable=SC2034 # all set by xdotool, some unused
            eval "$(xdotool getwindowgeometry --shell "$icon")"
            xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
            atspi press "menu item" Settings || fail "the tray icon's menu has no Settings item"
        else
            xdotool windowactivate --sync "$main_window" key ctrl+p
        fi
        settings wait "push button" Save || fail "before $how: the dialog did not open"
        settings --timeout 15 wait "table cell" "G.711 u-law" || fail "before $how: the codecs are not listed"
        [ "$(chosen Microphone)" = Default ] || fail "before $how: the microphone shows '$(chosen Microphone)'"
        # The saved settings, whatever was changed before the last close.
        [ -z "$(settings text text "Ringing Sound")" ] ||
            fail "before $how: the ringing sound shows '$(settings text text "Ringing Sound")'"
        [ "$how" = Cancel ] && vad=$(vad_checked)
        [ "$(vad_checked)" = "$vad" ] || fail "before $how: VAD is not as saved"
        [ "$(list_items_of 1)" = "G.711 A-law|G.711 u-law|GSM 8 kHz" ] ||
            fail "before $how: Enabled shows $(list_items_of 1)"
        reader_reads
        # The dialog as it opens again.
        [ "$how" = Escape ] && { import -window root "$output_dir/settings_reopened.png" || true; }
        # Changes that the close throws away.
        settings set text "Ringing Sound" changed.wav || fail "no ringing sound field"
        if [ "$how" = Escape ]; then
            # Clear pressed by keyboard greys itself: the keyboard stays in
            # its place in the dialog, so Shift+Tab goes back to Browse.
            settings focus "push button" Clear || fail "the Clear button cannot take the focus"
            xdotool windowactivate --sync "$(settings_window)" key space || fail "no Settings window to press Space in"
            wait_for 5 test -z "$(settings text text "Ringing Sound")" || fail "Space on Clear left the ringing sound"
            xdotool key shift+Tab
            wait_for 5 sh -c "/usr/bin/python3 '$gui_support_dir/atspi.py' --window Settings states 'push button' Browse |
                grep -qx focused" || fail "after Clear by keyboard Shift+Tab does not reach Browse"
            settings set text "Ringing Sound" changed.wav || fail "no ringing sound field"
        fi
        settings press "check box" VAD || fail "no VAD check box"
        settings select "table cell" "G.729 8 kHz" || fail "G.729 cannot be selected"
        settings press "push button" Enable || fail "no button moves a codec to Enabled"
        case $how in
        Cancel) settings press "push button" Cancel || fail "Cancel cannot be pressed" ;;
        Escape)
            xdotool windowactivate --sync "$(settings_window)" key Escape ||
                fail "no Settings window to press Escape in"
            ;;
        close) "$send_close" "$(settings_window)" || fail "no close request for the Settings window" ;;
        esac
        # Read at once, while the dialog closes, and again once it is gone.
        reader_asks
        settings --timeout 15 gone "push button" Save || fail "$how did not close the dialog"
        reader_done
        reader_reads
    done
    [ -z "$(value ringingSound | tr -d '"')" ] && ! value audioCodecs | grep -q G729 ||
        fail "a closed dialog saved: ringingSound='$(value ringingSound)' audioCodecs='$(value audioCodecs)'"
    touch "$work/reader/stop"
    kill -0 "$phone_pid" || fail "the program ended"
    if toolkit_reports "$work/phone.log" >"$work/reports.txt"; then
        fail "the toolkit reported faults: $(sort "$work/reports.txt" | uniq -c | head -n 5)"
    fi
    stop_phone
    ;;
devices_change)
    # shellcheck source-path=SCRIPTDIR source=../e2e/audio/pulse_fixture.sh
    source "$here/../e2e/audio/pulse_fixture.sh"
    pulse_start "$work/pulse" || fail "no sound card"
    peer_pids+=("${PULSE_SERVER_PID[$work/pulse]}")
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    start_phone "ALSA_CONFIG_PATH=$work/pulse/cfg/alsa.conf" "PULSE_SERVER=unix:$work/pulse/run/native" \
        "PULSE_CLIENTCONFIG=$work/pulse/cfg/client.conf"
    wait_for 20 logged 'TLS listener is ready' || fail "the stack did not start"
    lists_hold() {
        local list
        for list in Microphone Speaker "Ring Device"; do
            [ "$(choices "$list")" = "$1" ] || { lists_fault="$list holds $(choices "$list")"; return 1; }
        done
    }
    open_settings
    # (The stack names each device by its ALSA name.)
    lists_hold "Default|default" || fail "at the first opening: $lists_fault"
    settings press "push button" Cancel || fail "Cancel cannot be pressed"
    settings --timeout 15 gone "push button" Save || fail "Cancel did not close the dialog"
    # A headset: a sink of the sound server and its ALSA device. ALSA reads
    # its configuration again once its top file has changed; the new sink
    # makes the program look at its devices again.
    printf 'pcm.headset {\n type pulse\n server "unix:%s"\n device "headset"\n hint { show on description "Headset" }\n}\n' \
        "$work/pulse/run/native" >>"$work/pulse/cfg/pulse.conf"
    touch "$work/pulse/cfg/alsa.conf"
    refreshes=$(count_logged 'Execute refresh devices')
    pulse_run "$work/pulse" pactl load-module module-null-sink sink_name=headset rate=48000 channels=1 >/dev/null ||
        fail "cannot load a null sink"
    wait_for 15 more_than "$refreshes" count_logged 'Execute refresh devices' ||
        fail "the program did not look at its devices again"
    open_settings
    lists_hold "Default|default|headset" || fail "after a device was added: $lists_fault"
    import -window root "$output_dir/settings_devices.png" || true
    settings press "push button" Cancel || fail "Cancel cannot be pressed"
    settings --timeout 15 gone "push button" Save || fail "Cancel did not close the dialog"
    stop_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
