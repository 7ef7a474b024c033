#!/usr/bin/env bash
# The desktop session of a GUI test: a private X server with a desktop on it
# (a window manager, a tray, or none), private home and runtime folders, a
# private session bus with the accessibility bus on it, and the AT-SPI driver
# (atspi.py beside this file). Every wait is bounded. Sourcing this file also
# sources common.sh and sip_peers.sh beside it (unless already sourced).
#
# A GUI script sources it from its top level, without arguments (it keeps the
# script's arguments, to run the script again in the network namespace), and
# then makes one call with its case name and the desktop it wants:
#
#   source "$here/../support/gui_session.sh"
#   case_name=$1 ...
#   gui_test "$case_name" openbox+tray sipp kamailio
#
# gui_test NAME DESKTOP [TOOL...]
#   1. checks that the session's tools, the desktop's and the TOOLs (commands
#      on PATH) are installed: a missing one fails the test in CI (CI set),
#      elsewhere it is skipped (exit 77, the tests' SKIP_RETURN_CODE);
#   2. runs the script again, with its arguments, in a network namespace of
#      its own with only the loopback interface (enter_loopback_netns);
#   3. makes the work folder $work (/tmp/parlevox-NAME.XXXXXX) and the exit
#      trap end_gui_test (start_gui_test);
#   4. starts the session (start_gui_session) and the desktop on it
#      (start_gui_desktop).
#   A failure of its own is said as "FAIL: NAME: ...", with the session's
#   logs, and the script exits 1. Afterwards the script has:
#     work                     its folder; every log of the session and the
#                              desktop is a *.log file in it
#     DISPLAY, xvfb_display    the X server (1024x768, 24 bits); xvfb_pid
#     DBUS_SESSION_BUS_ADDRESS the session bus, with the accessibility bus
#     HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR
#                              private folders under $work (and no sound
#                              device: ALSA_CONFIG_PATH is an empty file)
#     desktop                  the DESKTOP it asked for
#     wm_name, wm_pid          the window manager as its check window names
#                              it (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME,
#                              e.g. "Openbox") and its pid; empty without one
#     tray_name, tray_pid      the tray that holds the program's icon (the
#                              owner of _NET_SYSTEM_TRAY_S0): "trayer",
#                              "xfce4-panel", or the window manager's own
#                              ("icewm", "fluxbox"), and the pid of its
#                              process (the window manager's for those);
#                              empty without one
#     gui_session_pids         every process the session and the desktop
#                              started, in order; stop_gui_session stops them
#                              last to first
#     wayland_display          on the Wayland desktops: the compositor's
#                              socket (in XDG_RUNTIME_DIR), also exported as
#                              WAYLAND_DISPLAY; xwayland_display its Xwayland
#                              (then DISPLAY too; XAUTHORITY where it needs
#                              one); without Xwayland DISPLAY is unset, and
#                              xvfb_display reaches the compositor's seat and
#                              its screen; wm_pid is the compositor's
#   and on exit (end_gui_test) the phone ($phone_pid, stop_program: after a
#   failure its threads are shown first), then the peers ($peer_pids), then
#   the desktop and the session are stopped, and $work is removed (kept when
#   KEEP_WORK is set).
#
# The desktops (DESKTOP), each on the session's X server:
#   bare          no window manager: windows have no frames, the keyboard
#                 goes where the pointer is
#   bare+tray     no window manager, a tray (trayer) at the top right
#   openbox       openbox with its defaults
#   openbox+tray  openbox and a tray (trayer) at the top right
#   xfwm4         xfwm4 (no compositor, no session manager) with xfce4-panel
#                 along the top: a task list and its notification area
#   icewm         icewm with its defaults: a taskbar along the bottom with
#                 its own tray
#   fluxbox       fluxbox with its defaults (no wallpaper): a toolbar along
#                 the bottom with its own tray
# and the Wayland desktops, each a compositor nested on the session's X server
# (xdotool on xvfb_display reaches its seat, import of xvfb_display's root
# takes its screen) or on none:
#   mutter           mutter 43 (Debian's default desktop) with Xwayland, as
#                    that desktop runs: a program with DISPLAY takes the X
#                    server; its window manager on Xwayland is mutter
#   weston+xwayland  weston with Xwayland (its window manager "Weston WM")
#   weston           weston without Xwayland: a Wayland session alone
#   weston-headless  weston's headless backend: no screen and no seat
# A window manager is ready once its check window names it; a tray once the
# tray selection has an owner. Each wait gives up after 30 s, or as soon as
# the process it waits for has ended.
#
# Adding a desktop: a case in gui_desktop_tools (the commands it needs; add
# their Debian packages to scripts/packages.txt) and one in
# start_gui_desktop that starts it with gui_window_manager, gui_tray_owned
# and the like, adds the pid of each process it starts to gui_session_pids
# (in the order in which they may be stopped last to first) and sets the
# variables above; then a line in the table of tests/gui/desktops_test.sh
# (what it must be) and its name in the list of gui.desktops in
# tests/gui/CMakeLists.txt prove it.
# A Wayland compositor goes the same way, with its own runtime folder (mode
# 700) and WAYLAND_DISPLAY exported for the program: nested on the session's
# X server (mutter --nested, weston's X11 backend, whose seat xdotool on
# xvfb_display reaches) or on none (weston's headless backend). Where it runs
# Xwayland, the program's X display is Xwayland's: DISPLAY is set to it, and
# xvfb_display stays the outer server, for screenshots of the whole screen;
# without Xwayland, DISPLAY is unset for the program. Stopped with SIGTERM, a
# compositor needs its time to end (a kill leaves Xwayland's lock files).
#
# Also:
#   atspi COMMAND ...         runs atspi.py (see its help) against the program
#   open_call_window CELL     the call window opened as a user opens it: the
#                             Message command of the menu (a right click) of
#                             the newest row of the main window's history
#                             whose first cell reads CELL (atspi's NAME);
#                             the dial pad is shown again after
#   open_call_window_by_key CELL
#                             the same from the keyboard of the session's
#                             seat (xvfb_display, also on a Wayland
#                             desktop): that row focused, its menu opened
#                             with the menu key
#   start_notification_daemon DIR
#                             a fake desktop notification service on the
#                             session bus; every Notify call is logged in
#                             DIR/notifications.log
#   start_tray DIR / stop_tray
#                             a tray (trayer) started or stopped during a
#                             test, on a desktop without one
#   x_clients.py (beside this file)
#                             which X client owns the tray selection or made
#                             a window, and a wait for a tray
#   toolkit_reports FILE      prints the lines of a program's output in FILE
#                             that report a fault of its toolkit (a failed
#                             check of the window library, a warning or
#                             critical report of GTK, GLib and the
#                             libraries beside them); fails when there are none
# and, for scripts that build their session by hand (the end-to-end tests):
#   gui_tools_present, start_gui_session DIR, start_window_manager DIR,
#   stop_gui_session, start_gui_test PREFIX.

