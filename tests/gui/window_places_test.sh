#!/usr/bin/env bash
# Where the windows go on a desktop, with a window manager (openbox, xfwm4
# with xfce4-panel, icewm) and without one: the main window and the call
# window come back where the user left them; the incoming-call windows stay
# above the call window, and show with the main window; Escape closes an
# incoming-call window and the call window and hides the main window; the
# keyboard stays in the window the user types in while calls come and go,
# comes back to the window that opened one that closes, and reaches every
# window with the window manager's keys. Against sipp peers, the controls
# found over the accessibility tree, the windows, their stacking and the
# focus read from the X server and the window manager.
#   window_places_test.sh CASE openbox|bare|xfwm4|icewm PROGRAM
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
desktop=$2
program=$3
stack_scenarios=$here/../stack/calls/scenarios

case "$desktop" in
openbox | bare | xfwm4 | icewm) ;;
*)
    echo "FAIL: $case_name: unknown desktop '$desktop'" >&2
    exit 1
    ;;
esac
gui_test "${case_name}_$desktop" "$desktop" sipp trayer

fail() {
    echo "FAIL: $case_name ($desktop): $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    {
        xprop -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW
        for w in $(xdotool search --class Parlevox 2>/dev/null); do
            printf '0x%x %s %s %s\n' "$w" "$(xprop -id "$w" WM_NAME 2>/dev/null)" \
                "$(xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null)" "$(xwininfo -id "$w" 2>/dev/null | grep 'Map State')"
        done
    } >"$work/stacking.txt" 2>&1
    show_logs 60 "$work"/tree.txt "$work"/stacking.txt "$work"/*-errors.log "$work/phone.log" "$work/openbox.log"
    exit 1
}

mkdir -p "$work/phone"
phone_port=$(free_port) || fail "no free port"
write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice \
    callsWidth0=110 callsWidth1=95 callsWidth2=55 callsWidth3=75
phone_env=()

# start_phone: a start of the phone, done once its window shows and its
# stack runs; its standard error goes on in phone.log.
start_phone() {
    cp "$program" "$work/phone/parlevox"
    (cd "$work/phone" && exec ./parlevox) </dev/null >>"$work/phone.out" 2>>"$work/phone.log" &
    phone_pid=$!
    atspi --timeout 30 wait "toggle button" Dialpad || fail "the main window did not open"
    wait_for 20 grep -q "published address is 127.0.0.1:$phone_port" "$work/phone.log" ||
        fail "the phone's stack did not start"
}
quit_phone() {
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
}
dial() { phone_second "$work/phone" "$work" 20 "$1" || fail "dialling $1 failed"; }

# windows TITLE: the shown X windows of the program whose whole title
# matches the extended regular expression TITLE; window TITLE: the first,
# once one shows (the accessibility tree may list a window before the X
# server maps it), or nothing after 10 s.
windows() {
    local w
    for w in $(xdotool search --class Parlevox 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q IsViewable &&
            xprop -id "$w" WM_NAME 2>/dev/null | grep -qxE "WM_NAME\([A-Z0-9_]+\) = \"$1\"" && echo "$w"
    done
}
first_window() { windows "$1" | head -n1; }
window() {
    wait_for 10 shown "$1" && first_window "$1" && return 0
    echo "no window '$1' on the screen" >&2
    return 1
}
# geometry WINDOW: "X,Y,WIDTH,HEIGHT" of the window on the screen.
geometry() {
    xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p;
        s/^ *Width: *//p; s/^ *Height: *//p' | paste -sd,
}
at() { [ "$(geometry "$1")" = "$2" ]; }
# outer WINDOW: "X,Y,WIDTH,HEIGHT" with the window manager's frame.
outer() {
    local x y w h l=0 r=0 t=0 b=0 extents
    IFS=, read -r x y w h < <(geometry "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
    [ -z "$extents" ] || IFS=', ' read -r l r t b <<<"$extents"
    echo "$((x - l)),$((y - t)),$((w + l + r)),$((h + t + b))"
}
# settled WINDOW: where it stays (two looks a moment apart agree).
settled() {
    local a b
    for _ in $(seq 50); do
        a=$(geometry "$1")
        sleep 0.1
        b=$(geometry "$1")
        [ "$a" = "$b" ] && { echo "$a"; return 0; }
    done
    return 1
}
# stacked_above UPPER LOWER: the window manager stacks UPPER above LOWER.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/, /\n/g'; }
stacked_above() {
    local upper lower
    upper=$(stacking | grep -nix "$(printf '0x%x' "$1")" | cut -d: -f1)
    lower=$(stacking | grep -nix "$(printf '0x%x' "$2")" | cut -d: -f1)
    [ -n "$upper" ] && [ -n "$lower" ] && [ "$upper" -gt "$lower" ]
}
# quiet_phone: the phone has printed no report of its toolkit so far.
quiet_phone() {
    local reports
    reports=$(toolkit_reports "$work/phone.log") || return 0
    fail "the phone printed the toolkit's reports: $(head -n3 <<<"$reports")"
}
saved() { sed -n "s/^$1=//p" "$work/phone/parlevox.ini" | head -n1; }
# number_box focus|focused|clear: gives the keyboard to the dial pad's number
# field (the entry of the combo box "Number"), says whether it has it, or
# empties it.
number_box() {
    /usr/bin/python3 - "$1" "$gui_support_dir" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import atspi
entry = atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0]
if sys.argv[1] == "focus":
    atspi.focus(entry)
elif sys.argv[1] == "clear":
    atspi.set_text(entry, "")
else:
    sys.exit(0 if "focused" in atspi.states(entry) else 1)
PY
}
# press_key WINDOW KEY: the key typed into that window.
press_key() {
    if [ "$desktop" = openbox ]; then
        xdotool windowactivate --sync "$1" || fail "cannot activate window $1"
    else
        # Without a window manager the keyboard goes where the pointer is.
        eval "$(xdotool getwindowgeometry --shell "$1")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 10))
    fi
    xdotool key "$2"
}

