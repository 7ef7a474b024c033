#!/usr/bin/env bash
# The program in Wayland sessions, as Debian's own compositors run them, each
# nested on the session's private X server (or headless) with its own
# Wayland socket, and sipp and kamailio as the peers on 127.0.0.1.
#   wayland_test.sh CASE PROGRAM SEND_CLOSE
# xwayland: mutter with Xwayland, the program started with DISPLAY and
#           WAYLAND_DISPLAY set as that desktop sets them: it runs on the X
#           server (its windows are Xwayland's clients), comes back at its
#           saved place after a restart, comes back from the close box and
#           from Escape by a second start, shows a ringing call while its
#           window is minimised, and prints nothing from the toolkit.
# wayland:  weston without Xwayland, the program without DISPLAY: the first
#           start's account dialog, registration, a call out and a call in,
#           the close box and Escape each followed by a second start that
#           shows the window again, "/exit"; the saved places in the INI are
#           those from before the run, and the toolkit said nothing.
# headless: weston without a seat: the Menu tab and, in a call, the call
#           window's Actions button are pressed, and the program still runs
#           30 s after its start.
# away:     weston with Xwayland and a stand-in for the compositor's idle
#           monitor on the session bus: the program follows the session's
#           idle time, not the pointer.
# On Wayland the tree says nothing about whether a window is on the screen:
# that is read from the screen itself.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/common.sh
source "$here/../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"
# shellcheck source-path=SCRIPTDIR source=../support/sip_peers.sh
source "$here/../support/sip_peers.sh"
enter_loopback_netns "$@"

case_name=$1
program=$2
send_close=${3:-}
stack_scenarios=$here/../stack/calls/scenarios

start_gui_test parlevox-wayland

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work/tree.txt" "$work"/*-errors.log "$work/compositor.log" "$work/phone/parlevox.ini" \
        "$work/phone.log"
    exit 1
}

tools=(sipp xdotool xprop xwininfo import compare)
case "$case_name" in
xwayland) tools+=(mutter Xwayland) ;;
away) tools+=(weston Xwayland) ;;
wayland) tools+=(weston kamailio kamcmd) ;;
headless) tools+=(weston) ;;
esac
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
gui_tools_present || fail "the desktop session's tools are missing"
start_gui_session "$work" || fail "no desktop session"
host_display=$DISPLAY

# The compositor, started on the session's X server (WAYLAND_DISPLAY then
# names its socket, and x_display its Xwayland, if any): its pid is stopped
# with the session's.
wayland_display=parlevox-wayland
x_display=
start_mutter() {
    # Nested in a window as large as the X server's screen.
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 mutter --nested --wayland --wayland-display="$wayland_display" \
        </dev/null >>"$work/compositor.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_for 40 grep -q 'Using public X11 display :[0-9]*' "$work/compositor.log" ||
        fail "mutter did not start"
    x_display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/compositor.log" | head -n 1)
    # Xwayland's clients need mutter's authority file.
    wait_for 20 sh -c 'ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null 2>&1' ||
        fail "mutter made no Xwayland authority"
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
    export XAUTHORITY
    wait_for 30 env DISPLAY="$x_display" xdpyinfo >/dev/null 2>&1 || fail "mutter's Xwayland does not answer"
}
# start_weston [xwayland|headless]
start_weston() {
    local options=(--backend=x11-backend.so --width=1024 --height=768)
    case "${1:-}" in
    xwayland) options+=(--xwayland) ;;
    headless) options=(--backend=headless-backend.so) ;;
    esac
    # No screen lock, which would cover the desktop after a while.
    weston --use-pixman --idle-time=0 --socket="$wayland_display" "${options[@]}" \
        </dev/null >>"$work/compositor.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_for 30 test -S "$XDG_RUNTIME_DIR/$wayland_display" || fail "weston did not start"
    if [ "${1:-}" = xwayland ]; then
        wait_for 20 grep -q 'xserver listening on display :[0-9]*' "$work/compositor.log" ||
            fail "weston's Xwayland did not start"
        x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/compositor.log" | head -n 1)
    fi
    # The shell's panel is up: the desktop is drawn.
    wait_for 20 grep -q 'launching .*weston-desktop-shell' "$work/compositor.log" || fail "weston has no shell"
    sleep 1
}
on_x() { DISPLAY=$x_display "$@"; }