gui_support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=common.sh
declare -F wait_for >/dev/null || source "$gui_support_dir/common.sh"
# shellcheck source-path=SCRIPTDIR source=sip_peers.sh
declare -F start_sipp >/dev/null || source "$gui_support_dir/sip_peers.sh"
# The arguments of the script that sourced this file from its top level.
gui_script_args=("$@")

atspi() { /usr/bin/python3 "$gui_support_dir/atspi.py" "$@"; }
open_call_window() {
    local main='~^Parlevox|@' x y
    atspi --window "$main" press "toggle button" Calls || return 1
    read -r x y < <(atspi --window "$main" center "table cell" "$1") || return 1
    xdotool mousemove "$x" "$y" click 1
    xdotool click 3
    atspi wait "menu item" Message >/dev/null || return 1
    atspi press "menu item" Message || return 1
    atspi gone "menu item" Message || return 1
    atspi --window "$main" press "toggle button" Dialpad
}
open_call_window_by_key() {
    local main='~^Parlevox|@'
    atspi --window "$main" press "toggle button" Calls || return 1
    atspi --window "$main" focus "table cell" "$1" || return 1
    DISPLAY=$xvfb_display xdotool key Menu
    atspi wait "menu item" Message >/dev/null || return 1
    atspi press "menu item" Message || return 1
    atspi gone "menu item" Message || return 1
    atspi --window "$main" press "toggle button" Dialpad
}
# Given an empty window id, xwininfo waits for a window to be clicked, for as
# long as the test may run: a test that found no window fails at once instead.
xwininfo() {
    local arg prev=
    for arg in "$@"; do
        if [ "$prev" = -id ] && [ -z "$arg" ]; then
            echo "xwininfo: no window given (none was found)" >&2
            return 1
        fi
        prev=$arg
    done
    command xwininfo "$@"
}