# tray: a tray for the tray icon to live in.
tray() {
    start_tray "$work" || fail "no tray"
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# near X,Y WANT: X,Y within 3 pixels of WANT ("X,Y").
near() {
    local x y wx wy
    IFS=, read -r x y <<<"$1"
    IFS=, read -r wx wy <<<"$2"
    [ $((x > wx ? x - wx : wx - x)) -le 3 ] && [ $((y > wy ? y - wy : wy - y)) -le 3 ]
}
# escape_in_number_box MAIN: Escape typed in the dial pad's empty number box
# of the main window MAIN.
escape_in_number_box() {
    xdotool windowactivate --sync "$1" || fail "cannot activate the main window"
    number_box clear || fail "no number box"
    number_box focus || fail "no number box"
    wait_for 10 number_box focused || fail "the number box does not take the keyboard"
    xdotool key Escape
}
# is_hidden_as WINDOW hidden|minimised: the window leaves the screen, hidden
# (withdrawn) or minimised (iconic); else hidden_fault says how it is.
is_hidden_as() {
    local iconic=no
    hidden_fault=
    if ! wait_for 10 sh -c "! xwininfo -id $1 | grep -q IsViewable"; then
        hidden_fault="the window stays on the screen"
        return 1
    fi
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q Iconic && iconic=yes
    case "$2,$iconic" in
    hidden,no | minimised,yes) return 0 ;;
    hidden,yes) hidden_fault="minimised, not hidden to the tray" ;;
    minimised,no) hidden_fault="hidden, not minimised" ;;
    esac
    return 1
}

# tray_click BUTTON: a click of that mouse button on the program's tray icon.
tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --classname parlevox 2>/dev/null); do
        xprop -id "$w" WM_NAME 2>/dev/null | grep -q '= "parlevox"$' && { echo "$w"; return 0; }
    done
    return 1
}
tray_click() {
    local icon X Y WIDTH HEIGHT
    wait_for 10 tray_icon >/dev/null || fail "no tray icon in the tray"
    icon=$(tray_icon)
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "$1"
}
# hide_main MAIN tray|escape|close|minimise: the main window leaves the screen
# by a click on the tray icon, Escape in the empty number box, the close box
# (Alt+F4 through the window manager) or the window manager's minimise.
hide_main() {
    case "$2" in
    tray) tray_click 1 ;;
    escape) escape_in_number_box "$1" ;;
    close) xdotool windowactivate --sync "$1" && xdotool key alt+F4 ;;
    minimise) xdotool windowminimize "$1" ;;
    esac
    wait_for 10 sh -c "! xwininfo -id $1 | grep -q IsViewable" || fail "$2 did not hide the main window"
}
# show_main MAIN tray|second: it comes back by a click on the tray icon or a
# second start without arguments.
show_main() {
    case "$2" in
    tray) tray_click 1 ;;
    second) phone_second "$work/phone" "$work" 20 || fail "the second start failed" ;;
    esac
    wait_for 10 viewable "$1" || fail "$2 did not bring the main window back"
}

