#!/usr/bin/env bash
# Controls whose press opens a menu, a question or a file chooser, pressed as
# a screen reader presses them (their accessible action, in the foreground):
# while what they opened shows, the program still answers the screen reader
# at once, a second press works once it is closed, two presses in quick
# succession open it once, and "/exit" then ends the program.
#   press_test.sh CASE PROGRAM
# The phone runs in a network namespace with only the loopback interface, on
# a private X server and session bus, without a sound device.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2
stack_scenarios=$here/../stack/calls/scenarios

gui_test "$case_name" bare sipp

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi --timeout 2 dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work"/tree.txt "$work"/*-errors.log "$work/phone.log" "$work/second.log"
    exit 1
}

mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"
ini=$work/phone/parlevox.ini

# start_phone [--fresh]: the phone with account 1 (alice, no server), or with
# no settings at all.
start_phone() {
    [ "${1:-}" = --fresh ] || write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    launch_phone "$work/phone" "$work" "$program"
    atspi --timeout 30 wait "toggle button" Dialpad >/dev/null || fail "the main window did not open"
}
# press_twice WINDOW ROLE NAME SHOWN_ROLE SHOWN_NAME CLOSE [STATE_ROLE STATE_NAME STATE]:
# see press_check.py.
press_twice() {
    /usr/bin/python3 "$here/press_check.py" "$gui_support_dir" "$@" || fail "the press of $3 failed"
}
# press_quickly WINDOW ROLE NAME SHOWN_ROLE SHOWN_NAME CLOSE: two presses in
# quick succession open it once (press_check.py --quick).
press_quickly() {
    /usr/bin/python3 "$here/press_check.py" "$gui_support_dir" --quick "$phone_pid" "$@" ||
        fail "two quick presses of $3 failed"
}
# The phone ends within a few seconds of "/exit".
exit_phone() {
    local started=$SECONDS
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    [ $((SECONDS - started)) -le 10 ] || fail "\"/exit\" took $((SECONDS - started)) s"
    phone_pid=
}
main='~^Parlevox'

case "$case_name" in
menu_tab)
    # The main menu; the Menu tab stays pressed while it shows, and the
    # Dialpad tab is selected again once it is closed.
    start_phone
    press_twice "$main" "toggle button" Menu "check menu item" "Always on Top" key:Escape \
        "toggle button" Menu checked
    press_quickly "$main" "toggle button" Menu "check menu item" "Always on Top" key:Escape
    atspi --state checked wait "toggle button" Dialpad >/dev/null || fail "the Dialpad tab is not selected again"
    exit_phone
    ;;
actions)
    # The call window's Actions menu, during an answered call.
    start_phone
    callee bob "$(answering)"
    phone_second "$work/phone" "$work" 20 "sip:bob@127.0.0.1:$sipp_port" || fail "dialling bob failed"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call to bob did not connect"
    press_twice bob "push button" Actions "~^menu" "Call Transfer" key:Escape
    press_quickly bob "push button" Actions "~^menu" "Call Transfer" key:Escape
    exit_phone
    ;;
remove_account)
    # The question of the account dialog's Remove Account link, answered No.
    start_phone
    atspi press "toggle button" Menu || fail "cannot press Menu"
    atspi wait "menu item" "~^Edit Account" >/dev/null || fail "the menu has no edit item"
    atspi press "menu item" "~^Edit Account" || fail "cannot choose the edit item"
    atspi wait frame Account >/dev/null || fail "no account dialog"
    press_twice Account "push button" "Remove Account" label "Are you sure you want to remove?" "press:push button:No"
    press_quickly Account "push button" "Remove Account" label "Are you sure you want to remove?" "press:push button:No"
    [ "$(sed -n 's/^username=//p' "$ini")" = alice ] || fail "No removed the account"
    exit_phone
    ;;
empty_save)
    # A fresh start's account dialog saved without a user name.
    start_phone --fresh
    atspi --timeout 15 wait frame Account >/dev/null || fail "a fresh start did not open the account dialog"
    press_twice Account "push button" Save label "Please fill out all required fields." "press:push button:OK"
    press_quickly Account "push button" Save label "Please fill out all required fields." "press:push button:OK"
    exit_phone
    ;;
ring_sound_chooser)
    # The settings dialog's file chooser for the ringing sound, cancelled.
    start_phone
    atspi press "toggle button" Menu || fail "cannot press Menu"
    atspi wait "menu item" Settings >/dev/null || fail "the menu has no Settings item"
    atspi press "menu item" Settings || fail "cannot choose Settings"
    atspi wait frame Settings >/dev/null || fail "no settings dialog"
    press_twice Settings "push button" Browse "file chooser" "*" "press:push button:Cancel"
    press_quickly Settings "push button" Browse "file chooser" "*" "press:push button:Cancel"
    exit_phone
    ;;
invalid_number)
    # The dial pad's Call with a number that is no address.
    start_phone
    wait_for 20 grep -q "SIP UDP transport started" "$work/phone.log" || fail "the phone's stack did not start"
    /usr/bin/python3 - "$gui_support_dir" "sip:$(head -c 1000 /dev/zero | tr '\0' a)@127.0.0.1" <<'PY' ||
import sys
sys.path.insert(0, sys.argv[1])
import atspi
combo = atspi.find("combo box", "Number")
atspi.set_text(atspi.find_all(combo, "text", "*")[0], sys.argv[2])
PY
        fail "cannot type the number"
    press_twice "$main" "push button" Call label "Invalid number" "press:push button:OK"
    exit_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
