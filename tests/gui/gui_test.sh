#!/usr/bin/env bash
# Runs one GUI case against the real program, as a user and a screen reader
# see it: its controls through the accessibility tree, its windows through the
# X server.
# Usage: gui_test.sh CASE PROGRAM SEND_CLOSE OUTPUT_DIR REFUSE_THREADS_LIBRARY
# Each case runs in a desktop session of its own (X server, session bus,
# accessibility bus), so that cases running side by side never see, cover or
# click each other's windows (whether DISPLAY is set or not).
set -euo pipefail
trap 'echo "FAIL: $BASH_SOURCE line $LINENO: $BASH_COMMAND" >&2' ERR
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/gui_session.sh"
case_name=$1
program=$2
send_close=$3
output_dir=$4
refuse_threads=$5

# A tray for the hand-over's case, to bring the window back from: without
# one the close button minimises instead of hiding.
# The unanswered start's message box is looked at as a desktop shows it,
# under a window manager that gives it its title bar.
desktop=bare
[ "$case_name" != hand_over ] || desktop=bare+tray
[ "$case_name" != unanswered_hand_over ] || desktop=openbox
gui_test "$case_name" "$desktop"

fail() {
    echo "FAIL: $*" >&2
    atspi --timeout 2 dump >&2 2>/dev/null || true
    show_logs 30 "$work/first.log" "$work/xvfb.log"
    exit 1
}

# The program alone in an empty folder runs portable, with its settings beside it.
# Private home and runtime folders, no sound device: the stack runs on its null device.
mkdir -p "$work/bin"
cp "$program" "$work/bin/parlevox"
ini="$work/bin/parlevox.ini"
socket="$work/run/VENDROLA-088FA840-B10D-11D3-BC36-006067709674.sock"

value() { sed -n "/^$1=/{s///p;q}" "$2"; }
alive() { kill -0 "$1" 2>/dev/null; }

# start_first [ARGUMENT...]: a first start, done once its stack runs (its log
# says so) and, unless it starts hidden, its main window shows.
start_first() {
    first_from=0
    [ ! -f "$work/first.log" ] || first_from=$(wc -l <"$work/first.log")
    (cd "$work" && exec "$work/bin/parlevox" "$@" >>"$work/first.log" 2>&1) &
    first=$!
    phone_pid=$first
    wait_while_alive "$first" 30 started || true
    if ! alive "$first"; then
        local status=0
        wait "$first" || status=$?
        fail "the program ended (status $status) before its window opened"
    fi
    case "${1:-}" in
    /minimized | /hidden) started && return 0 ;;
    esac
    # (Off the accessibility bus with NO_AT_BRIDGE set.)
    if ! started || { [ -z "${NO_AT_BRIDGE:-}" ] && ! atspi --timeout 20 wait frame Parlevox; } ||
        ! wait_for 10 main_window_shown; then
        # Where the program waits, for the failure report.
        print_threads "$first"
        fail "the main window did not open"
    fi
}
# started: the last first start's stack runs.
started() { grep -q 'SIP UDP transport started' <(tail -n +"$((first_from + 1))" "$work/first.log"); }
main_window_shown() { [ -n "$(main_window_id)" ]; }
# A second start; its exit status is the result.
second() { (cd "$work" && timeout 40 "$work/bin/parlevox" "$@" >>"$work/second.log" 2>&1); }
# The main window (its title is the product's name; a first start also
# opens the account dialog, which has a title of its own).
main_window_id() { first_window '= "Parlevox' viewable --class Parlevox; }

