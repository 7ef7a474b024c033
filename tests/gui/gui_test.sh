#!/usr/bin/env bash
# Runs one GUI case against the real program.
# Usage: gui_test.sh CASE PROGRAM SEND_CLOSE OUTPUT_DIR REFUSE_THREADS_LIBRARY
# Each case starts its own Xvfb, so that cases running side by side never see,
# cover or click each other's windows (whether DISPLAY is set or not).
set -euo pipefail
trap 'echo "FAIL: $BASH_SOURCE line $LINENO: $BASH_COMMAND" >&2' ERR
# shellcheck source-path=SCRIPTDIR source=../support/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/common.sh"
case_name=$1
program=$2
send_close=$3
output_dir=$4
refuse_threads=$5

work=$(mktemp -d /tmp/parlevox-gui.XXXXXX)
pids=()
xvfb_pid=
cleanup() {
    for p in "${pids[@]}"; do stop_pid "$p" KILL; done
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; show_logs 30 "$work/first.log" "$work/xvfb.log"; exit 1; }

start_xvfb "$work" || fail "Xvfb did not start"
export DISPLAY=$xvfb_display

# The program alone in an empty folder runs portable, with its settings beside it.
# Private home and runtime folders, no sound device: the stack runs on its null device.
private_session "$work"
mkdir -p "$work/bin"
cp "$program" "$work/bin/parlevox"
ini="$work/bin/parlevox.ini"
report="$work/report.txt"
export PARLEVOX_WIDGET_REPORT="$report"
socket="$work/run/VENDROLA-088FA840-B10D-11D3-BC36-006067709674.sock"

value() { sed -n "s/^$1=//p" "$2" | head -n1; }
alive() { kill -0 "$1" 2>/dev/null; }

start_first() {
    rm -f "$report"
    (cd "$work" && exec "$work/bin/parlevox" "$@" >>"$work/first.log" 2>&1) &
    first=$!
    pids+=("$first")
    wait_for 30 report_or_ended || true
    if ! alive "$first"; then
        local status=0
        wait "$first" || status=$?
        fail "the program ended (status $status) before its window opened"
    fi
    if [ ! -s "$report" ]; then
        # Where the program waits, for the failure report.
        command -v gdb >/dev/null && timeout 60 gdb -p "$first" -batch -ex "thread apply all bt 25" \
            >"$work/threads.txt" 2>&1
        show_logs 400 "$work/threads.txt"
        fail "the main window did not open"
    fi
}
report_or_ended() { [ -s "$report" ] || ! alive "$first"; }
# A second start; its exit status is the result.
second() { (cd "$work" && timeout 40 "$work/bin/parlevox" "$@" >>"$work/second.log" 2>&1); }
# The main window (its title is the product's name; a first start also
# opens the account dialog, which has a title of its own).
main_window_id() { xdotool search --class Parlevox | while read -r w; do
    xwininfo -id "$w" | grep -q 'IsViewable' && xprop -id "$w" WM_NAME | grep -q '= "Parlevox' &&
        echo "$w"; true; done | head -n1; }

# tab_center INDEX: the screen point in the middle of a tab, from the report.
tab_center() {
    value tabScreenRects "$report" | tr '|' '\n' | sed -n "$(($1 + 1))p" |
        { IFS=, read -r x y w h; echo "$((x + w / 2)) $((y + h / 2))"; }
}
viewable() { xwininfo -id "$1" | grep -q 'IsViewable'; }