# active WINDOW: the window manager has made WINDOW the active window.
active() { [ "$(($(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-fA-F]*\).*/\1/p')))" = "$(($1))" ]; }
# activate WINDOW: the window manager makes WINDOW the active window.
activate() {
    xdotool windowactivate "$1" 2>/dev/null
    wait_for 10 active "$1" || fail "window $1 does not become active"
}
# open_account_dialog MAIN: Ctrl+M in the main window MAIN; the account
# dialog's window in account.
open_account_dialog() {
    activate "$1"
    atspi --window "~^Parlevox" focus "toggle button" Menu || fail "no Menu tab"
    xdotool key ctrl+m
    atspi --window Account --timeout 15 wait "push button" Save || fail "Ctrl+M did not open the account dialog"
    wait_for 5 shown Account || fail "the account dialog is not on the screen"
    account=$(window Account)
}
# has_keyboard WINDOW ROLE NAME: the control of the program's window has the
# keyboard focus.
has_keyboard() { atspi --window "$1" states "$2" "$3" | grep -qx focused; }
# shown TITLE: a window of that title is on the screen.
shown() { [ -n "$(first_window "$1")" ]; }
# switch_reaches FROM TO: from the window FROM, the window manager's window
# switching (Alt held, Tab pressed once, twice or three times) makes TO the
# active window. Each way is tried from FROM, which goes to the front of the
# switching order each time: one, two and three presses then reach the three
# windows behind it. The round is tried twice, for a press that a busy
# machine loses.
switch_reaches() {
    local presses
    for presses in 1 2 3 1 2 3; do
        activate "$1"
        xdotool keydown alt
        for _ in $(seq "$presses"); do
            xdotool key Tab
            sleep 0.2
        done
        xdotool keyup alt
        # Done once another window is active; with nothing to switch to,
        # none is.
        wait_for 10 sh -c "! xprop -root _NET_ACTIVE_WINDOW | grep -qi '# $(printf '0x%x' "$1")'" || continue
        active "$2" && return 0
    done
    return 1
}
case "$case_name" in
places)
    # With nothing saved the main window opens whole, frame and all, in the
    # screen's bottom-right corner (no panel here); moved and sized by the
    # user, both windows come back there and so after a restart, and so do
    # the history's columns, with nothing reported by the toolkit.
    start_phone
    read -r screen_w screen_h < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
    in_corner() { IFS=, read -r x y w h < <(outer "$(first_window "Parlevox( - .*)?")"); [ $((x + w)),$((y + h)) = "$screen_w,$screen_h" ]; }
    wait_for 10 in_corner || fail "the main window is not whole in the corner: $(outer "$(window "Parlevox( - .*)?")")"
    quiet_phone
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    main=$(window "Parlevox( - .*)?")
    calls=$(window bob)
    [ -n "$main" ] && [ -n "$calls" ] || fail "no main window or call window on the screen"
    before=$(grep -E '^(main|messages)[XYWH]=' "$work/phone/parlevox.ini" | sort)
    xdotool windowmove "$main" 430 110 windowsize "$main" 380 590
    xdotool windowmove "$calls" 40 60 windowsize "$calls" 360 330
    main_at=$(settled "$main") || fail "the main window does not settle"
    calls_at=$(settled "$calls") || fail "the call window does not settle"
    [ "$main_at" != "$calls_at" ] || fail "the windows are on top of each other"
    # Kept by the settings' save, five seconds after the last change.
    all_saved() { [ "$(grep -E '^(main|messages)[XYWH]=' "$work/phone/parlevox.ini" | sort |
        comm -12 - <(echo "$before") | wc -l)" = 0 ]; }
    wait_for 15 all_saved || fail "not every place and size was saved: $(grep -E '^(main|messages)' \
        "$work/phone/parlevox.ini" | tr '\n' ' ')"
    atspi --window bob press "push button" "End Call"
    sipp_succeeds bob
    quit_phone
    saved_places=$(grep -E '^(main|messages)[XYWH]=' "$work/phone/parlevox.ini" | sort)
    saved_columns=$(grep -E '^callsWidth[0-3]=' "$work/phone/parlevox.ini" | sort | paste -sd' ')

    start_phone
    main=$(window "Parlevox( - .*)?")
    wait_for 10 at "$main" "$main_at" || fail "the main window came back at $(geometry "$main"), not $main_at"
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    wait_for 10 at "$calls" "$calls_at" || fail "the call window came back at $(geometry "$calls"), not $calls_at"
    sleep 1
    at "$main" "$main_at" && at "$calls" "$calls_at" || fail "a window moved away once shown"
    atspi --window bob press "push button" "End Call"
    sipp_succeeds bob
    quit_phone
    [ "$(grep -E '^(main|messages)[XYWH]=' "$work/phone/parlevox.ini" | sort)" = "$saved_places" ] ||
        fail "the second run saved other places"
    # The history's columns keep the widths they were given (the last one
    # fills the rest of the list, as the toolkit's lists do), the same in
    # both runs.
    [ "$(grep -E '^callsWidth[0-3]=' "$work/phone/parlevox.ini" | sort | paste -sd' ')" = "$saved_columns" ] ||
        fail "the second run saved other column widths"
    [ "$(grep -E '^callsWidth[0-2]=' "$work/phone/parlevox.ini" | sort | paste -sd' ')" = \
        "callsWidth0=110 callsWidth1=95 callsWidth2=55" ] ||
        fail "the history's columns came back as $(grep -E '^callsWidth' "$work/phone/parlevox.ini" | paste -sd' ')"
    quiet_phone
    ;;
hidden_and_back | minimised_and_back)
    # Put by the user, both windows stay where they were put through two
    # rounds of a call, then two hides of the main window (Escape in the
    # number box) and returns (a second start without arguments), then a
    # restart, as openbox frames them. With a tray running (hidden_and_back)
    # the window hides to it; without one (minimised_and_back) it is
    # minimised, as nothing could bring a hidden window back.
    if [ "$case_name" = hidden_and_back ]; then
        tray
        hidden_as=hidden
    else
        hidden_as=minimised
    fi
    outer_at() { local o; o=$(outer "$1"); near "${o%,*,*}" "$2"; }
    # saved_near WHEN: the saved places are those the windows were put at,
    # and the sizes those of the first run.
    sizes() { grep -E '^(main|messages)[WH]=' "$work/phone/parlevox.ini" | sort | paste -sd' '; }
    first_sizes=
    saved_near() {
        near "$(saved mainX),$(saved mainY)" 100,50 && near "$(saved messagesX),$(saved messagesY)" 30,380 ||
            fail "$1: saved mainX/Y $(saved mainX),$(saved mainY) and messagesX/Y" \
                "$(saved messagesX),$(saved messagesY), not 100,50 and 30,380"
        [ -z "$first_sizes" ] || [ "$(sizes)" = "$first_sizes" ] ||
            fail "$1: saved the sizes $(sizes), not $first_sizes"
    }
    call_bob() {
        callee bob "$(answering)"
        dial "sip:bob@127.0.0.1:$sipp_port"
        open_call_window bob || fail "the history's Message did not open the call window"
        atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
        calls=$(window bob)
        [ -n "$calls" ] || fail "no call window on the screen"
    }
    # Escape in the call window closes it and ends the call.
    end_bob() {
        press_key "$calls" Escape
        sipp_succeeds bob
        atspi --timeout 15 gone frame bob || fail "Escape did not close the call window"
    }
    start_phone
    quiet_phone
    main=$(window "Parlevox( - .*)?")
    call_bob
    xdotool windowmove "$main" 100 50
    xdotool windowmove "$calls" 30 380 windowsize "$calls" 360 330
    wait_for 10 outer_at "$main" 100,50 || fail "the main window did not go to 100,50: $(outer "$main")"
    wait_for 10 outer_at "$calls" 30,380 || fail "the call window did not go to 30,380: $(outer "$calls")"
    end_bob
    quit_phone
    saved_near "the first run"
    first_sizes=$(sizes)
    for round in 1 2; do
        start_phone
        quiet_phone
        main=$(window "Parlevox( - .*)?")
        wait_for 10 outer_at "$main" 100,50 || fail "round $round: the main window opened at $(outer "$main")"
        # A call window that has come and gone leaves the window library
        # unsure of the frames' borders for a while.
        call_bob
        wait_for 10 outer_at "$calls" 30,380 || fail "round $round: the call window came at $(outer "$calls")"
        end_bob
        for turn in 1 2; do
            escape_in_number_box "$main"
            is_hidden_as "$main" "$hidden_as" || fail "round $round, turn $turn: $hidden_fault"
            phone_second "$work/phone" "$work" 20 || fail "round $round: the second start failed"
            wait_for 10 viewable "$main" ||
                fail "round $round, turn $turn: a second start did not bring the main window back"
            wait_for 10 outer_at "$main" 100,50 ||
                fail "round $round, turn $turn: the main window came back at $(outer "$main")"
        done
        quit_phone
        saved_near "round $round"
    done
    ;;