# geometry WINDOW: where the window is on the screen, "X,Y,WIDTH,HEIGHT".
geometry() {
    xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p;
        s/^ *Width: *//p; s/^ *Height: *//p' | paste -sd,
}
placed() { [ "$(geometry "$1")" = "$2" ]; }
# click_tab NAME: a click in the middle of the tab, where the screen reader
# says it is.
click_tab() {
    local point
    point=$(atspi center "toggle button" "$1") || fail "no tab $1"
    # shellcheck disable=SC2086 # X and Y
    xdotool mousemove $point click 1
}
tabs='~^(Dialpad|Calls|Menu)$'
pages='~^(Dialpad|Calls)$'
# page_selected NAME: its tab is the one pressed, and its page the one that
# shows.
page_selected() {
    atspi --state checked wait "toggle button" "$1" >/dev/null &&
        atspi wait panel "$1" >/dev/null &&
        [ "$(atspi --state checked count "toggle button" "$tabs")" = 1 ] &&
        [ "$(atspi count panel "$pages")" = 1 ]
}
viewable() { grep -q 'IsViewable' <(xwininfo -id "$1" 2>/dev/null); }
# enabled ROLE NAME: "yes" when a screen reader finds it enabled, "no" when
# it is greyed.
enabled() {
    local states
    states=$(atspi states "$1" "$2") || fail "no $1 '$2'"
    if grep -qx enabled <<<"$states"; then echo yes; else echo no; fi
}
# first_window TITLE_REGEX CHECK SEARCH...: the first window that xdotool's
# search finds whose WM_NAME line matches TITLE_REGEX and for which CHECK
# (a command given the window) succeeds; nothing when there is none. The
# search runs to its end before any window is looked at: no pipe is closed
# early under pipefail.
first_window() {
    local title=$1 check=$2 w
    shift 2
    for w in $(xdotool search "$@" 2>/dev/null); do
        "$check" "$w" && grep -q -- "$title" <(xprop -id "$w" WM_NAME 2>/dev/null) && { echo "$w"; return 0; }
    done
    return 0
}

case "$case_name" in
main_window)
    start_first
    # The window, titled with the product's name and shown, with its tabs in
    # order and the Dialpad tab's page.
    atspi --state showing --state visible wait frame Parlevox || fail "title, or window not shown"
    [ "$(atspi siblings "toggle button" Dialpad | paste -sd'|')" = "Dialpad|Calls|Menu" ] ||
        fail "tabs: $(atspi siblings "toggle button" Dialpad | paste -sd'|')"
    page_selected Dialpad || fail "the Dialpad tab and page are not the selected ones"
    # The dial pad offers "Visit Website" exactly when the menu does (both
    # follow whether the build names a web site); without one its logo is a
    # plain picture.
    website_buttons=$(atspi count "push button" "Visit Website")
    # Nothing draws with OpenGL: the toolkit's OpenGL driver (Mesa's libGL,
    # its rasteriser and LLVM) stays out of the process.
    gl=$(grep -oE '[^/]*(libGLX?|libEGL|_dri|libgallium|libLLVM)[^/]*\.so[.0-9]*$' "/proc/$first/maps" | sort -u) || true
    [ -z "$gl" ] || fail "the program loaded the OpenGL driver: $gl"
    # The status bar: one, along the window's bottom edge, with a text and
    # the icon's words that a screen reader reads.
    [ "$(atspi count "status bar" "*")" = 1 ] || fail "not one status bar"
    [ -n "$(atspi text "status bar" "*")" ] || fail "the status bar reads no text"
    [ -n "$(atspi description "status bar" "*")" ] || fail "the status bar's icon has no words"
    read -r fx fy fw fh < <(atspi extents frame Parlevox)
    read -r sx sy sw sh < <(atspi extents "status bar" "*")
    [ "$sx" = "$fx" ] && [ "$sw" = "$fw" ] && [ $((sy + sh)) = $((fy + fh)) ] ||
        fail "status bar not along the bottom: $sx,$sy ${sw}x$sh in $fx,$fy ${fw}x$fh"
    # No saved place: the bottom-right corner of the screen (no panel under Xvfb).
    win=$(main_window_id)
    [ -n "$win" ] || fail "no visible window of class Parlevox"
    IFS=, read -r x y w h < <(geometry "$win")
    read -r scrw scrh < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
    [ $((x + w)) = "$scrw" ] && [ $((y + h)) = "$scrh" ] || fail "not at the bottom-right corner: $x,$y ${w}x$h"
    [ "$fx,$fy,$fw,$fh" = "$x,$y,$w,$h" ] || fail "the screen reader places the window at $fx,$fy ${fw}x$fh"
    grep -q '"Parlevox"' <(xprop -id "$win" WM_NAME) || fail "X window title"
    [ "$(value accountId "$ini")" = 1 ] || fail "accountId not saved as 1 after the first start"
    import -window root "$output_dir/main_window.png" || true
    # The start printed no report of the toolkit.
    ! toolkit_reports "$work/first.log" || fail "the start printed the toolkit's reports"

    # The Calls tab shows its page; the Menu tab opens the menu and keeps Calls.
    click_tab Calls
    page_selected Calls || fail "the Calls tab did not show its page"
    second || fail "second start"   # brings the window forward
    page_selected Calls || fail "a second start changed the page"
    click_tab Menu
    atspi wait "menu item" Exit >/dev/null || fail "the Menu tab did not open the menu"
    case "$(enabled "menu item" "Visit Website"),$website_buttons" in
    yes,1 | no,0) ;;
    *) fail "Visit Website: menu item enabled $(enabled "menu item" "Visit Website"), $website_buttons dial pad buttons" ;;
    esac
    xdotool key Escape
    atspi gone "menu item" Exit || fail "Escape did not close the menu"
    page_selected Calls || fail "the Menu tab did not go back to Calls"
    wait_for 15 grep -q '^activeTab=1' "$ini" || fail "the selected tab was not saved"
    ;;

