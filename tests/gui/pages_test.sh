#!/usr/bin/env bash
# The main window's pages, menus and the account dialog, driven as a user and
# a screen reader see them: controls are found by role and name over AT-SPI.
# Usage: pages_test.sh CASE PROGRAM OUTPUT_DIR
# Each case runs in a private desktop session (X server, session bus,
# accessibility bus) with real peers on 127.0.0.1 (sipp, kamailio).
set -euo pipefail
trap 'echo "FAIL: $BASH_SOURCE line $LINENO: $BASH_COMMAND" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"
case_name=$1
program=$2
output_dir=$3

gui_test "$case_name" bare sipp kamailio kamcmd
fail() {
    echo "FAIL: $*" >&2
    atspi dump >&2 2>/dev/null || true
    [ -f "${ini:-}" ] && show_logs 60 "$ini"
    show_logs 40 "$work"/*.log
    exit 1
}

mkdir -p "$work/bin"
cp "$program" "$work/bin/parlevox"
ini="$work/bin/parlevox.ini"

value() { sed -n "/^\[$1\]/,/^\[/{/^$2=/{s///p;q}}" "$ini"; }
start_phone() {
    (cd "$work" && exec "$work/bin/parlevox" >>"$work/phone.log" 2>&1) &
    phone_pid=$!
    atspi --timeout 30 wait frame "~^Parlevox|@" >/dev/null || fail "the main window did not open"
}
stop_phone() {
    (cd "$work" && timeout 40 "$work/bin/parlevox" /exit) || fail "/exit failed"
    wait_for 15 ended "$phone_pid" || fail "the program did not end"
    wait "$phone_pid" 2>/dev/null || true
    phone_pid=
}
shot() { import -window root "$output_dir/$1.png" 2>/dev/null || true; }
# sipp_uas NAME SCENARIO CALLS [SED...]: a callee on a free port ($sipp_port).
sipp_uas() {
    local name=$1 scenario=$2 calls=$3
    shift 3
    sipp_port=$(free_port) || fail "no free port"
    sed -e "" "$@" "$scenario" >"$work/$name.xml"
    sipp -sf "$work/$name.xml" -i 127.0.0.1 -p "$sipp_port" -m "$calls" -timeout 60s -nostdin \
        -trace_err -error_file "$work/$name.err.log" >"$work/$name.log" 2>&1 &
    sipp_pid=$!
    peer_pids+=("$sipp_pid")
    wait_for 10 listening udp "$sipp_port" || fail "sipp did not start"
}
# The number box's text field (the combo box's entry).
set_number() {
    /usr/bin/python3 - "$1" "$gui_support_dir" <<'PY' || fail "cannot type the number"
import sys
sys.path.insert(0, sys.argv[2])
import atspi
combo = atspi.find("combo box", "Number")
entry = atspi.find_all(combo, "text", "*")[0]
atspi.set_text(entry, sys.argv[1])
PY
}
press() { atspi press "$1" "$2" || fail "cannot press $2"; }
wait_showing() { atspi --timeout "${3:-15}" wait "$1" "$2" >/dev/null || fail "${4:-no $1 $2}"; }
# toolkit_faults: the toolkit's reports in the phone's output. A submenu
# opened through its accessible action gives GTK no input event to place it
# by; GTK says so and opens it all the same, so that one line is no fault.
toolkit_faults() {
    toolkit_reports "$work/phone.log" | grep -v 'Gtk-WARNING \*\*: [0-9:.]*: no trigger event for menu popup$'
}

case "$case_name" in
account_dialog)
    registered() { grep -q 'AoR: alice' <(kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null); }
    # A fresh start asks for the account.
    start_phone
    wait_showing frame Account 15 "a fresh start did not open the account dialog"
    press "push button" Cancel
    atspi gone frame Account || fail "Cancel did not close the dialog"
    stop_phone
    # An account with only the registrar's server and domain asks for the
    # credentials; a wrong password brings the dialog back with the caret in
    # the password field; the right one registers and is stored enciphered.
    start_kamailio "$here/../e2e/registration/kamailio.cfg.in"
    printf '[Settings]\naccountId=1\n[Account1]\nserver=127.0.0.1:%s\ndomain=127.0.0.1\n' "$kamailio_port" >"$ini"
    start_phone
    wait_showing frame Account 15 "an account without a user name did not open the account dialog"
    shot account_dialog
    atspi set text "Telefon Login" "  alice " || fail "cannot type the user name"
    atspi set "password text" "Telefon Passwort" "not-the-password" || fail "cannot type the password"
    press "push button" Save
    wait_for 20 grep -q 'Registration of account [0-9]*: 40[13]' "$work/phone.log" ||
        fail "the registrar did not refuse the wrong password"
    wait_showing frame Account 20 "a refused password did not bring the dialog back"
    wait_for 10 sh -c "/usr/bin/python3 '$gui_support_dir/atspi.py' states 'password text' 'Telefon Passwort' | grep -qx focused" ||
        fail "the caret is not in the password field"
    atspi set "password text" "Telefon Passwort" "Pa55-w0rd-XYZ"
    atspi states "check box" "Remember Details" | grep -qx checked || press "check box" "Remember Details"
    press "push button" Save
    wait_for 20 registered || fail "alice did not register with the typed password"
    wait_showing "*" Online 10 "the status bar does not say Online"
    [ "$(value Account1 username)" = alice ] || fail "user name stored as '$(value Account1 username)'"
    stored=$(value Account1 password)
    [ -n "$stored" ] && [ "$stored" != Pa55-w0rd-XYZ ] && ! grep -q 'Pa55-w0rd-XYZ' "$ini" ||
        fail "the password is not stored enciphered"
    ! grep -q 'Pa55-w0rd-XYZ' "$work/phone.log" || fail "the password reached the log"
    stop_phone
    ;;

dial_and_history)
    write_phone_ini "$ini" Account.username=alice localDTMF=0
    rtp_port=$(free_port) || fail "no free port"
    /usr/bin/python3 "$here/rtp_events.py" "$rtp_port" "$work/events.txt" 60 &
    peer_pids+=("$!")
    sipp_uas callee "$here/../stack/calls/scenarios/uas_answer_until_bye.xml" 2 \
        -e "s|@RTP_PORT@|$rtp_port|g" -e "s|@BYE_CHECK@||g" -e "s|@BYE_REFERENCE@||g"
    start_phone
    wait_showing "push button" 5 15
    shot dialpad
    first="100@127.0.0.1:$sipp_port"
    second="200@127.0.0.1:$sipp_port"
    # Call, then the keys 1, # and 9 during the call reach the peer as events.
    set_number "$first"
    press "push button" Call
    wait_showing "push button" "End Call" 15 "the call did not start"
    shot dialpad_call
    # The keys are sent once the call's media runs (its RTP reaches the peer).
    wait_for 15 test -e "$work/events.txt.media" || fail "no RTP from the call reached the peer"
    for key in 1 '#' 9; do press "push button" "$key"; sleep 0.4; done
    wait_for 10 grep -qx '1#9' "$work/events.txt" || fail "the peer got the digits '$(cat "$work/events.txt")'"
    sleep 1
    press "push button" "End Call"
    wait_showing "push button" Call 15 "the call did not end"
    # Ctrl+X in the number box cuts the text and leaves the program running.
    set_number "$second"
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "cannot focus the number box"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
combo = atspi.find("combo box", "Number")
atspi.focus(atspi.find_all(combo, "text", "*")[0])
PY
    xdotool key ctrl+a
    xdotool key ctrl+x
    sleep 1
    kill -0 "$phone_pid" 2>/dev/null || fail "Ctrl+X in the number box ended the program"
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "Ctrl+X did not cut the number"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
combo = atspi.find("combo box", "Number")
sys.exit(0 if atspi.text(atspi.find_all(combo, "text", "*")[0]) == "" else 1)
PY
    # Enter calls too.
    set_number "$second"
    /usr/bin/python3 - <<PY
import sys
sys.path.insert(0, "$gui_support_dir")
import atspi
combo = atspi.find("combo box", "Number")
atspi.focus(atspi.find_all(combo, "text", "*")[0])
PY
    xdotool key Return
    wait_showing "push button" "End Call" 15 "Enter did not call"
    sleep 2
    press "push button" "End Call"
    wait_showing "push button" Call 15 "the second call did not end"
    wait_for 20 ended "$sipp_pid" || fail "sipp did not see both calls end"
    wait "$sipp_pid" || fail "sipp saw a failed call"
    # Both calls in the history, outgoing, with their durations.
    press "toggle button" Calls
    wait_for 10 sh -c "[ \$(/usr/bin/python3 '$gui_support_dir/atspi.py' count 'table cell' '~^[0-9]+:[0-9][0-9]$') -ge 2 ]" ||
        fail "the history does not show two durations"
    shot history
    for key in 0 1; do
        entry=$(value Calls "$key")
        [ "$(echo "$entry" | cut -d';' -f3)" = 0 ] || fail "call $key not stored as outgoing: $entry"
        [ "$(echo "$entry" | cut -d';' -f5)" -ge 1 ] || fail "call $key stored without its duration: $entry"
    done
    stop_phone
    # After a restart: the last number heads "Dialed", the history is still there.
    [ "$(value Dialed 0)" = "$second" ] && [ "$(value Dialed 1)" = "$first" ] ||
        fail "Dialed holds '$(value Dialed 0)', '$(value Dialed 1)'"
    start_phone
    /usr/bin/python3 - "$gui_support_dir" "$second" <<'PY' || fail "the last number does not head the number box's list"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
# The Calls tab was the last one shown, so the dial pad page is hidden.
combo = atspi.find("combo box", "Number", showing=False)
names = [a.name for a in atspi.find_all(combo, "menu item", "*", showing=False)]
if not names or names[0] != sys.argv[2]:
    sys.exit(f"the list holds {names}")
PY
    press "toggle button" Calls
    wait_showing "table cell" "100" 10 "the first call is not in the history after a restart"
    wait_showing "table cell" "200" 10 "the second call is not in the history after a restart"
    # The filter; Esc in it clears it and keeps the window shown.
    atspi set text Filter "200@127" || fail "cannot type the filter"
    atspi gone "table cell" "100" || fail "the filter did not hide the other call"
    atspi focus text Filter
    xdotool key Escape
    wait_showing "table cell" "100" 10 "Esc in the filter did not show every call again"
    wait_showing frame "~^Parlevox" 5 "Esc in the filter hid the main window"
    # Delete: the row goes and its key holds "null".
    /usr/bin/python3 - <<PY || fail "cannot open the row's menu"
import sys, subprocess, pyatspi
sys.path.insert(0, "$gui_support_dir")
import atspi
cell = atspi.find("table cell", r"200")
x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)
subprocess.run(["xdotool", "click", "3"], check=True)
PY
    press "menu item" Delete
    atspi gone "table cell" "200" || fail "the deleted row is still shown"
    wait_for 5 sh -c "grep -qx '1=null' '$ini'" || fail "the deleted entry's key does not hold null"
    # The history keeps the number of the call's tab: at the account's domain, the user part.
    [ "$(value Calls 0 | cut -d";" -f1)" = "100" ] || fail "the other entry changed: $(value Calls 0)"
    stop_phone
    ;;

column_width)
    # A history column that the user widens by dragging its header's edge
    # keeps its width through a crash: it is saved with the settings within
    # their 5 s, and after a kill and a restart the column comes back at it.
    write_phone_ini "$ini" Account.username=alice
    start_phone
    press "toggle button" Calls
    wait_showing "table column header" Time 10
    # The page shown is saved 5 s later (and the columns with it): the
    # resize comes after that.
    wait_for 10 sh -c "grep -qx 'activeTab=1' '$ini'" || fail "the page shown was not saved"
    header_width() { atspi extents "table column header" Time | cut -d' ' -f3; }
    read -r x y w h < <(atspi extents "table column header" Time) || fail "no Time column"
    xdotool mousemove $((x + w - 1)) $((y + h / 2)) mousedown 1
    for step in 10 20 30 40 50; do
        xdotool mousemove $((x + w - 1 + step)) $((y + h / 2))
        sleep 0.1
    done
    xdotool mouseup 1
    widened() { [ "$(header_width)" -ge $((w + 40)) ]; }
    wait_for 5 widened || fail "the drag did not widen the Time column: $w, then $(header_width)"
    wide=$(header_width)
    shot column_width
    # Saved by the settings' save 5 s after the resize (a busy machine may
    # take a little longer), and not before the program is killed.
    saved_width() { [ "$(value Settings callsWidth1)" = "$wide" ]; }
    wait_for 15 saved_width ||
        fail "15 s after the resize callsWidth1 is '$(value Settings callsWidth1)', not $wide"
    kill -9 "$phone_pid"
    wait "$phone_pid" 2>/dev/null || true
    phone_pid=
    start_phone
    press "toggle button" Calls
    wait_showing "table column header" Time 10
    [ "$(header_width)" = "$wide" ] || fail "after a restart the Time column is $(header_width) wide, not $wide"
    stop_phone
    ;;

menu_accounts)
    write_phone_ini "$ini" Account.username=alice Account.label=Alice
    printf '[Account2]\nserver=\ndomain=127.0.0.1\nusername=bob\nlabel=Bob & Co\ntransport=udp\n' >>"$ini"
    start_phone
    press "toggle button" Menu
    wait_showing "check menu item" Alice 10 "the menu does not list the first account"
    wait_showing "check menu item" "Bob & Co" 10 "the menu does not list the second account"
    atspi --state checked wait "check menu item" Alice || fail "the active account is not checked"
    shot main_menu
    press "check menu item" "Bob & Co"
    wait_for 10 sh -c "grep -qx 'accountId=2' '$ini'" || fail "the second account did not become active"
    wait_showing frame "Parlevox - Bob & Co" 10 "the second account was not registered"
    grep -q 'Account <sip:bob@127.0.0.1> added' "$work/phone.log" || fail "the stack has no account for bob"
    # Choosing the active account again deactivates it: the stack then has
    # the serverless local account, which calls go out through.
    press "toggle button" Menu
    wait_showing "check menu item" "Bob & Co" 10 "the menu did not open again"
    press "check menu item" "Bob & Co"
    wait_for 10 sh -c "grep -qx 'accountId=0' '$ini'" || fail "the active account was not deactivated"
    wait_for 10 grep -Eq 'Account <sip:[0-9.]+(:[0-9]+)?> added' "$work/phone.log" ||
        fail "no local account after the deactivation"
    # With none active the edit items are in the "Edit Account" submenu,
    # which goes while an account is active (the edit item stands in its
    # place) and comes back with its items.
    for id in 1 0; do
        press "toggle button" Menu
        wait_showing "check menu item" Alice 10 "the menu did not open"
        press "check menu item" Alice
        wait_for 10 sh -c "grep -qx 'accountId=$id' '$ini'" || fail "Alice did not become accountId $id"
        [ "$id" = 1 ] || continue
        press "toggle button" Menu
        wait_showing "menu item" "Edit Account" 10 "the menu has no edit item while Alice is active"
        [ "$(atspi count menu "Edit Account")" = 0 ] || fail "the edit submenu stays while an account is active"
        xdotool key Escape
        atspi gone "menu item" "Edit Account" || fail "Escape did not close the menu"
    done
    press "toggle button" Menu
    wait_showing "check menu item" Alice 10 "the menu did not open"
    press menu "Edit Account"
    wait_showing "menu item" "Bob & Co" 10 "the edit submenu does not list Bob & Co"
    press "menu item" "Bob & Co"
    wait_showing frame Account 10 "the edit submenu's item opened no account dialog"
    [ "$(atspi --window Account text text "Telefon Login")" = bob ] || fail "the account dialog is not Bob's"
    ! toolkit_faults || fail "the toolkit reports faults"
    stop_phone
    ;;

account_removal)
    # Two account dialogs open; one removes its account, which moves the
    # later account down: the other dialog then saves that account under its
    # new number and leaves no stale section behind.
    write_phone_ini "$ini" Account.username=ann
    printf '[Account2]\ndomain=127.0.0.1\nusername=bob\n[Account3]\ndomain=127.0.0.1\nusername=cat\n' >>"$ini"
    start_phone
    menu() {
        press "toggle button" Menu
        wait_showing "check menu item" ann 10 "the menu did not open"
    }
    menu
    press "check menu item" ann   # the active account again: none is active
    wait_for 10 sh -c "grep -qx 'accountId=0' '$ini'" || fail "the account was not deactivated"
    for who in cat bob; do
        menu
        press menu "Edit Account"
        wait_showing "menu item" "$who" 10 "the edit submenu does not list $who"
        press "menu item" "$who"
        wait_for 10 sh -c "[ \$(/usr/bin/python3 '$gui_support_dir/atspi.py' count frame Account) -ge \$([ $who = cat ] && echo 1 || echo 2) ]" ||
            fail "no account dialog for $who"
    done
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "cannot remove bob and save cat"
import sys, time
sys.path.insert(0, sys.argv[1])
import atspi
def dialog_of(user):
    for frame in atspi.find_all(atspi.application(), "frame", "Account"):
        login = atspi.find_all(frame, "text", "Telefon Login")
        if login and atspi.text(login[0]) == user:
            return frame
    sys.exit(f"no dialog for {user}")
bob, cat = dialog_of("bob"), dialog_of("cat")
atspi.press(atspi.find_all(bob, "push button", "Remove Account")[0])
atspi.press(atspi.find("push button", "Yes"))
deadline = time.monotonic() + 10
while any(atspi.text(t) == "bob" for f in atspi.find_all(atspi.application(), "frame", "Account")
          for t in atspi.find_all(f, "text", "Telefon Login")):
    if time.monotonic() > deadline:
        sys.exit("the removing dialog stayed open")
    time.sleep(0.1)
atspi.set_text(atspi.find_all(cat, "text", "Telefon Login")[0], "carol")
# An account without a password reads as not remembered: remember it now.
remember = atspi.find_all(cat, "check box", "Remember Details")[0]
if "checked" not in atspi.states(remember):
    atspi.press(remember)
atspi.press(atspi.find_all(cat, "push button", "Save")[0])
PY
    wait_for 10 sh -c "grep -qx 'username=carol' '$ini'" || fail "the second dialog did not save"
    # The account is written first, then the settings that make it active.
    wait_for 10 sh -c "grep -qx 'accountId=2' '$ini'" || fail "the saved account is not the active one"
    [ "$(value Account1 username)" = ann ] || fail "account 1 changed"
    [ "$(value Account2 username)" = carol ] || fail "cat was not saved as account 2"
    ! grep -q '^\[Account3\]' "$ini" || fail "a stale section Account3 is left"
    # The menu shows the accounts as they now are.
    for _ in 1 2; do
        menu
        wait_showing "check menu item" carol 10 "the menu does not list carol"
        [ "$(atspi count "check menu item" cat)" = 0 ] && [ "$(atspi count "check menu item" bob)" = 0 ] ||
            fail "the menu still lists a removed or renamed account"
        xdotool key Escape
        atspi gone "check menu item" carol || fail "Escape did not close the menu"
    done
    # The closed dialogs leave nothing behind that trips a screen reader
    # reading the tree.
    /usr/bin/python3 - "$gui_support_dir" <<'PY'
import sys
import time
sys.path.insert(0, sys.argv[1])
import atspi

deadline = time.monotonic() + 3
while time.monotonic() < deadline:
    for window in atspi.windows(atspi.application()):
        atspi.find_all(window, showing=False)
    time.sleep(0.2)
PY
    ! toolkit_faults || fail "the toolkit reports faults"
    stop_phone
    ;;

notifications)
    write_phone_ini "$ini" Account.username=alice
    start_notification_daemon "$work" || fail "no notification daemon"
    sipp_uas busy "$here/scenarios/uas_busy.xml" 1
    start_phone
    set_number "300@127.0.0.1:$sipp_port"
    press "push button" Call
    wait_for 15 grep -q 'Busy Here' "$work/notifications.log" || fail "no notification for 486"
    wait_for 20 ended "$sipp_pid" || fail "sipp did not end"
    notified=$(grep -c 'Notify' "$work/notifications.log")
    sipp_uas ringing "$here/scenarios/uas_ring_until_cancel.xml" 1
    set_number "301@127.0.0.1:$sipp_port"
    press "push button" Call
    wait_showing "push button" "End Call" 15 "the ringing call did not start"
    sleep 1
    press "push button" "End Call"
    wait_for 20 ended "$sipp_pid" || fail "sipp did not see the CANCEL"
    wait "$sipp_pid" || fail "the call did not end with 487"
    sleep 2
    [ "$(grep -c 'Notify' "$work/notifications.log")" = "$notified" ] || fail "a call ended by 487 was notified"
    stop_phone
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