mkdir -p "$work/phone"
cp "$program" "$work/phone/parlevox"
ini=$work/phone/parlevox.ini
phone_port=$(free_port) || fail "no free port"
# The phone's environment: the Wayland session, and an X display only where
# the case has one.
phone_env() {
    if [ -n "$x_display" ]; then
        echo "WAYLAND_DISPLAY=$wayland_display DISPLAY=$x_display"
    else
        echo "-u DISPLAY WAYLAND_DISPLAY=$wayland_display"
    fi
}
start_phone() {
    # shellcheck disable=SC2046 # the words of phone_env are env's arguments
    (cd "$work/phone" && exec env $(phone_env) ./parlevox) >>"$work/phone.out" 2>>"$work/phone.log" &
    phone_pid=$!
    atspi --timeout 40 wait "toggle button" Dialpad >/dev/null || fail "the main window did not open"
}
second_start() {
    # shellcheck disable=SC2046
    (cd "$work/phone" && exec env $(phone_env) timeout 20 ./parlevox "$@") >>"$work/second.out" \
        2>>"$work/second.log" || fail "a second start with '$*' failed"
}
exit_phone() {
    second_start /exit
    wait_for 15 ended "$phone_pid" || fail "the phone did not end after /exit"
    wait "$phone_pid" || fail "the phone ended with a failure after /exit"
    phone_pid=
}
value() { sed -n "/^\[$1\]/,/^\[/{/^$2=/{s///p;q}}" "$ini"; }
places() {
    local key
    for key in mainX mainY mainW mainH messagesX messagesY messagesW messagesH; do
        printf '%s=%s ' "$key" "$(value Settings "$key")"
    done
}
quiet_phone() {
    local reports
    reports=$(toolkit_reports "$work/phone.log") || return 0
    fail "the phone printed the toolkit's reports: $(head -n 3 <<<"$reports")"
}
shot() { [ -z "${SHOTS:-}" ] || DISPLAY=$host_display import -window root "$SHOTS/wayland-$case_name-$1.png"; }

# Whether the program's window is on the screen, from the screen: how many
# pixels differ from the empty desktop's (a clock or the pointer changes a
# few hundred, the main window some 200000).
empty_desktop() { DISPLAY=$host_display import -window root "$work/empty.png"; }
changed_pixels() {
    DISPLAY=$host_display import -window root "$work/now.png" || return 1
    compare -metric AE -fuzz 5% "$work/empty.png" "$work/now.png" null: 2>&1 | awk '{ printf "%d\n", $1 }'
}
window_on_screen() { [ "$(changed_pixels)" -gt 40000 ]; }
window_off_screen() { [ "$(changed_pixels)" -lt 10000 ]; }

# The number box's text field gets the focus, then the key Escape, from the
# keyboard of the compositor's seat.
escape_in_number_box() {
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "no number box"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
atspi.focus(atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0])
PY
    DISPLAY=$host_display xdotool key Escape
}
# Moves the pointer of the compositor's seat to the point, from the session's
# X server.
pointer_to() { DISPLAY=$host_display xdotool mousemove "$1" "$2"; }