geometry_saved)
    start_first
    win=$(main_window_id)
    xdotool windowmove "$win" 120 80
    xdotool windowsize "$win" 420 600
    sleep 1
    # (The start's own placement may have been saved by now; the move not.)
    [ "$(value mainX "$ini")" != 120 ] || fail "saved before the 5 s had passed"
    wait_for 15 grep -q '^mainX=120' "$ini" || fail "position not saved: $(grep '^main' "$ini" | tr '\n' ' ')"
    [ "$(value mainY "$ini")" = 80 ] && [ "$(value mainW "$ini")" = 420 ] && [ "$(value mainH "$ini")" = 600 ] ||
        fail "geometry saved as $(grep '^main' "$ini" | tr '\n' ' ')"
    # Killed, its lock and socket stay behind: the next start still runs as the first.
    kill -9 "$first"; wait "$first" 2>/dev/null || true
    [ -S "$socket" ] || fail "expected the killed instance's socket to stay"
    sed -i 's/^activeTab=.*/activeTab=7/' "$ini"   # names no tab
    start_first
    win=$(main_window_id)
    [ "$(geometry "$win")" = "120,80,420,600" ] || fail "restored as $(geometry "$win")"
    [ "$(atspi extents frame Parlevox)" = "120 80 420 600" ] ||
        fail "the screen reader places the window at $(atspi extents frame Parlevox)"
    page_selected Dialpad || fail "a stored tab that names no tab did not show the Dialpad page"
    # Leaving saves at once, also a place that the timer has not saved yet.
    xdotool windowmove "$win" 200 90
    # Once the X server has moved it, the move's event waits for the program
    # ahead of the second start's request, which the program handles after
    # the window system's events.
    wait_for 10 placed "$win" 200,90,420,600 || fail "the window was not moved: $(geometry "$win")"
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
        [ -z "$(main_window_id)" ] || fail "$switch mapped a window"
        # (The account dialog may ask for the account's user name meanwhile.)
        [ "$(atspi count frame "~^Parlevox")" = 0 ] || fail "$switch showed the window"
        second /exit || fail "/exit failed"
        wait_for 10 ended "$first" || fail "the $switch instance did not end"
    done
    ;;