case "$case_name" in
main_window)
    start_first
    [ "$(value title "$report")" = Parlevox ] || fail "title"
    [ "$(value shown "$report")" = 1 ] || fail "window not shown"
    [ "$(value tabs "$report")" = "Dialpad|Calls|Menu" ] || fail "tabs: $(value tabs "$report")"
    [ "$(value selected "$report")" = 0 ] || fail "the Dialpad tab is not selected"
    [ "$(value dialpadShown "$report")" = 1 ] && [ "$(value callsShown "$report")" = 0 ] || fail "pages"
    [ "$(value statusFields "$report")" = 1 ] || fail "status bar panes"
    IFS=, read -r cw ch < <(value client "$report")
    IFS=, read -r sx sy sw sh < <(value statusBar "$report")
    [ "$sx" = 0 ] && [ "$sw" = "$cw" ] && [ $((sy + sh)) = "$ch" ] || fail "status bar not along the bottom"
    # No saved place: the bottom-right corner of the screen (no panel under Xvfb).
    IFS=, read -r x y w h < <(value geometry "$report")
    read -r scrw scrh < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
    [ $((x + w)) = "$scrw" ] && [ $((y + h)) = "$scrh" ] || fail "not at the bottom-right corner: $x,$y ${w}x$h"
    win=$(main_window_id)
    [ -n "$win" ] || fail "no visible window of class Parlevox"
    xprop -id "$win" WM_NAME | grep -q '"Parlevox"' || fail "X window title"
    [ "$(value accountId "$ini")" = 1 ] || fail "accountId not saved as 1 after the first start"
    import -window root "$output_dir/main_window.png" || true

    # The Calls tab shows its page; the Menu tab opens the menu and keeps Calls.
    xdotool mousemove $(tab_center 1) click 1
    sleep 0.3
    second || fail "second start"   # brings the window forward and refreshes the report
    [ "$(value selected "$report")" = 1 ] && [ "$(value callsShown "$report")" = 1 ] &&
        [ "$(value dialpadShown "$report")" = 0 ] || fail "the Calls tab did not show its page"
    xdotool mousemove $(tab_center 2) click 1
    sleep 0.5
    xdotool key Escape
    sleep 0.3
    second || fail "second start"
    [ "$(value selected "$report")" = 1 ] && [ "$(value callsShown "$report")" = 1 ] ||
        fail "the Menu tab did not go back to Calls"
    wait_for 15 grep -q '^activeTab=1' "$ini" || fail "the selected tab was not saved"
    ;;

geometry_saved)
    start_first
    win=$(main_window_id)
    xdotool windowmove "$win" 120 80
    xdotool windowsize "$win" 420 600
    sleep 1
    [ "$(value mainX "$ini")" = 0 ] || fail "saved before the 5 s had passed"
    wait_for 15 grep -q '^mainX=120' "$ini" || fail "position not saved: $(grep '^main' "$ini" | tr '\n' ' ')"
    [ "$(value mainY "$ini")" = 80 ] && [ "$(value mainW "$ini")" = 420 ] && [ "$(value mainH "$ini")" = 600 ] ||
        fail "geometry saved as $(grep '^main' "$ini" | tr '\n' ' ')"
    # Killed, its lock and socket stay behind: the next start still runs as the first.
    kill -9 "$first"; wait "$first" 2>/dev/null || true
    [ -S "$socket" ] || fail "expected the killed instance's socket to stay"
    sed -i 's/^activeTab=.*/activeTab=7/' "$ini"   # names no tab
    start_first
    [ "$(value geometry "$report")" = "120,80,420,600" ] || fail "restored as $(value geometry "$report")"
    [ "$(value selected "$report")" = 0 ] && [ "$(value dialpadShown "$report")" = 1 ] ||
        fail "a stored tab that names no tab did not show the Dialpad page"
    win=$(main_window_id)
    xwininfo -id "$win" | grep -q 'Absolute upper-left X:  120' || fail "X window not at the saved place"
    # Leaving saves at once, also a place that the timer has not saved yet.
    xdotool windowmove "$win" 200 90
    sleep 0.5
    second /exit || fail "/exit failed"
    wait_for 10 ended "$first" || fail "the first instance did not end"
    [ "$(value mainX "$ini")" = 200 ] && [ "$(value mainY "$ini")" = 90 ] || fail "not saved at exit"
    ;;

