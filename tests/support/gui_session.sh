#!/usr/bin/env bash
# A desktop session for GUI tests, to be sourced after common.sh: a private X
# server, private home and runtime folders, a private session bus with the
# accessibility bus on it, and the AT-SPI driver (atspi.py beside this file).
# Every wait is bounded.
#
#   start_gui_session DIR     sets DISPLAY and DBUS_SESSION_BUS_ADDRESS
#   atspi COMMAND ...         runs atspi.py (see its help) against the program
#   start_notification_daemon DIR
#                             a fake desktop notification service on the
#                             session bus; every Notify call is logged in
#                             DIR/notifications.log
#   start_window_manager DIR  a window manager (openbox) on the session's
#                             X server, as a desktop has one
#   stop_gui_session          ends what start_gui_session (and the
#                             notification daemon and window manager)
#                             started
#   toolkit_reports FILE      prints the lines of a program's output in FILE
#                             that report a fault of its toolkit (a failed
#                             check of the window library, a warning or
#                             critical report of GTK, GLib and the
#                             libraries beside them); fails when there are none
#   start_gui_test PREFIX     a work folder for one test case in $work, and
#                             on exit: the phone ($phone_pid; after a
#                             failure its threads shown first, see
#                             stop_program) and the peers ($peer_pids)
#                             stopped, the session ended and the folder
#                             removed (kept when KEEP_WORK is set)

gui_support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

atspi() { /usr/bin/python3 "$gui_support_dir/atspi.py" "$@"; }

# gui_tools_present: the session's tools are installed; in CI a missing one
# is a failure, elsewhere the caller may skip.
gui_tools_present() {
    local t missing=()
    for t in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher; do
        command -v "$t" >/dev/null 2>&1 || missing+=("$t")
    done
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "gui session: missing ${missing[*]}" >&2
        return 1
    fi
}

start_gui_session() {
    local dir=$1
    gui_session_pids=()
    private_session "$dir"
    start_xvfb "$dir" || { echo "FAIL: the X server did not start" >&2; show_logs 20 "$dir/xvfb.log"; return 1; }
    gui_session_pids+=("$xvfb_pid")
    export DISPLAY=$xvfb_display
    # A session bus of our own: the program, the accessibility bus and the
    # test all talk on it, and nothing reaches the machine's own.
    : >"$dir/bus.address"
    : >"$dir/bus.pid"
    dbus-daemon --session --fork --nosyslog --print-address=3 --print-pid=4 \
        3>"$dir/bus.address" 4>"$dir/bus.pid" 2>>"$dir/dbus.log" </dev/null
    wait_for 5 test -s "$dir/bus.pid" || { echo "FAIL: no session bus" >&2; return 1; }
    gui_session_pids+=("$(head -n 1 "$dir/bus.pid")")
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    unset NO_AT_BRIDGE
    /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >>"$dir/atspi.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_for 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
        { echo "FAIL: the accessibility bus did not start" >&2; show_logs 20 "$dir/atspi.log"; return 1; }
}

start_notification_daemon() {
    local dir=$1
    /usr/bin/python3 -m dbusmock --template notification_daemon -l "$dir/notifications.log" \
        </dev/null >>"$dir/dbusmock.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_for 10 dbus-send --session --print-reply --dest=org.freedesktop.Notifications \
        /org/freedesktop/Notifications org.freedesktop.Notifications.GetServerInformation \
        >/dev/null 2>&1 ||
        { echo "FAIL: the notification daemon did not start" >&2; show_logs 20 "$dir/dbusmock.log"; return 1; }
}

start_window_manager() {
    local dir=$1
    command -v openbox >/dev/null 2>&1 || { echo "FAIL: openbox is missing" >&2; return 1; }
    # With the session's private configuration folder: openbox's defaults.
    openbox --sm-disable </dev/null >>"$dir/openbox.log" 2>&1 &
    gui_session_pids+=("$!")
    # Running once it names its check window on the root window.
    wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        { echo "FAIL: the window manager did not start" >&2; show_logs 20 "$dir/openbox.log"; return 1; }
}

# start_tray DIR: a tray (trayer) at the top right of the screen, for the
# program's icon to live in; its pid in $tray_pid, for the caller to stop.
tray_pid=
start_tray() {
    local dir=$1
    command -v trayer >/dev/null 2>&1 || { echo "FAIL: trayer is missing" >&2; return 1; }
    trayer --edge top --align right --widthtype pixel --width 40 --heighttype pixel --height 20 \
        >>"$dir/trayer.log" 2>&1 &
    tray_pid=$!
    wait_for 10 sh -c 'xdotool search --class trayer >/dev/null 2>&1' ||
        { echo "FAIL: the tray did not start" >&2; show_logs 20 "$dir/trayer.log"; return 1; }
}

stop_gui_session() {
    local i
    for ((i = ${#gui_session_pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${gui_session_pids[$i]}"
    done
    gui_session_pids=()
    return 0
}

toolkit_reports() {
    grep -E '\): check ".*" failed in |(WARNING|CRITICAL|ERROR) \*\*: ' "$1"
}

start_gui_test() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    phone_pid=
    peer_pids=()
    trap end_gui_test EXIT
}

end_gui_test() {
    stop_program "$phone_pid" "$?"
    local p
    for p in "${peer_pids[@]}"; do stop_pid "$p"; done
    stop_gui_session
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