hand_over)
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
    # A click on the tray icon hides the window; another brings it back.
    tray_icon() { first_window '= "parlevox"$' true --onlyvisible --classname parlevox; }
    tray_shown() { [ -n "$(tray_icon)" ]; }
    wait_for 10 tray_shown || fail "no tray icon in the tray"
    icon=$(tray_icon)
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    wait_for 5 sh -c "! xwininfo -id $win | grep -q IsViewable" || fail "a click on the tray icon did not hide the window"
    xdotool click 1
    wait_for 5 viewable "$win" || fail "a click on the tray icon did not bring the window back"
    # Ctrl+X is Exit: the program ends and saves.
    rm -f "$ini"
    read -r cx cy < <(atspi center "toggle button" Dialpad)
    xdotool mousemove "$cx" $((cy + 100)) click 1
    sleep 0.3
    xdotool key ctrl+x
    wait_for 10 ended "$first" || fail "Ctrl+X did not end the program"
    [ -f "$ini" ] || fail "nothing saved at exit"
    ;;

unanswered_hand_over)
    # A running instance that does not answer (stopped here; a window kept
    # busy for long does the same): a second start with a number gives up
    # and, within 30 s of its start, says that the number was not dialled,
    # on standard error and in a message box titled with the product's name
    # that a screen reader reads. Once OK closes the box, the start ends with
    # a failure, without running as a second instance beside it. A start
    # made at the same time with "silent" on (a copy of the program with
    # settings of its own) says it on standard error alone and ends by
    # itself. Once going again, the first instance still serves "/exit".
    # The stopped instance stays off the accessibility bus (where it could
    # not answer a screen reader), so that what is found there is the box's.
    NO_AT_BRIDGE=1 start_first
    visible_main_windows() { { xdotool search --onlyvisible --class Parlevox 2>/dev/null || true; } | wc -l; }
    windows_before=$(visible_main_windows)
    mkdir -p "$work/silent/bin"
    cp "$work/bin/parlevox" "$work/silent/bin/parlevox"
    printf '[Settings]\nsilent=1\n' >"$work/silent/bin/parlevox.ini"
    kill -STOP "$first"
    begun=$(date +%s%N)
    (cd "$work" && exec "$work/bin/parlevox" 5551234 >"$work/unanswered.out" 2>"$work/unanswered.err") &
    unanswered=$!
    peer_pids+=("$unanswered")
    (cd "$work/silent" && exec "$work/silent/bin/parlevox" 5551234 >"$work/silent.out" 2>"$work/silent.err") &
    silent=$!
    peer_pids+=("$silent")
    since_begun_ms() { echo $((($(date +%s%N) - begun) / 1000000)); }
    # The box: the start's one window on the screen, titled with the
    # product's name; a screen reader reads it as an alert with its text.
    box_shown() { [ -n "$(first_window '= "Parlevox"$' viewable --onlyvisible --pid "$unanswered")" ]; }
    told="The running instance does not answer; the number was not dialled."
    # (Bounded by the clock: each look takes a while on a busy machine.)
    until box_shown; do
        [ "$(since_begun_ms)" -lt 35000 ] || fail "no message box within 35 s of the start"
        sleep 0.1
    done
    shown_ms=$(since_begun_ms)
    atspi wait alert '*' >/dev/null || fail "a screen reader does not find the box"
    [ "$(xdotool search --onlyvisible --pid "$unanswered" 2>/dev/null | wc -l)" = 1 ] ||
        fail "the start shows more than its box"
    [ -z "$(xdotool search --onlyvisible --pid "$silent" 2>/dev/null)" ] || fail "the silent start shows a window"
    import -window root "$output_dir/unanswered_hand_over.png" || true
    atspi wait label "$told" >/dev/null || fail "the box does not say that the number was not dialled"
    alive "$unanswered" || fail "the start ended before its box was closed"
    atspi press "push button" OK || fail "the box has no OK to press"
    wait_for 10 ended "$unanswered" || fail "the start did not end when its box was closed"
    status=0
    wait "$unanswered" || status=$?
    wait_for 10 ended "$silent" || fail "the silent start did not end by itself"
    silent_status=0
    wait "$silent" || silent_status=$?
    # (The X server may not yet have closed the windows of a start that
    # has just ended.)
    windows_now() { windows_after=$(visible_main_windows); [ "$windows_after" = "$windows_before" ]; }
    wait_for 10 windows_now || xdotool search --onlyvisible --class Parlevox getwindowname %@ >&2 || true
    kill -CONT "$first"
    echo "the box showed $shown_ms ms after the start, which ended with status $status" \
        "(the silent one with $silent_status)" >&2
    show_logs 20 "$work/unanswered.err" "$work/silent.err"
    [ "$shown_ms" -lt 30000 ] || fail "the box showed $shown_ms ms after the start"
    [ "$status" != 0 ] && [ "$silent_status" != 0 ] ||
        fail "the starts ended with status $status and (the silent one) $silent_status"
    for err in unanswered silent; do
        grep -qx "parlevox: the running instance does not answer; the number was not dialled" "$work/$err.err" ||
            fail "the $err start did not say that the number was not dialled"
    done
    [ "$windows_after" = "$windows_before" ] ||
        fail "$windows_before visible windows of the program before the starts, $windows_after after them"
    alive "$first" || fail "the first instance ended"
    second /exit || fail "/exit failed once the first instance went on"
    wait_for 10 ended "$first" || fail "the first instance did not end"
    wait "$first" || fail "the first instance ended with a failure"
    ;;