always_on_top)
    # Always on Top, set from the main menu (the tray icon's), keeps the
    # main window above the others through every way of hiding it and
    # bringing it back; set off, it is gone.
    tray
    start_phone
    main=$(window "Parlevox( - .*)?")
    on_top() { xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
    toggle_on_top() {
        tray_click 3
        atspi --timeout 10 press "check menu item" "Always on Top" || fail "the menu has no Always on Top"
        atspi gone "check menu item" "Always on Top" || fail "the menu stays open"
    }
    on_top && fail "on top before Always on Top was set"
    toggle_on_top
    wait_for 10 on_top || fail "Always on Top did not put the main window on top"
    for hide in tray escape close minimise; do
        for show in tray second; do
            hide_main "$main" "$hide"
            show_main "$main" "$show"
            wait_for 5 on_top || fail "hidden by $hide and shown by $show, the main window is no longer on top"
        done
    done
    toggle_on_top
    wait_for 10 sh -c "! xprop -id $main _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" ||
        fail "Always on Top set off leaves the main window on top"
    wait_for 10 grep -qx alwaysOnTop=0 "$work/phone/parlevox.ini" || fail "alwaysOnTop=0 was not saved"
    # Shown again, it stays off: watched for a second.
    hide_main "$main" tray
    show_main "$main" tray
    for _ in $(seq 10); do
        on_top && fail "set off, the main window is on top again once shown"
        sleep 0.1
    done
    quiet_phone
    ;;
children_above)
    # The windows whose parent is the main window (the call window, an
    # incoming-call window, the transfer dialog) stay above it after it has
    # hidden and come back: each one, activated, is above it. Each round
    # opens them anew, with a call and a caller of its own, well within the
    # peers' time.
    tray
    start_phone
    main=$(window "Parlevox( - .*)?")
    round=0
    for way in tray:tray minimise:second; do
        round=$((round + 1))
        callee bob "$(answering)"
        dial "sip:bob@127.0.0.1:$sipp_port"
        open_call_window bob || fail "the history's Message did not open the call window"
        atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
        caller "carol$round" \
            "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER="carol$round" FROM_NAME= STATUS=603)"
        atspi --window "Incoming call" --timeout 15 wait label "carol$round" ||
            fail "no incoming-call window for carol$round"
        atspi --window '~^Parlevox' press "push button" "Call Transfer" || fail "no Call Transfer on the dial pad"
        atspi --window "Call Transfer" wait "push button" OK || fail "the transfer dialog did not open"
        hide_main "$main" "${way%:*}"
        show_main "$main" "${way#*:}"
        for title in bob "Incoming call" "Call Transfer"; do
            child=$(window "$title")
            [ -n "$child" ] || fail "no window '$title' on the screen once the main window is back"
            xdotool windowactivate --sync "$child" || fail "cannot activate '$title'"
            wait_for 5 stacked_above "$child" "$main" ||
                fail "hidden by ${way%:*} and shown by ${way#*:}, the main window is above '$title'"
        done
        atspi --window "Incoming call" press "push button" Decline || fail "no Decline for carol$round"
        sipp_succeeds "carol$round"
        atspi --window bob press "push button" "End Call" || fail "no End Call in the call window"
        sipp_succeeds bob
    done
    quiet_phone
    ;;
ringing_windows)
    # Two callers ring while the call window shows a call: the second
    # ringing window cascades from the first, each is above the call window,
    # and its Answer takes its call and closes that window alone.
    start_phone
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    for who in carol dave; do
        caller "$who" "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=$who FROM_NAME=)"
        atspi --window "Incoming call" --timeout 15 wait label "$who" || fail "no incoming-call window for $who"
        if [ "$who" = carol ]; then
            wait_for 5 shown "Incoming call" || fail "carol's window is not on the screen"
            carol_popup=$(window "Incoming call")
        fi
    done
    ringing=$(windows "Incoming call")
    [ "$(echo "$ringing" | wc -l)" = 2 ] || fail "not two incoming-call windows on the screen"
    above_calls() {
        local w calls
        calls=$(first_window "$1")
        [ -n "$calls" ] || return 1
        for w in $(windows "Incoming call"); do stacked_above "$w" "$calls" || return 1; done
    }
    wait_for 5 above_calls bob || fail "an incoming-call window is below the call window"
    # Dave's window lies 22 pixels right of and below carol's (frames and all).
    IFS=, read -r cx cy _ < <(outer "$carol_popup")
    IFS=, read -r dx dy _ < <(outer "$(grep -vx "$carol_popup" <<<"$ringing")")
    [ "$((dx - cx)),$((dy - cy))" = 22,22 ] || fail "dave's window lies $((dx - cx)),$((dy - cy)) from carol's"
    # The later caller is answered first: its window closes, carol's stays.
    atspi --window "Incoming call" --holding dave press "push button" Answer || fail "no Answer for dave"
    sipp_succeeds bob   # one call at a time: answering ends the call before
    atspi --timeout 15 gone label dave || fail "dave's window stays once the call is answered"
    [ "$(atspi count frame "Incoming call")" = 1 ] && atspi --window "Incoming call" wait label carol >/dev/null ||
        fail "the incoming-call window left is not carol's"
    atspi --window dave --timeout 15 wait "toggle button" Hold || fail "dave's call was not answered"
    wait_for 5 above_calls dave || fail "carol's window went below the call window"
    atspi --window "Incoming call" --holding carol press "push button" Answer || fail "no Answer for carol"
    sipp_succeeds dave
    atspi --window carol --timeout 15 wait "toggle button" Hold || fail "carol's call was not answered"

    # Escape closes an incoming-call window; its caller keeps ringing.
    caller erin "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=erin FROM_NAME= PAUSE_MS=30000)"
    atspi --window "Incoming call" --timeout 15 wait label erin || fail "no incoming-call window for erin"
    wait_for 5 above_calls carol || fail "erin's window is below the call window"
    press_key "$(window "Incoming call")" Escape
    atspi gone label erin || fail "Escape did not close erin's window"
    # Escape in the call window: the window goes, its call ends with a BYE,
    # the ringing call stays.
    press_key "$(window carol)" Escape
    sipp_succeeds carol
    atspi gone frame carol || fail "Escape did not close the call window"
    # shellcheck disable=SC2154 # set by start_sipp
    ended "$erin_pid" && fail "erin's call stopped ringing"
    sipp_succeeds erin   # its own CANCEL ends it, with no answer before
    ;;
