#!/usr/bin/env bash
# The program's icon in the notification area, on a desktop with a window
# manager (openbox) and a tray (trayer): the icon is found on the X server and
# clicked with the pointer, what it opens is read and chosen over AT-SPI.
#   tray_test.sh CASE PROGRAM
# menu: a right click on the icon opens the main menu; Settings in it opens
#       the settings dialog; the menu opens again beside it, and Exit in it
#       ends the program.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2

gui_test "$case_name" openbox+tray

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work/tree.txt" "$work/phone.log" "$work/openbox.log" "$work/trayer.log"
    exit 1
}

mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"
write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice

# tray_icon: the icon's window in the tray (named after the program, not
# titled like its windows); nothing while there is none. Looked for before
# the pointer is on the icon: its tooltip, once shown, is named alike.
tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --classname parlevox 2>/dev/null); do
        grep -q '= "parlevox"$' <(xprop -id "$w" WM_NAME 2>/dev/null) && { echo "$w"; return 0; }
    done
    return 0
}
tray_shown() { [ -n "$(tray_icon)" ]; }
# right_click ICON: a right click in the middle of the icon.
right_click() {
    # shellcheck disable=SC2034 # all set by xdotool, two of them unused
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
}
# quiet_phone: the phone has printed no report of its toolkit.
quiet_phone() {
    local reports
    reports=$(toolkit_reports "$work/phone.log") || return 0
    fail "the phone printed the toolkit's reports: $(head -n3 <<<"$reports")"
}

case "$case_name" in
menu)
    launch_phone "$work/phone" "$work" "$program"
    atspi --timeout 30 wait "toggle button" Menu >/dev/null || fail "the main window did not open"
    wait_for 10 tray_shown || fail "no icon in the tray"
    icon=$(tray_icon)
    # Nothing of the menu shows before the click.
    [ "$(atspi count "menu item" Settings)" = 0 ] || fail "a menu shows before the click"
    right_click "$icon"
    atspi wait "menu item" Settings >/dev/null || fail "a right click on the icon opened no menu"
    atspi wait "menu item" Exit >/dev/null || fail "the icon's menu is not the main menu"
    atspi press "menu item" Settings || fail "Settings cannot be chosen"
    atspi --window Settings wait "push button" Save >/dev/null ||
        fail "Settings from the icon's menu did not open the settings dialog"
    atspi gone "menu item" Exit || fail "the menu stayed open after the choice"

    # The menu opens again beside the dialog, and its Exit ends the program.
    right_click "$icon"
    atspi wait "menu item" Exit >/dev/null || fail "the icon's menu did not open a second time"
    atspi press "menu item" Exit || fail "Exit cannot be chosen"
    wait_for 15 ended "$phone_pid" || fail "Exit from the icon's menu did not end the program"
    status=0
    wait "$phone_pid" || status=$?
    phone_pid=
    [ "$status" = 0 ] || fail "the program ended with status $status after Exit"
    quiet_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