exit_switch)
    # Without a running instance "/exit" ends at once, with no window.
    second /exit || fail "/exit alone failed"
    [ ! -e "$socket" ] || fail "/exit alone published a socket"
    start_first
    second /Exit || fail "second start failed"   # not the switch: handed over as text
    second "/exit " || fail "second start failed"
    alive "$first" || fail "a look-alike of /exit closed the program"
    second /exit || fail "/exit failed"
    # The hand-over waited until the running instance had handled it.
    wait_for 10 ended "$first" || fail "the first instance did not end"
    wait "$first" || fail "the first instance ended with a failure"
    [ ! -e "$socket" ] || fail "socket left behind"
    # With a settings file, "/minimized" and "/hidden" start without a visible window.
    for switch in /minimized /hidden; do
        start_first "$switch"
        [ "$(value shown "$report")" = 0 ] || fail "$switch showed the window"
        [ -z "$(main_window_id)" ] || fail "$switch mapped a window"
        second /exit || fail "/exit failed"
        wait_for 10 ended "$first" || fail "the $switch instance did not end"
    done
    ;;

hand_over)
    # A tray to bring the window back from: without one the close button
    # minimises instead of hiding.
    trayer --edge top --align right --widthtype pixel --width 40 --heighttype pixel --height 20 \
        >"$work/trayer.log" 2>&1 &
    pids+=("$!")
    wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; xdotool search --class trayer >/dev/null 2>&1"
    start_first
    second "sip:bob@example.org" || fail "hand-over failed"
    grep -q 'Command line from a second start: sip:bob@example.org$' "$work/first.log" ||
        fail "the running instance did not receive the text"
    second "  /answer " || fail "hand-over failed"
    grep -q 'Command line from a second start: /answer$' "$work/first.log" || fail "not trimmed"
    second /minimized || fail "/minimized failed"
    second /hidden || fail "/hidden failed"
    alive "$first" || fail "the first instance ended"
    [ "$(grep -c 'Command line from a second start' "$work/first.log")" = 2 ] ||
        fail "/minimized or /hidden was handed over"
    # The caption's close button only hides; an empty second start shows it again.
    win=$(main_window_id)
    "$send_close" "$win" || fail "close request not sent"
    wait_for 5 sh -c "! xwininfo -id $win | grep -q IsViewable" || fail "the close button did not hide the window"
    alive "$first" || fail "the close button ended the program"
    second || fail "second start failed"
    wait_for 5 viewable "$win" || fail "a second start did not bring the window back"
    # Ctrl+X is Exit: the program ends and saves.
    rm -f "$ini"
    read -r cx cy < <(tab_center 0)
    xdotool mousemove "$cx" $((cy + 100)) click 1
    sleep 0.3
    xdotool key ctrl+x
    wait_for 10 ended "$first" || fail "Ctrl+X did not end the program"
    [ -f "$ini" ] || fail "nothing saved at exit"
    ;;

stack_fails)
    # When the stack cannot start, the start asks Retry or Cancel (the window
    # itself still opens): Retry asks again, Cancel ends. The stack is kept
    # from starting by refusing the threads its own code asks for.
    question() { xdotool search --name '^parlevox$' 2>/dev/null | while read -r w; do
        viewable "$w" && xprop -id "$w" WM_NAME | grep -q '= "parlevox"$' && echo "$w"; done | head -n1; }
    asking() { [ -n "$(question)" ]; }
    (cd "$work" && LD_PRELOAD="$refuse_threads" exec "$work/bin/parlevox" 5551234 >>"$work/first.log" 2>&1) &
    first=$!
    pids+=("$first")
    wait_for 30 asking || fail "no question when the stack did not start"
    q=$(question)
    eval "$(xdotool getwindowgeometry --shell "$q")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 5))
    xdotool key Return   # Retry, the default button
    wait_for 10 sh -c "! xwininfo -id $q 2>/dev/null | grep -q IsViewable" || fail "Retry did not close the question"
    wait_for 30 asking || fail "no question after Retry"
    q=$(question)
    eval "$(xdotool getwindowgeometry --shell "$q")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 5))
    xdotool key Escape   # Cancel
    wait_for 10 ended "$first" || fail "Cancel did not end the program"
    wait "$first" || fail "the program ended with a failure after Cancel"
    [ ! -e "$socket" ] || fail "socket left behind"
    [ ! -s "$report" ] || fail "the start went on after Cancel"
    ! grep -q "transport started" "$work/first.log" || fail "a transport was opened"
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