# gui_desktop_tools DESKTOP: the commands the desktop needs; fails for a
# desktop there is none of.
gui_desktop_tools() {
    case "$1" in
    bare) ;;
    bare+tray) echo trayer ;;
    openbox) echo openbox ;;
    openbox+tray) echo openbox trayer ;;
    xfwm4) echo xfwm4 xfce4-panel ;;
    icewm) echo icewm ;;
    fluxbox) echo fluxbox ;;
    mutter) echo mutter Xwayland ;;
    weston+xwayland) echo weston Xwayland ;;
    weston | weston-headless) echo weston ;;
    *) return 1 ;;
    esac
}

# gui_missing_tools [TOOL...]: prints what is missing of the session's tools
# and the TOOLs.
gui_missing_tools() {
    local t missing=()
    for t in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher "$@"; do
        command -v "$t" >/dev/null 2>&1 || missing+=("$t")
    done
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
    echo "${missing[*]}"
}

# gui_tools_present: the session's tools are installed; in CI a missing one
# is a failure, elsewhere the caller may skip.
gui_tools_present() {
    local missing
    missing=$(gui_missing_tools)
    if [ -n "$missing" ]; then
        echo "gui session: missing $missing" >&2
        return 1
    fi
}

gui_test() {
    local name=$1 kind=$2 missing
    shift 2
    gui_case=$name
    gui_desktop_tools "$kind" >/dev/null || { echo "FAIL: $name: no desktop '$kind'" >&2; exit 1; }
    # shellcheck disable=SC2046 # a list of commands
    missing=$(gui_missing_tools xdotool xprop xwininfo $(gui_desktop_tools "$kind") "$@")
    if [ -n "$missing" ]; then
        if [ -n "${CI:-}" ]; then
            echo "FAIL: $name: missing $missing, which CI must have (scripts/packages.txt)" >&2
            exit 1
        fi
        echo "SKIP: $name: missing $missing" >&2
        exit 77
    fi
    enter_loopback_netns "${gui_script_args[@]}"
    # (A short name: the program's socket under $work/run must fit a socket
    # address.)
    start_gui_test "parlevox-${name:0:28}"
    start_gui_session "$work" || gui_setup_failed "no desktop session"
    start_gui_desktop "$work" "$kind" || gui_setup_failed "the desktop '$kind' did not start"
}