# The X11 side (an Xwayland client): the main window, and its state.
main_window() { on_x xdotool search --onlyvisible --name '^Parlevox - ' 2>/dev/null | head -n 1; }
window_named() { on_x xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
# normal WINDOW: mapped, viewable and not minimised (mutter keeps a
# minimised window viewable).
normal() {
    on_x xwininfo -id "$1" 2>/dev/null | grep -q IsViewable &&
        on_x xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}
not_normal() { ! normal "$1"; }
# frame_at WINDOW X Y: the window's frame has its top-left corner there.
frame_at() {
    local x y left top
    x=$(on_x xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(on_x xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    read -r left _ top _ < <(on_x xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    [ $((x - ${left:-0})) = "$2" ] && [ $((y - ${top:-0})) = "$3" ]
}

case "$case_name" in
xwayland)
    start_mutter
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice mainX=150 mainY=40
    start_phone
    wait_for 10 test -n "$(main_window)" ||
        fail "the main window is not a client of the X server: the program took Wayland"
    main=$(main_window)
    wait_for 10 frame_at "$main" 150 40 || fail "the main window is not at its saved place"
    shot main
    exit_phone
    [ "$(value Settings mainX),$(value Settings mainY)" = 150,40 ] ||
        fail "the saved place became $(value Settings mainX),$(value Settings mainY)"
    start_phone
    wait_for 10 test -n "$(main_window)" || fail "no main window after the restart"
    main=$(main_window)
    wait_for 10 frame_at "$main" 150 40 || fail "the main window is not back at its saved place after a restart"

    # The close box, then a second start; Escape, then a second start.
    on_x "$send_close" "$main" || fail "no close request"
    wait_for 10 not_normal "$main" || fail "the close box left the main window on the screen"
    second_start
    wait_for 10 normal "$main" || fail "a second start did not bring the window back after the close box"
    pointer_to 500 700
    escape_in_number_box
    wait_for 10 not_normal "$main" || fail "Escape left the main window on the screen"
    second_start
    wait_for 10 normal "$main" || fail "a second start did not bring the window back after Escape"

    # Always on Top, chosen from the main menu, works on the X server.
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi press "~menu item" "Always on Top" || fail "the menu has no Always on Top"
    wait_for 10 sh -c "DISPLAY=$x_display xprop -id $main _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" ||
        fail "Always on Top did not keep the main window above the others"

    # Minimised, a call rings: its window shows.
    on_x xdotool windowminimize "$main" || fail "cannot minimise the main window"
    wait_for 10 not_normal "$main" || fail "the main window was not minimised"
    caller carol "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=carol FROM_NAME=Carol STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label Carol >/dev/null || fail "no incoming-call window"
    wait_for 10 sh -c "[ -n \"\$(DISPLAY=$x_display xdotool search --onlyvisible --name '^Incoming call\$' 2>/dev/null)\" ]" ||
        fail "the incoming-call window is not on the X server"
    popup=$(window_named "Incoming call")
    wait_for 10 normal "$popup" || fail "the incoming-call window is not on the screen while the main window is minimised"
    shot ringing
    atspi --window "Incoming call" press "push button" Decline || fail "no Decline"
    sipp_succeeds carol
    exit_phone
    quiet_phone
    ;;

wayland)
    start_weston
    start_kamailio "$here/../e2e/registration/kamailio.cfg.in"
    registered() { grep -q 'AoR: alice' <(kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null); }
    # The places an earlier X11 start saved; the account not yet entered.
    write_phone_ini "$ini" "sourcePort=$phone_port" "Account.server=127.0.0.1:$kamailio_port" \
        mainX=120 mainY=60 mainW=360 mainH=560 messagesX=500 messagesY=60 messagesW=560 messagesH=520
    before=$(places)
    empty_desktop

    start_phone
    atspi --timeout 20 wait frame Account >/dev/null || fail "the first start did not open the account dialog"
    atspi --window Account set text "Telefon Login" alice || fail "cannot type the user name"
    atspi --window Account set "password text" "Telefon Passwort" "Pa55-w0rd-XYZ" || fail "cannot type the password"
    atspi --window Account press "push button" Save || fail "no Save"
    wait_for 20 registered || fail "alice did not register"
    atspi --timeout 10 wait "status bar" Online >/dev/null || fail "the status bar does not say Online"
    wait_for 10 window_on_screen || fail "the main window is not on the screen"
    shot main
    # The main menu from the Menu tab, closed with Escape.
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi wait "menu item" Exit >/dev/null || fail "the Menu tab opened no menu"
    shot menu
    # No compositor keeps a client's window above the others: not offered.
    ! atspi states "~menu item" "Always on Top" | grep -qx sensitive || fail "Always on Top is offered on Wayland"
    DISPLAY=$host_display xdotool key Escape
    atspi gone "menu item" Exit || fail "Escape did not close the main menu"

    # A call out, answered and ended here.
    callee bob "$(answering)"
    /usr/bin/python3 - "sip:bob@127.0.0.1:$sipp_port" "$gui_support_dir" <<'PY' || fail "cannot type the number"
import sys
sys.path.insert(0, sys.argv[2])
import atspi
atspi.set_text(atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0], sys.argv[1])
PY
    atspi press "push button" Call || fail "no Call button"
    atspi --window bob --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call to bob did not connect"
    shot call
    atspi --window bob press "push button" Actions || fail "no Actions button"
    atspi wait "menu item" "Call Transfer" >/dev/null || fail "Actions opened no menu"
    DISPLAY=$host_display xdotool key Escape
    atspi gone "menu item" "Call Transfer" || fail "Escape did not close the Actions menu"
    atspi --window bob press "push button" "End Call" || fail "no End Call"
    sipp_succeeds bob
    # A call in: its window, Answer, and the end.
    caller carol "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=carol FROM_NAME=Carol)"
    atspi --window "Incoming call" --timeout 15 wait label Carol >/dev/null || fail "no incoming-call window"
    shot ringing
    atspi --window "Incoming call" press "push button" Answer || fail "no Answer"
    atspi --window "Carol (carol)" --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call from carol did not connect"
    atspi --window "Carol (carol)" press "push button" "End Call" || fail "no End Call for carol"
    sipp_succeeds carol
    atspi --window "Carol (carol)" press "push button" "Close All" >/dev/null 2>&1 || true

    # The close box hides the window and a second start shows it again; so
    # does Escape in the empty number box.
    atspi --window "~^Parlevox" press "push button" Close || fail "no close box on the main window"
    wait_for 10 window_off_screen || fail "the close box left the main window on the screen"
    second_start
    wait_for 10 window_on_screen || fail "a second start did not show the window after the close box"
    escape_in_number_box
    wait_for 10 window_off_screen || fail "Escape left the main window on the screen"
    second_start
    wait_for 10 window_on_screen || fail "a second start did not show the window after Escape"
    exit_phone
    [ "$(places)" = "$before" ] || fail "the saved places became: $(places)"
    quiet_phone
    ;;

headless)
    start_weston headless
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    started=$SECONDS
    running() { ! ended "$phone_pid" || fail "the program ended $((SECONDS - started)) s after its start"; }
    start_phone
    atspi press "toggle button" Menu || fail "no Menu tab"
    callee bob "$(answering)"
    running
    second_start "sip:bob@127.0.0.1:$sipp_port"
    atspi --window bob --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call to bob did not connect"
    atspi --window bob press "push button" Actions || fail "no Actions button"
    while [ $((SECONDS - started)) -lt 30 ]; do
        running
        sleep 1
    done
    atspi --window bob press "push button" "End Call" || fail "no End Call"
    sipp_succeeds bob
    exit_phone
    ;;