keyboard_focus)
    # A call placed from the keyboard: the main window keeps the keyboard,
    # on End Call (the call window stays hidden); Enter there ends the call,
    # and the keyboard goes back to the number box.
    start_phone
    main=$(window "Parlevox( - .*)?")
    xdotool windowactivate --sync "$main" || fail "cannot activate the main window"
    callee bob "$(answering)"
    number_box focus || fail "no number box"
    xdotool type --delay 5 "sip:bob@127.0.0.1:$sipp_port"
    xdotool key Return
    atspi --window "~^Parlevox" --timeout 15 wait "status bar" "~^Connected" || fail "the call to bob did not connect"
    atspi --window "~^Parlevox" --state focused --timeout 15 wait "push button" "End Call" >/dev/null 2>&1 ||
        fail "End Call does not have the keyboard"
    active "$main" || fail "the call window took the keyboard"
    xdotool key Return
    sipp_succeeds bob
    wait_for 10 number_box focused ||
        fail "the number box does not have the keyboard once the call has ended"
    ;;
keyboard_reach)
    # The call window has a taskbar entry of its own; the account dialog and
    # a ringing call's window have none, and the window manager's own keys
    # (Alt+Tab) reach each of them from the main window.
    start_phone
    main=$(window "Parlevox( - .*)?")
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    xprop -id "$calls" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR && fail "the taskbar skips the call window"
    caller carol "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=carol FROM_NAME= PAUSE_MS=300000)"
    atspi --window "Incoming call" --timeout 15 wait label carol || fail "no incoming-call window for carol"
    ringing=$(window "Incoming call")
    open_account_dialog "$main"
    # The panel's task list, as a screen reader reads it.
    tasks() { atspi --app xfce4-panel count "toggle button" "$1"; }
    listed() { [ "$(tasks "$1")" = 1 ]; }
    wait_for 10 listed bob || fail "the taskbar has no entry for the call window"
    [ "$(tasks Account)" = 0 ] || fail "the account dialog has an entry of its own in the taskbar"
    [ "$(tasks "Incoming call")" = 0 ] || fail "the incoming-call window has an entry of its own in the taskbar"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/$desktop-taskbar.png"
    switch_reaches "$main" "$account" || fail "Alt+Tab does not reach the account dialog"
    switch_reaches "$main" "$ringing" || fail "Alt+Tab does not reach the incoming-call window"
    switch_reaches "$main" "$calls" || fail "Alt+Tab does not reach the call window"
    ;;
focus_back)
    # A window that closes while it has the keyboard hands it back: the
    # account dialog after its question (answered with Escape, and No), the
    # call window after the transfer dialog opened from it, and a ringing
    # call's window after another's closed with Escape.
    start_phone
    main=$(window "Parlevox( - .*)?")
    open_account_dialog "$main"
    for answer in Escape No; do
        # The question is modal: its link is clicked with the pointer, so
        # that no call into the program waits for its end.
        read -r x y < <(atspi --window Account center "push button" "Remove Account") ||
            fail "no Remove Account link"
        xdotool mousemove "$x" "$y" click 1
        atspi --timeout 15 wait "push button" No >/dev/null || fail "Remove Account did not ask"
        question() { windows Account | grep -vx "$account" | head -n1; }
        asking() { [ -n "$(question)" ]; }
        wait_for 10 asking || fail "the question has no window of its own"
        wait_for 5 active "$(question)" || fail "the question is not the active window"
        if [ "$answer" = Escape ]; then
            xdotool key Escape
        else
            atspi press "push button" No || fail "cannot answer No"
        fi
        wait_for 10 sh -c "! xwininfo -id $(question) 2>/dev/null | grep -q IsViewable" ||
            fail "$answer did not close the question"
        wait_for 5 active "$account" || fail "after $answer to its question the account dialog does not have the keyboard"
    done
    grep -q '^username=alice' "$work/phone/parlevox.ini" || fail "the account was removed"
    atspi --window Account press "push button" Cancel || fail "no Cancel in the account dialog"
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    activate "$calls"
    atspi --window bob press "push button" Actions || fail "no Actions button"
    atspi wait "~^menu" "Call Transfer" || fail "the Actions menu shows no Call Transfer"
    atspi press "~^menu" "Call Transfer" || fail "cannot choose Call Transfer"
    atspi --window "Call Transfer" wait "push button" OK || fail "the transfer dialog did not open"
    wait_for 5 shown "Call Transfer" || fail "the transfer dialog is not on the screen"
    wait_for 5 active "$(window "Call Transfer")" || fail "the transfer dialog does not have the keyboard"
    xdotool key Escape
    atspi gone frame "Call Transfer" || fail "Escape did not close the transfer dialog"
    wait_for 5 active "$calls" || fail "the call window does not have the keyboard back from the transfer dialog"
    for who in carol dave; do
        caller "$who" "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=$who FROM_NAME= PAUSE_MS=300000)"
        atspi --window "Incoming call" --timeout 15 wait label "$who" || fail "no incoming-call window for $who"
    done
    ringing=$(windows "Incoming call")
    [ "$(wc -l <<<"$ringing")" = 2 ] || fail "not two incoming-call windows on the screen"
    newest=
    for w in $ringing; do active "$w" && newest=$w; done
    [ -n "$newest" ] || fail "neither incoming-call window has the keyboard"
    xdotool key Escape
    one_ringing() { [ "$(windows "Incoming call" | wc -l)" = 1 ]; }
    wait_for 10 one_ringing || fail "Escape did not close an incoming-call window"
    wait_for 5 active "$(window "Incoming call")" ||
        fail "the other incoming-call window does not have the keyboard once one closed"
    atspi --window bob press "push button" "End Call" || fail "no End Call for bob"
    sipp_succeeds bob
    ;;