gui_setup_failed() {
    echo "FAIL: $gui_case: $*" >&2
    show_logs 20 "$work"/*.log
    exit 1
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
    # It stays the test's child (no --fork), with no stream of the test's: a
    # daemon left to init, or a service it started holding the test's
    # output, outlived a test that was killed.
    : >"$dir/bus.address"
    dbus-daemon --session --nofork --nosyslog --print-address=3 \
        3>"$dir/bus.address" </dev/null >>"$dir/dbus.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_while_alive "$!" 5 test -s "$dir/bus.address" || { echo "FAIL: no session bus" >&2; return 1; }
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    unset NO_AT_BRIDGE
    /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >>"$dir/atspi.log" 2>&1 &
    gui_session_pids+=("$!")
    # Ready once it has taken its name on the bus; asked without a call to
    # that name, which would have the bus start a second launcher of its own
    # while this one starts.
    { wait_while_alive "$!" 10 gui_bus_name_owned org.a11y.Bus &&
        wait_for 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1; } ||
        { echo "FAIL: the accessibility bus did not start" >&2; show_logs 20 "$dir/atspi.log"; return 1; }
    # How many of gui_session_pids are the session's own (the desktop's follow).
    gui_session_own=${#gui_session_pids[@]}
}

# gui_bus_name_owned NAME: a client of the session bus holds NAME.
gui_bus_name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# start_gui_desktop DIR DESKTOP: the desktop on the session's X server (see
# above); its programs log to DIR/NAME.log.
start_gui_desktop() {
    local dir=$1
    desktop=$2 wm_name='' wm_pid='' tray_name='' tray_pid='' wayland_display='' xwayland_display=
    case "$desktop" in
    bare) ;;
    bare+tray) start_tray "$dir" ;;
    openbox) start_window_manager "$dir" ;;
    openbox+tray) start_window_manager "$dir" && start_tray "$dir" ;;
    xfwm4)
        gui_window_manager "$dir" Xfwm4 xfwm4 --compositor=off --sm-client-disable || return 1
        gui_xfce_panel "$dir"
        ;;
    icewm)
        gui_window_manager "$dir" IceWM icewm || return 1
        gui_wm_tray icewm
        ;;
    fluxbox)
        # Its defaults (copied into the private home at its first start),
        # but no wallpaper: the default style's would start an image viewer.
        mkdir -p "$HOME/.fluxbox"
        echo "background: none" >"$HOME/.fluxbox/overlay"
        gui_window_manager "$dir" Fluxbox fluxbox || return 1
        gui_wm_tray fluxbox
        ;;
    mutter) gui_mutter "$dir" ;;
    weston) gui_weston "$dir" ;;
    weston+xwayland) gui_weston "$dir" xwayland ;;
    weston-headless) gui_weston "$dir" headless ;;
    *)
        echo "FAIL: no desktop '$desktop'" >&2
        return 1
        ;;
    esac
}

# gui_window_manager DIR NAME COMMAND...: a window manager, started with
# COMMAND (its output in DIR/COMMAND.log), ready once the check window on the
# root window is named NAME...; sets wm_name and wm_pid.
gui_window_manager() {
    local dir=$1 name=$2 log="$1/$3.log"
    shift 2
    "$@" </dev/null >>"$log" 2>&1 &
    wm_pid=$!
    gui_session_pids+=("$wm_pid")
    if ! wait_while_alive "$wm_pid" 30 gui_wm_named "$name"; then
        echo "FAIL: the window manager $1 did not start" >&2
        show_logs 20 "$log"
        return 1
    fi
    # shellcheck disable=SC2034 # for the caller
    wm_name=$(gui_wm_name)
}
# gui_wm_name: the name of the running window manager, as its check window
# gives it; gui_wm_named NAME: that name starts with NAME.
gui_wm_name() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'
}
gui_wm_named() { case "$(gui_wm_name)" in "$1"*) return 0 ;; esac; return 1; }

# gui_tray_owned PID: waits (up to 30 s, while the process PID runs) until
# the tray selection of the screen has an owner.
gui_tray_owned() { /usr/bin/python3 "$gui_support_dir/x_clients.py" wait-tray "$1" 30; }
# gui_wm_tray NAME: the window manager's own tray, once it is there.
gui_wm_tray() {
    gui_tray_owned "$wm_pid" || { echo "FAIL: $1 shows no tray" >&2; return 1; }
    tray_name=$1 tray_pid=$wm_pid
}

# gui_xfce_panel DIR: xfce4-panel along the top with a task list and its
# notification area (the panel's settings, written for the settings service
# that the panel starts on the session bus, in place of its first-start
# question).
gui_xfce_panel() {
    local dir=$1 channels="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" service
    mkdir -p "$channels"
    cat >"$channels/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist">
      <property name="flat-buttons" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
XML
    xfce4-panel </dev/null >>"$dir/xfce4-panel.log" 2>&1 &
    tray_pid=$!
    gui_session_pids+=("$tray_pid")
    gui_tray_owned "$tray_pid" ||
        { echo "FAIL: xfce4-panel shows no tray" >&2; show_logs 20 "$dir/xfce4-panel.log"; return 1; }
    tray_name=xfce4-panel
    # The settings service the bus started for xfwm4 and the panel: stopped
    # after them, before the bus.
    service=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.xfce.Xfconf 2>/dev/null |
        sed -n 's/^ *uint32 //p')
    [ -z "$service" ] || gui_session_pids=("${gui_session_pids[@]:0:gui_session_own}" "$service"
        "${gui_session_pids[@]:gui_session_own}")
}

# gui_mutter DIR: mutter nested on the session's X server (in a window as
# large as its screen), with Xwayland, whose display becomes DISPLAY once it
# answers and its window manager has named itself there.
gui_mutter() {
    local log="$1/mutter.log"
    wayland_display=parlevox-wayland
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 mutter --nested --wayland --wayland-display="$wayland_display" \
        </dev/null >>"$log" 2>&1 &
    wm_pid=$!
    gui_session_pids+=("$wm_pid")
    wait_while_alive "$wm_pid" 30 grep -q 'Using public X11 display :[0-9]' "$log" ||
        { echo "FAIL: mutter did not start" >&2; show_logs 20 "$log"; return 1; }
    xwayland_display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
    # Xwayland's clients need mutter's authority file.
    wait_while_alive "$wm_pid" 30 gui_mutter_authority ||
        { echo "FAIL: mutter made no authority for Xwayland" >&2; show_logs 20 "$log"; return 1; }
    XAUTHORITY=$(gui_mutter_authority)
    export XAUTHORITY WAYLAND_DISPLAY=$wayland_display DISPLAY=$xwayland_display
    wait_while_alive "$wm_pid" 30 gui_wm_named Mutter ||
        { echo "FAIL: mutter's Xwayland does not answer" >&2; show_logs 20 "$log"; return 1; }
    # shellcheck disable=SC2034 # for the caller
    wm_name=$(gui_wm_name)
}
gui_mutter_authority() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1 | grep .; }

# gui_weston DIR [xwayland|headless]: weston nested on the session's X server
# (its screen as large as the server's, never locked), or headless; with
# Xwayland, whose display becomes DISPLAY once its window manager has named
# itself there (weston starts it for its first X client).
gui_weston() {
    local kind=${2:-} log="$1/weston.log" options=(--backend=x11-backend.so --width=1024 --height=768)
    wayland_display=parlevox-wayland
    case "$kind" in
    xwayland) options+=(--xwayland) ;;
    headless) options=(--backend=headless-backend.so) ;;
    esac
    weston --use-pixman --idle-time=0 --socket="$wayland_display" "${options[@]}" </dev/null >>"$log" 2>&1 &
    wm_pid=$!
    gui_session_pids+=("$wm_pid")
    # Ready once its shell is up: the desktop is drawn.
    if ! wait_while_alive "$wm_pid" 30 grep -q 'launching .*weston-desktop-shell' "$log" ||
        ! wait_while_alive "$wm_pid" 10 test -S "$XDG_RUNTIME_DIR/$wayland_display"; then
        echo "FAIL: weston did not start" >&2
        show_logs 20 "$log"
        return 1
    fi
    export WAYLAND_DISPLAY=$wayland_display
    # Without Xwayland no window manager names itself on an X server.
    if [ "$kind" != xwayland ]; then
        unset DISPLAY
        return 0
    fi
    wait_while_alive "$wm_pid" 20 grep -q 'xserver listening on display :[0-9]' "$log" ||
        { echo "FAIL: weston did not start Xwayland" >&2; show_logs 20 "$log"; return 1; }
    xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
    export DISPLAY=$xwayland_display
    wait_while_alive "$wm_pid" 30 gui_wm_named "Weston WM" ||
        { echo "FAIL: weston's Xwayland does not answer" >&2; show_logs 20 "$log"; return 1; }
    # shellcheck disable=SC2034 # for the caller
    wm_name=$(gui_wm_name)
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

# start_window_manager DIR: openbox with its defaults (the session's private
# configuration folder has none of its own).
start_window_manager() {
    gui_window_manager "$1" Openbox openbox --sm-disable
}

# start_tray DIR: a tray (trayer) at the top right of the screen, for the
# program's icon to live in; sets tray_name and tray_pid. stop_tray: stops
# it again.
start_tray() {
    local dir=$1
    command -v trayer >/dev/null 2>&1 || { echo "FAIL: trayer is missing" >&2; return 1; }
    trayer --edge top --align right --widthtype pixel --width 40 --heighttype pixel --height 20 \
        </dev/null >>"$dir/trayer.log" 2>&1 &
    tray_pid=$!
    gui_session_pids+=("$tray_pid")
    gui_tray_owned "$tray_pid" ||
        { echo "FAIL: the tray did not start" >&2; show_logs 20 "$dir/trayer.log"; return 1; }
    tray_name=trayer
}
stop_tray() {
    local p kept=()
    [ "$tray_name" = trayer ] || { echo "FAIL: no tray of its own to stop (${tray_name:-none})" >&2; return 1; }
    stop_pid "$tray_pid"
    for p in "${gui_session_pids[@]}"; do
        [ "$p" = "$tray_pid" ] || kept+=("$p")
    done
    gui_session_pids=("${kept[@]}")
    tray_name='' tray_pid=''
}

# stop_gui_session: each process of the session and the desktop, last to
# first, with the processes it started (the services a bus started on
# demand, the accessibility bus of its launcher).
stop_gui_session() {
    local i
    for ((i = ${#gui_session_pids[@]} - 1; i >= 0; i--)); do
        stop_tree "${gui_session_pids[$i]}"
    done
    gui_session_pids=()
    return 0
}

toolkit_reports() {
    grep -E '\): check ".*" failed in |(WARNING|CRITICAL|ERROR) \*\*: ' "$1"
}

# start_gui_test PREFIX: a work folder for one test case in $work, and on
# exit the phone, the peers and the session stopped and the folder removed
# (see gui_test, which calls it).
start_gui_test() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    phone_pid=
    peer_pids=()
    gui_session_pids=()
    trap end_gui_test EXIT
    # Told to end (test_launcher does so when the test runs out of its
    # time), it fails, and the exit stops what it started.
    # shellcheck disable=SC2064 # the case's name as it is now
    trap "echo 'FAIL: ${gui_case:-$1}: told to end' >&2; exit 1" TERM INT
}

end_gui_test() {
    stop_program "$phone_pid" "$?"
    local p
    for p in "${peer_pids[@]}"; do stop_pid "$p"; done
    stop_gui_session
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
