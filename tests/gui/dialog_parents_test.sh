#!/usr/bin/env bash
# The account dialog belongs to the main window, on a desktop with a window
# manager (openbox) and a tray (trayer): it is the main window's transient
# and stays above it, with its questions, when the main window is always on
# top; it still shows when it opens while the main window is hidden to the
# tray or minimised. Windows and their stacking are read from the X server
# and the window manager, controls found over the accessibility tree.
#   dialog_parents_test.sh CASE PROGRAM
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2

gui_test "$case_name" openbox+tray sipp

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    xprop -root _NET_CLIENT_LIST_STACKING >"$work/stacking.txt" 2>&1 || true
    show_logs 60 "$work"/tree.txt "$work"/stacking.txt "$work"/*-errors.log "$work/phone.log" "$work/openbox.log"
    exit 1
}

mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"
phone_env=()
# start_phone [ARGUMENT...]: a start of the phone, done once its stack runs
# (and, unless it starts minimised, once its window shows).
start_phone() {
    cp "$program" "$work/phone/parlevox"
    (cd "$work/phone" && exec ./parlevox "$@") </dev/null >>"$work/phone.out" 2>>"$work/phone.log" &
    phone_pid=$!
    [ "${1:-}" = /minimized ] || atspi --timeout 30 wait "toggle button" Dialpad || fail "the main window did not open"
    wait_for 20 grep -q "published address is 127.0.0.1:$phone_port" "$work/phone.log" ||
        fail "the phone's stack did not start"
}
quit_phone() {
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
}

# windows TITLE: the X windows of the program whose whole title matches the
# extended regular expression TITLE (viewable ones only, unless ALL is set);
# window TITLE: the first.
windows() {
    local w
    for w in $(xdotool search --class Parlevox 2>/dev/null); do
        { [ -n "${ALL:-}" ] || xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; } &&
            xprop -id "$w" WM_NAME 2>/dev/null | grep -qxE "WM_NAME\([A-Z0-9_]+\) = \"$1\"" && echo "$w"
    done
}
window() { windows "$1" | head -n1; }
main_window() { ALL=1 window "Parlevox( - .*)?"; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# transient_for WINDOW: the window that WINDOW is a transient of, as 0x...
transient_for() {
    local id
    id=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && printf '0x%x\n' "$id"
}
hex() { printf '0x%x' "$1"; }
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/, /\n/g'; }
# stacked_above UPPER LOWER: the window manager stacks UPPER above LOWER.
stacked_above() {
    local upper lower
    upper=$(stacking | grep -nix "$(hex "$1")" | cut -d: -f1)
    lower=$(stacking | grep -nix "$(hex "$2")" | cut -d: -f1)
    [ -n "$upper" ] && [ -n "$lower" ] && [ "$upper" -gt "$lower" ]
}
always_on_top() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q Iconic; }
# shown_account: the account dialog is on the screen, framed and not
# minimised, as the main window's transient; its X window is printed.
shown_account() {
    local dialog
    dialog=$(window Account)
    [ -n "$dialog" ] && ! iconic "$dialog" && stacking | grep -qix "$(hex "$dialog")" &&
        [ "$(transient_for "$dialog")" = "$(hex "$(main_window)")" ] && echo "$dialog"
}
# number_box_escape: Escape typed in the dial pad's empty number box.
number_box_escape() {
    xdotool windowactivate --sync "$(main_window)" || fail "cannot activate the main window"
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "no number box"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
atspi.focus(atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0])
PY
    xdotool key Escape
}

# within SECONDS COMMAND...: polls until the command succeeds, for at most
# that long however long each look takes.
within() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

case "$case_name" in
account_above)
    # With Always on Top the account dialog and its question are above the
    # main window; the dialog is the main window's transient.
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice
    start_phone
    main=$(main_window)
    [ -n "$main" ] || fail "no main window"
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi press "~menu item" "Always on Top" || fail "the menu has no Always on Top"
    wait_for 10 always_on_top "$main" || fail "Always on Top did not put the main window on top"
    xdotool windowactivate --sync "$main" || fail "cannot activate the main window"
    atspi focus "toggle button" Menu
    xdotool key ctrl+m
    atspi --window Account --timeout 15 wait "push button" Save || fail "Ctrl+M did not open the account dialog"
    within 10 shown_account >/dev/null ||
        fail "the account dialog is not shown as the main window's transient" \
            "(WM_TRANSIENT_FOR $(transient_for "$(window Account)"), main window $(hex "$main"))"
    dialog=$(shown_account)
    within 5 stacked_above "$dialog" "$main" || fail "the account dialog is below the main window"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/account-above.png"
    # The question is modal: its link is clicked with the pointer, so that
    # no call into the program waits for its end.
    read -r x y w h < <(atspi --window Account extents "push button" "Remove Account") ||
        fail "no Remove Account link"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    atspi --timeout 15 wait "push button" No >/dev/null || fail "Remove Account did not ask"
    question() { windows Account | grep -vx "$dialog" | head -n1; }
    asking() { [ -n "$(question)" ]; }
    within 10 asking || fail "the question has no window of its own"
    q=$(question)
    within 5 stacked_above "$q" "$main" || fail "the question is below the main window"
    stacked_above "$q" "$dialog" || fail "the question is below the account dialog"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/account-question.png"
    atspi press "push button" No || fail "cannot answer No"
    wait_for 10 sh -c "! xwininfo -id $q 2>/dev/null | grep -q IsViewable" || fail "No did not close the question"
    grep -q '^username=alice' "$work/phone/parlevox.ini" || fail "No removed the account"
    quit_phone
    ;;
account_while_hidden)
    # The account dialog opens while the main window is hidden to the tray
    # (a start with /minimized that asks for the account's user name; a
    # refused registration) or minimised (a refused registration without a
    # tray): it shows.
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port"
    start_phone /minimized
    within 15 shown_account >/dev/null || fail "the account dialog asking for the user name did not show"
    viewable "$(main_window)" && fail "the main window shows after /minimized"
    atspi --window Account press "push button" Cancel || fail "no Cancel in the account dialog"
    atspi gone frame Account || fail "Cancel did not close the account dialog"
    quit_phone
    # Minimised by the window manager, then Edit Account from the tray
    # icon's menu.
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice
    start_phone
    main=$(main_window)
    xdotool windowminimize "$main" || fail "cannot minimise the main window"
    wait_for 10 iconic "$main" || fail "the main window was not minimised"
    icon=
    for w in $(xdotool search --onlyvisible --classname parlevox 2>/dev/null); do
        xprop -id "$w" WM_NAME 2>/dev/null | grep -q '= "parlevox"$' && icon=$w
    done
    [ -n "$icon" ] || fail "no tray icon"
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    atspi --timeout 15 press "~menu item" "~^Edit Account" || fail "the tray icon's menu has no Edit Account"
    within 15 shown_account >/dev/null || fail "the account dialog did not show over the minimised main window"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/account-over-minimised.png"
    quit_phone
    for desktop in tray bare; do
        [ "$desktop" = tray ] || stop_tray || fail "cannot stop the tray"
        # A registrar that refuses the refresh of a registration that it
        # took for 20 seconds (the refresh comes 5 seconds before the end).
        start_sipp registrar "$(scenario "$here/scenarios/uas_registrar_refuses_refresh.xml" EXPIRES=20)"
        write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice \
            Account.password=secret Account.server="127.0.0.1:$sipp_port"
        : >"$work/registrar-messages.txt"
        start_phone
        main=$(main_window)
        # The REGISTER requests so far, each counted once however often it
        # was sent.
        registers() { grep -E '^CSeq: *[0-9]+ REGISTER' "$work/registrar-messages.txt" | sort -u | wc -l; }
        wait_for 15 grep -q '^SIP/2.0 200 OK' "$work/registrar-messages.txt" || fail "$desktop: alice did not register"
        number_box_escape
        if [ "$desktop" = tray ]; then
            wait_for 10 sh -c "! xwininfo -id $main | grep -q IsViewable" ||
                fail "$desktop: Escape did not hide the main window"
        else
            wait_for 10 iconic "$main" || fail "$desktop: Escape did not minimise the main window"
        fi
        [ "$(registers)" = 1 ] || fail "$desktop: the refresh came before the main window went"
        wait_for 20 grep -q '^SIP/2.0 403' "$work/registrar-messages.txt" ||
            fail "$desktop: the registrar did not refuse the refresh"
        within 15 shown_account >/dev/null || fail "$desktop: the account dialog did not show after the refusal"
        [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/account-refused-$desktop.png"
        sipp_succeeds registrar
        quit_phone
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
quiet() { ! toolkit_reports "$work/phone.log" >/dev/null; }
quiet || fail "the phone printed the toolkit's reports: $(toolkit_reports "$work/phone.log" | head -n3)"
echo "PASS: $case_name"