restored_for_ringing)
    # A call rings while the main window is minimised, and with it (as
    # icewm minimises a window's dialogs with it) the window of a call that
    # rings already: the main window is restored before the new window shows,
    # and both ringing windows are on the screen.
    start_phone
    main=$(window "Parlevox( - .*)?")
    caller carol "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=carol FROM_NAME= PAUSE_MS=300000)"
    atspi --window "Incoming call" --timeout 15 wait label carol || fail "no incoming-call window for carol"
    first=$(window "Incoming call")
    xdotool windowminimize "$main" || fail "cannot minimise the main window"
    iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Iconic"; }
    wait_for 10 iconic "$main" || fail "the main window was not minimised"
    caller dave "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=dave FROM_NAME= PAUSE_MS=300000)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    on_screen() { viewable "$1" && xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Normal"; }
    wait_for 10 on_screen "$main" || fail "the main window was not restored for the call"
    wait_for 5 on_screen "$first" || fail "carol's window is not on the screen once dave's rings"
    for w in $(windows "Incoming call"); do
        on_screen "$w" || fail "an incoming-call window is not on the screen"
    done
    [ "$(windows "Incoming call" | wc -l)" = 2 ] || fail "not two incoming-call windows on the screen"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/$desktop-restored-for-ringing.png"
    ;;
escape_keys)
    # Escape on the main window's tab strip hides the window, as in the dial
    # pad's empty number box, while the pages' controls keep theirs (the
    # first Escape on a key with a number present clears the number); in the
    # call window, Escape after End Call pressed from the keyboard closes it
    # as its close box does.
    start_phone
    main=$(window "Parlevox( - .*)?")
    activate "$main"
    atspi --window "~^Parlevox" set text Number 123 || fail "no number box"
    atspi --window "~^Parlevox" focus "push button" 5 || fail "no key 5"
    xdotool key Escape
    wait_for 5 number_box focused || fail "Escape on a key does not move the keyboard to the number box"
    [ -z "$(atspi --window "~^Parlevox" text text Number)" ] || fail "Escape on a key did not clear the number"
    viewable "$main" || fail "Escape on a key with a number hid the main window"
    atspi --window "~^Parlevox" focus "toggle button" Calls || fail "no Calls tab"
    wait_for 5 has_keyboard "~^Parlevox" "toggle button" Calls || fail "the tab strip does not take the keyboard"
    xdotool key Escape
    wait_for 10 sh -c "! xwininfo -id $main | grep -q IsViewable" || fail "Escape on the tab strip did not hide the main window"
    show_main "$main" second
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    activate "$calls"
    atspi --window bob focus "push button" "End Call" || fail "no End Call"
    wait_for 5 has_keyboard bob "push button" "End Call" || fail "End Call does not take the keyboard"
    xdotool key Return
    sipp_succeeds bob
    atspi --window bob --timeout 15 wait "push button" Call || fail "Call does not come back after the call"
    xdotool key Escape
    wait_for 10 sh -c "! xwininfo -id $calls | grep -q IsViewable" ||
        fail "Escape after End Call from the keyboard did not close the call window"
    ;;
ringing_closes)
    # One of three ringing calls' windows closes while the user is in the
    # call window, which the window manager raised above them: by Decline (a
    # screen reader's press), by Escape in it, or because its caller gives
    # up (25 s after it rang, well after the test has turned to the call
    # window). The windows left are above the main window and the call
    # window again. (Escape, which leaves its caller ringing, comes last:
    # the phone takes four calls at a time.)
    start_phone
    main=$(window "Parlevox( - .*)?")
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    for who in carol erin; do
        caller "$who" "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=$who FROM_NAME= PAUSE_MS=300000)"
        atspi --window "Incoming call" --timeout 15 wait label "$who" || fail "no incoming-call window for $who"
    done
    ringing() { [ "$(windows "Incoming call" | wc -l)" = "$1" ]; }
    wait_for 5 ringing 2 || fail "not two incoming-call windows on the screen"
    staying=$(windows "Incoming call")
    for way in decline gives_up escape; do
        who=dave_$way
        case "$way" in
        decline) caller "$who" "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER="$who" FROM_NAME= STATUS=603)" ;;
        escape) caller "$who" "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER="$who" FROM_NAME= \
            PAUSE_MS=300000)" ;;
        gives_up) caller "$who" "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER="$who" FROM_NAME= \
            PAUSE_MS=25000)" ;;
        esac
        atspi --window "Incoming call" --timeout 15 wait label "$who" || fail "$way: no incoming-call window for $who"
        wait_for 5 ringing 3 || fail "$way: not three incoming-call windows on the screen"
        popup=$(windows "Incoming call" | grep -vxF "$staying")
        activate "$calls"
        for w in $staying; do
            wait_for 5 stacked_above "$calls" "$w" || fail "$way: the call window, activated, is not on top"
        done
        ringing 3 || fail "$way: $who's window closed before the test turned to the call window"
        case "$way" in
        decline) atspi --window "Incoming call" --holding "$who" press "push button" Decline ||
            fail "no Decline for $who" ;;
        escape) activate "$popup" && xdotool key Escape ;;
        esac
        wait_for 40 ringing 2 || fail "$way: $who's window did not close"
        for w in $staying; do
            wait_for 5 stacked_above "$w" "$calls" || fail "$way: a ringing call's window stays below the call window"
            stacked_above "$w" "$main" || fail "$way: a ringing call's window is below the main window"
        done
        [ "$way" = escape ] || sipp_succeeds "$who"
    done
    atspi --window bob press "push button" "End Call" || fail "no End Call for bob"
    sipp_succeeds bob
    ;;