away)
    start_weston xwayland
    # The compositor's idle monitor, as GNOME's offers it: its idle time is
    # what the file holds.
    echo 0 >"$work/idle-ms"
    PYTHONUNBUFFERED=1 /usr/bin/python3 -m dbusmock -l "$work/idle-monitor.log" org.gnome.Mutter.IdleMonitor \
        /org/gnome/Mutter/IdleMonitor/Core org.gnome.Mutter.IdleMonitor </dev/null >>"$work/dbusmock.log" 2>&1 &
    gui_session_pids+=("$!")
    wait_for 10 gdbus introspect --session -d org.gnome.Mutter.IdleMonitor -o /org/gnome/Mutter/IdleMonitor/Core \
        >/dev/null 2>&1 || fail "the idle monitor did not start"
    gdbus call --session -d org.gnome.Mutter.IdleMonitor -o /org/gnome/Mutter/IdleMonitor/Core \
        -m org.freedesktop.DBus.Mock.AddMethod '' GetIdletime '' t \
        "ret = dbus.UInt64(int(open('$work/idle-ms').read()))" >/dev/null || fail "the idle monitor has no GetIdletime"
    asked() { grep -c GetIdletime "$work/idle-monitor.log"; }
    asked_since() { [ "$(asked)" -gt "$1" ]; }
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    start_phone
    atspi --timeout 20 wait "status bar" Online >/dev/null || fail "the status bar does not say Online"
    read -r mx my mw mh < <(atspi extents frame "~^Parlevox") || fail "no main window extents"
    # The session reports activity while the pointer moves over another
    # client (the desktop's background) only: the user stays online.
    n=$(asked)
    for ((i = 0; i < 4; i++)); do
        pointer_to $((mx + mw + 50 + i * 10)) 300
        wait_for 8 asked_since "$n" || fail "the program does not ask the session's idle time"
        n=$(asked)
    done
    [ "$(atspi count "status bar" Online)" = 1 ] || fail "the user turned away while the session reported activity"
    # The session reports ten minutes without activity while the pointer
    # moves over the program's own window: away.
    echo 600000 >"$work/idle-ms"
    for ((i = 0; i < 30; i++)); do
        pointer_to $((mx + mw / 2 + i % 2 * 20)) $((my + mh / 2))
        [ "$(atspi count "status bar" Away)" = 1 ] && break
        sleep 0.5
    done
    atspi wait "status bar" Away >/dev/null || fail "the program did not follow the session's idle time into away"
    # The session reports a key press; the pointer stays still: back.
    echo 100 >"$work/idle-ms"
    atspi --timeout 15 wait "status bar" Online >/dev/null || fail "the program did not come back on the session's activity"
    exit_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