stack_fails)
    # When the stack cannot start, the start asks Retry or Cancel (the window
    # itself still opens): Retry asks again, Cancel ends. The stack is kept
    # from starting by refusing the threads its own code asks for.
    question() { first_window '= "parlevox"$' viewable --name '^parlevox$'; }
    asking() { [ -n "$(question)" ]; }
    (cd "$work" && LD_PRELOAD="$refuse_threads" exec "$work/bin/parlevox" 5551234 >>"$work/first.log" 2>&1) &
    first=$!
    phone_pid=$first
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
    ! grep -q "transport started" "$work/first.log" || fail "a transport was opened"
    ;;

hang_report)
    # A program that stops answering (here stopped with SIGSTOP) and does not
    # end when asked: the tests' helpers show where each of its threads is
    # before they kill it.
    start_first
    kill -STOP "$first"
    stop_pid "$first" 2>"$work/hang.txt"
    ended "$first" || fail "the stopped program was not killed"
    show_logs 400 "$work/hang.txt"
    grep -q "^process $first did not end within 5 s of SIGTERM$" "$work/hang.txt" || fail "the hang is not reported"
    if [ "$(id -u)" = 0 ] || [ "$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)" = 0 ]; then
        grep -q "^--- threads of process $first (parlevox)$" "$work/hang.txt" || fail "no heading for the threads"
        [ "$(grep -Ec '^Thread [0-9]+ ' "$work/hang.txt")" -ge 2 ] || fail "not every thread is shown"
        grep -Eq '^#[0-9]+ .* in (main|wxEntry) ?\(' "$work/hang.txt" || fail "the GUI thread's frames are not shown"
    else
        grep -q "^--- threads of process $first (parlevox): not shown, the system refused" "$work/hang.txt" ||
            fail "the refused ptrace is not said"
    fi
    # Where a debugger may not attach (here a user without the right to
    # trace another user's process), that is said, and the caller goes on.
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || fail "setpriv is missing"
        sleep 60 &
        sleeper=$!
        peer_pids+=("$sleeper")
        wait_for 5 grep -qx sleep "/proc/$sleeper/comm" || fail "sleep did not start"
        kill -STOP "$sleeper"
        # shellcheck disable=SC2016 # expanded by the inner shell
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/ bash -c \
            "$(declare -f print_threads); threads_printed=' '; print_threads $sleeper; echo went on" \
            >"$work/refused.txt" 2>&1 </dev/null
        show_logs 20 "$work/refused.txt"
        grep -q "^--- threads of process $sleeper (sleep): not shown, the system refused to let gdb attach" \
            "$work/refused.txt" || fail "the refused ptrace is not said"
        grep -qx "went on" "$work/refused.txt" || fail "the caller did not go on after the refusal"
        kill -9 "$sleeper"
    fi
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