dialog_focus)
    # A dialog closed by Escape or Cancel hands the keyboard back to a
    # control of the window it was opened from, where the shortcuts work at
    # once: Settings (Ctrl+P) and the account dialog (Ctrl+M), opened from
    # the main window while the call window shows a call, and from the call
    # window. Each opening by shortcut is made straight after the close
    # before it.
    start_phone
    main=$(window "Parlevox( - .*)?")
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    activate "$main"
    atspi --window "~^Parlevox" focus "toggle button" Calls || fail "no Calls tab"
    wait_for 5 has_keyboard "~^Parlevox" "toggle button" Calls || fail "the tab strip does not take the keyboard"
    # control_focused TITLE: a control of that window has the keyboard.
    control_focused() { [ "$(atspi --window "$1" --state focused count '*' '*')" -gt 0 ]; }
    opened_from=
    for round in main:ctrl+p:Settings:Escape main:ctrl+p:Settings:Cancel main:ctrl+m:Account:Escape \
        main:ctrl+m:Account:Cancel main:ctrl+p:Settings:Escape calls:ctrl+p:Settings:Escape \
        calls:ctrl+m:Account:Cancel main:ctrl+p:Settings:Cancel; do
        IFS=: read -r from keys title close <<<"$round"
        if [ "$from" = main ]; then from_window=$main from_title="~^Parlevox"; else from_window=$calls from_title=bob; fi
        # Opened from the call window: it is made the active window first,
        # as a user clicks it.
        if [ "$from_window" != "$opened_from" ]; then
            activate "$from_window"
            wait_for 5 control_focused "$from_title" || fail "$round: no control of the window has the keyboard"
        fi
        xdotool key "$keys"
        wait_for 10 shown "$title" || fail "$round: $keys did not open $title"
        dialog=$(window "$title")
        wait_for 5 active "$dialog" || fail "$round: $title does not have the keyboard"
        if [ "$close" = Escape ]; then
            xdotool key Escape
        else
            atspi --window "$title" press "push button" Cancel || fail "$round: no Cancel in $title"
        fi
        wait_for 10 sh -c "! xwininfo -id $dialog | grep -q IsViewable" || fail "$round: $close did not close $title"
        wait_for 5 active "$from_window" || fail "$round: the window $title was opened from is not active once it closed"
        wait_for 5 control_focused "$from_title" ||
            fail "$round: no control of the window $title was opened from has the keyboard"
        [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/$desktop-${round//:/-}.png"
        opened_from=$from_window
    done
    # The last close leaves the shortcut working too; Settings stays open.
    xdotool key ctrl+p
    wait_for 10 shown Settings || fail "Ctrl+P does not open Settings after the last close"
    settings=$(window Settings)
    wait_for 5 active "$settings" || fail "Settings does not have the keyboard"
    # Two callers ring, and the user goes round the windows with the window
    # manager's keys while the first rings: Escape on the second's window
    # hands the keyboard to the first's, not to the window last active
    # before.
    caller carol "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=carol FROM_NAME= PAUSE_MS=300000)"
    atspi --window "Incoming call" --timeout 15 wait label carol || fail "no incoming-call window for carol"
    wait_for 5 shown "Incoming call" || fail "carol's window is not on the screen"
    carol_popup=$(window "Incoming call")
    for presses in 1 2 3 4 1; do
        xdotool keydown alt
        for _ in $(seq "$presses"); do
            xdotool key Tab
            sleep 0.2
        done
        xdotool keyup alt
        sleep 0.5
    done
    activate "$settings"
    caller dave "$(scenario "$here/scenarios/uac_ring_then_cancel.xml" FROM_USER=dave FROM_NAME= PAUSE_MS=300000)"
    atspi --window "Incoming call" --timeout 15 wait label dave || fail "no incoming-call window for dave"
    two_ringing() { [ "$(windows "Incoming call" | wc -l)" = 2 ]; }
    wait_for 5 two_ringing || fail "not two incoming-call windows on the screen"
    dave_popup=$(windows "Incoming call" | grep -vx "$carol_popup")
    wait_for 5 active "$dave_popup" || fail "dave's window does not have the keyboard"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/$desktop-two-ringing.png"
    xdotool key Escape
    wait_for 10 sh -c "! xwininfo -id $dave_popup | grep -q IsViewable" || fail "Escape did not close dave's window"
    wait_for 5 active "$carol_popup" || fail "carol's window does not have the keyboard once dave's closed"
    [ -z "${SHOTS:-}" ] || import -window root "$SHOTS/$desktop-one-ringing.png"
    atspi --window Settings press "push button" Cancel || fail "no Cancel in Settings"
    atspi --window bob press "push button" "End Call" || fail "no End Call for bob"
    sipp_succeeds bob
    # (Once the windows have shown the call's end, which raises them.)
    atspi --window bob --timeout 15 wait "push button" Call || fail "Call does not come back after the call"
    # The account dialog that closes once its question is answered Yes (the
    # account removed) hands the keyboard back as well. (Its link is
    # clicked with the pointer: the question is modal, and no call into the
    # program may wait for its end.)
    activate "$main"
    wait_for 5 control_focused "~^Parlevox" || fail "no control of the main window has the keyboard"
    xdotool key ctrl+m
    wait_for 10 shown Account || fail "Ctrl+M did not open the account dialog"
    account=$(window Account)
    read -r x y < <(atspi --window Account center "push button" "Remove Account") || fail "no Remove Account link"
    xdotool mousemove "$x" "$y" click 1
    atspi --timeout 15 press "push button" Yes || fail "Remove Account did not ask"
    wait_for 10 sh -c "! xwininfo -id $account | grep -q IsViewable" || fail "Yes did not close the account dialog"
    wait_for 5 active "$main" || fail "the main window is not active once the account dialog closed"
    wait_for 5 control_focused "~^Parlevox" || fail "no control of the main window has the keyboard after Yes"
    xdotool key ctrl+p
    wait_for 10 shown Settings || fail "Ctrl+P does not open Settings after the account was removed"
    ;;
unanswered_box)
    # The running instance stops answering (stopped here) while Always on
    # Top keeps its main window up and the call window shows a call; a
    # second start with a number, whose start is slow (the new process is
    # held for 12 s before it runs), says within 30 s of the user's start
    # that the number was not dialled, in a box above every window of the
    # program that has the keyboard: Return closes it and the start ends
    # with a failure.
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$phone_port" Account.username=alice alwaysOnTop=1
    start_phone
    main=$(window "Parlevox( - .*)?")
    wait_for 10 sh -c "xprop -id $main _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" ||
        fail "Always on Top did not put the main window on top"
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold || fail "the call to bob did not connect"
    calls=$(window bob)
    # The program's windows that the window manager stacks.
    own_windows=$(for w in $(windows '.*'); do stacking | grep -qix "$(printf '0x%x' "$w")" && echo "$w"; done)
    grep -qx "$main" <<<"$own_windows" && grep -qx "$calls" <<<"$own_windows" ||
        fail "not both the main window and the call window are stacked"
    kill -STOP "$phone_pid"
    begun=$(date +%s%N)
    (cd "$work/phone" && kill -STOP "$BASHPID" && exec ./parlevox 5551234) \
        </dev/null >"$work/unanswered.out" 2>"$work/unanswered.err" &
    unanswered=$!
    peer_pids+=("$unanswered")
    held() { grep -q '^State:.*stopped' "/proc/$1/status" 2>/dev/null; }
    wait_for 5 held "$unanswered" || fail "the second start was not held"
    sleep 12
    kill -CONT "$unanswered"
    since_begun_ms() { echo $((($(date +%s%N) - begun) / 1000000)); }
    box() {
        local w
        for w in $(xdotool search --onlyvisible --pid "$unanswered" 2>/dev/null); do
            xprop -id "$w" WM_NAME 2>/dev/null | grep -q '= "Parlevox"$' && { echo "$w"; return 0; }
        done
        return 1
    }
    # (Bounded by the clock: each look takes a while on a busy machine.)
    until box >/dev/null; do
        ended "$unanswered" && fail "the second start ended without a box: $(cat "$work/unanswered.err")"
        [ "$(since_begun_ms)" -lt 40000 ] || fail "no box within 40 s of the start"
        sleep 0.1
    done
    shown_ms=$(since_begun_ms)
    shown_box=$(box)
    echo "the box showed $shown_ms ms after the start" >&2
    [ "$shown_ms" -lt 30000 ] || fail "the box showed $shown_ms ms after the start, not within 30 s"
    above_all() {
        local w
        for w in $own_windows; do stacked_above "$shown_box" "$w" || return 1; done
    }
    wait_for 5 above_all || fail "the box is not above every window of the program"
    wait_for 5 active "$shown_box" || fail "the box does not have the keyboard"
    import -window root "$work/unanswered-$desktop.png" 2>/dev/null || true
    [ -z "${SHOTS:-}" ] || cp "$work/unanswered-$desktop.png" "$SHOTS/"
    xdotool key Return
    wait_for 10 ended "$unanswered" || fail "Return did not close the box and end the start"
    status=0
    wait "$unanswered" || status=$?
    [ "$status" != 0 ] || fail "the start ended with status 0"
    grep -qx "parlevox: the running instance does not answer; the number was not dialled" \
        "$work/unanswered.err" || fail "the start did not say that the number was not dialled"
    # Going again, the phone ends its call as it ends (or, having heard
    # nothing from bob for so long, by itself).
    kill -CONT "$phone_pid"
    quit_phone
    sipp_succeeds bob
    ;;
screenshots)
    # Not a test: the changed windows as a user sees them (SHOTS=folder).
    start_phone
    import -window root "$SHOTS/$desktop-main.png"
    callee bob "$(answering)"
    dial "sip:bob@127.0.0.1:$sipp_port"
    open_call_window bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold
    for who in carol dave; do
        caller "$who" "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=$who FROM_NAME=)"
        atspi --window "Incoming call" --timeout 15 wait label "$who"
    done
    sleep 1
    import -window root "$SHOTS/$desktop-ringing.png"
    atspi --window "Incoming call" --holding carol press "push button" Answer
    atspi --window carol --timeout 15 wait "toggle button" Hold
    sleep 1
    import -window root "$SHOTS/$desktop-answered.png"
    atspi --window carol press "push button" Actions
    atspi press "~^menu" "Call Transfer"
    atspi wait '*' "Call Transfer"
    sleep 1
    import -window root "$SHOTS/$desktop-transfer.png"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name ($desktop)"
