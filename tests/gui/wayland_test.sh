#!/usr/bin/env bash
# shellcheck disable=SC2154 # kamailio_port, sipp_port: set by sip_peers.sh
# The program in Wayland sessions, as Debian's own compositors run them (the
# Wayland desktops of tests/support/gui_session.sh), with sipp and kamailio
# as the peers on 127.0.0.1.
#   wayland_test.sh CASE PROGRAM SEND_CLOSE
# xwayland: mutter (with Xwayland), the program started with DISPLAY and
#           WAYLAND_DISPLAY set as that desktop sets them: it runs on the X
#           server (its windows are Xwayland's clients), comes back at its
#           saved place after a restart, comes back from the close box and
#           from Escape by a second start, shows a ringing call's window
#           while its window is minimised, and the call window of a second
#           start with a number once it is opened from the history, and
#           prints nothing from the toolkit.
# wayland:  weston (without Xwayland), the program without DISPLAY: the first
#           start's account dialog, registration, the main menu (an item
#           chosen from it runs), a call out and a call in,
#           the close box and Escape each hide the window (not minimise
#           it), and a second start shows it again (a call ringing in
#           between shows its window); minimised by the compositor, a
#           second start brings it back; "/exit"; the saved places in the
#           INI are those from before the run, and the toolkit said nothing.
# menus:    weston, two accounts: the main menu's account items (check
#           items, a name with '&'), the edit submenu coming and going, each
#           item chosen running its command; the toolkit said nothing.
# headless: weston-headless, without a seat: the Menu tab is pressed, a
#           call is made and ended from the dial pad, and the program still
#           runs 30 s after its start; the toolkit said nothing.
# away:     weston+xwayland, and a stand-in for the compositor's idle
#           monitor on the session bus: the program follows the session's
#           idle time, not the pointer.
# On Wayland the tree says nothing about whether a window is on the screen:
# that is read from the screen itself.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

case_name=$1
program=$2
send_close=${3:-}
# shellcheck disable=SC2034 # for sip_peers.sh's answering
stack_scenarios=$here/../stack/calls/scenarios

case "$case_name" in
xwayland) gui_test "wayland-$case_name" mutter sipp import ;;
wayland) gui_test "wayland-$case_name" weston sipp kamailio kamcmd import compare convert ;;
menus) gui_test "wayland-$case_name" weston import compare ;;
headless) gui_test "wayland-$case_name" weston-headless sipp ;;
away) gui_test "wayland-$case_name" weston+xwayland sipp gdbus ;;
*)
    echo "FAIL: $case_name: unknown case" >&2
    exit 1
    ;;
esac

fail() {
    echo "FAIL: $case_name: $*" >&2
    atspi dump >"$work/tree.txt" 2>&1 || true
    show_logs 60 "$work/tree.txt" "$work"/*-errors.log "$work/mutter.log" "$work/weston.log" \
        "$work/phone/parlevox.ini" "$work/phone.log"
    exit 1
}

mkdir -p "$work/phone"
ini=$work/phone/parlevox.ini
phone_port=$(free_port) || fail "no free port"
start_phone() {
    launch_phone "$work/phone" "$work" "$program"
    atspi --timeout 40 wait "toggle button" Dialpad >/dev/null || fail "the main window did not open"
}
second_start() { phone_second "$work/phone" "$work" 20 "$@" || fail "a second start with '$*' failed"; }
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
# A submenu opened through its accessible action gives GTK no input event to
# place it by; GTK says so and opens it all the same: that line is no fault.
quiet_phone() {
    local reports
    reports=$(toolkit_reports "$work/phone.log" |
        grep -v 'Gtk-WARNING \*\*: [0-9:.]*: no trigger event for menu popup$') || return 0
    fail "the phone printed the toolkit's reports: $(head -n 3 <<<"$reports")"
}
shot() { [ -z "${SHOTS:-}" ] || DISPLAY=$xvfb_display import -window root "$SHOTS/wayland-$case_name-$1.png"; }

# Whether the program's window is on the screen, from the screen: how many
# pixels differ from the empty desktop's (a clock or the pointer changes a
# few hundred, the main window some 200000).
pixels_between() { compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 | awk '{ printf "%d\n", $1 }'; }
# weston's shell draws the desktop, and fades it in from black, a while after
# weston has launched it (seconds on a busy machine): the empty desktop is the
# screen once it is drawn and has held still for three looks in a row.
empty_desktop() {
    local still=0 look
    DISPLAY=$xvfb_display import -window root "$work/empty.png" || return 1
    for look in $(seq 1 100); do
        sleep 0.2
        DISPLAY=$xvfb_display import -window root "$work/next.png" || return 1
        if [ "$(convert "$work/next.png" -fuzz 2% -transparent black -alpha extract \
            -format '%[fx:mean>0.99]' info:)" = 1 ] &&
            [ "$(pixels_between "$work/empty.png" "$work/next.png")" -lt 1000 ]; then
            still=$((still + 1))
        else
            still=0
        fi
        mv -f "$work/next.png" "$work/empty.png"
        [ "$still" -lt 3 ] || return 0
    done
    echo "the desktop did not hold still after $look looks" >&2
    return 1
}
# A popup menu has the seat's keyboard once the compositor shows it, which
# may come well after the program has it in its tree: a key sent before goes
# to the window below. The screen before the press, then a wait until the
# menu (from some 8000 pixels for two items; the pressed button some 1000)
# is on it.
screen_before_press() { DISPLAY=$xvfb_display import -window root "$work/before.png"; }
menu_on_screen() {
    DISPLAY=$xvfb_display import -window root "$work/menu.png" &&
        [ "$(pixels_between "$work/before.png" "$work/menu.png")" -gt 3000 ]
}
changed_pixels() {
    DISPLAY=$xvfb_display import -window root "$work/now.png" || return 1
    pixels_between "$work/empty.png" "$work/now.png"
}
window_on_screen() { [ "$(changed_pixels)" -gt 40000 ]; }
window_off_screen() { [ "$(changed_pixels)" -lt 10000 ]; }
# The box of the one window on the screen (X Y WIDTH HEIGHT): the largest
# patch that differs much from the empty desktop (its shadow differs little,
# the pointer is a patch of its own), once it has held still for two looks in
# a row (weston zooms a window in as it comes).
box_now() {
    DISPLAY=$xvfb_display import -window root "$work/now.png" || return 1
    convert "$work/empty.png" "$work/now.png" -compose difference -composite -colorspace gray -threshold 20% \
        -define connected-components:verbose=true -connected-components 8 null: |
        awk '$NF == "gray(255)" && $4 > area { area = $4; box = $2 }
             END { if (!area) exit 1; split(box, p, /[x+]/); print p[3], p[4], p[1], p[2] }'
}
window_box() {
    local last='' box look
    for look in $(seq 1 50); do
        box=$(box_now) || box=''
        if [ -n "$box" ] && [ "$box" = "$last" ]; then
            echo "$box"
            return 0
        fi
        last=$box
        sleep 0.2
    done
    return 1
}

# The number box's text field gets the focus, then the key Escape, from the
# keyboard of the compositor's seat.
escape_in_number_box() {
    /usr/bin/python3 - "$gui_support_dir" <<'PY' || fail "no number box"
import sys
sys.path.insert(0, sys.argv[1])
import atspi
atspi.focus(atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0])
PY
    DISPLAY=$xvfb_display xdotool key Escape
}
# Moves the pointer of the compositor's seat to the point, from the session's
# X server.
pointer_to() { DISPLAY=$xvfb_display xdotool mousemove "$1" "$2"; }
# The same, and waits until weston draws the pointer there: it takes the
# motion in its own time, and a click sent before may land where the pointer
# was. weston moves its pointer by the X pointer's steps from where it last
# saw it, and may have missed where the X pointer entered its window (then
# its pointer stays off by as much, or stuck at an edge): through the two
# opposite corners of the screen, both pointers end in the same corner first.
pointer_shown_at() {
    local look
    DISPLAY=$xvfb_display import -window root -crop "24x24+$1+$2" +repage "$work/spot-before.png" || return 1
    DISPLAY=$xvfb_display xdotool mousemove 1023 767 mousemove 0 0
    pointer_to "$1" "$2"
    for look in $(seq 1 50); do
        DISPLAY=$xvfb_display import -window root -crop "24x24+$1+$2" +repage "$work/spot-now.png" || return 1
        [ "$(pixels_between "$work/spot-before.png" "$work/spot-now.png")" -lt 20 ] || return 0
        sleep 0.2
    done
    return 1
}

# The X11 side (an Xwayland client): the main window, and its state.
main_window() { xdotool search --onlyvisible --name '^Parlevox - ' 2>/dev/null | head -n 1; }
main_on_x() { [ -n "$(main_window)" ]; }
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
# normal WINDOW: mapped, viewable and not minimised (mutter keeps a
# minimised window viewable).
normal() {
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable &&
        xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}
not_normal() { ! normal "$1"; }
# frame_at WINDOW X Y: the window's frame has its top-left corner there.
frame_at() {
    local x y left top
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    read -r left _ top _ < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    [ $((x - ${left:-0})) = "$2" ] && [ $((y - ${top:-0})) = "$3" ]
}

case "$case_name" in
xwayland)
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice mainX=150 mainY=40
    start_phone
    wait_for 10 main_on_x ||
        fail "the main window is not a client of the X server: the program took Wayland"
    main=$(main_window)
    wait_for 10 frame_at "$main" 150 40 || fail "the main window is not at its saved place"
    shot main
    exit_phone
    quiet_phone
    [ "$(value Settings mainX),$(value Settings mainY)" = 150,40 ] ||
        fail "the saved place became $(value Settings mainX),$(value Settings mainY)"
    start_phone
    wait_for 10 main_on_x || fail "no main window after the restart"
    main=$(main_window)
    wait_for 10 frame_at "$main" 150 40 || fail "the main window is not back at its saved place after a restart"

    # The close box, then a second start; Escape, then a second start.
    "$send_close" "$main" || fail "no close request"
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
    above_others() { xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
    wait_for 10 above_others || fail "Always on Top did not keep the main window above the others"

    # Minimised, a call rings: its window shows.
    xdotool windowminimize "$main" || fail "cannot minimise the main window"
    wait_for 10 not_normal "$main" || fail "the main window was not minimised"
    caller carol "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=carol FROM_NAME=Carol STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label Carol >/dev/null || fail "no incoming-call window"
    popup_on_x() { [ -n "$(window_named "Incoming call")" ]; }
    wait_for 10 popup_on_x || fail "the incoming-call window is not on the X server"
    popup=$(window_named "Incoming call")
    wait_for 10 normal "$popup" ||
        fail "the incoming-call window is not on the screen while the main window is minimised"
    shot ringing
    atspi --window "Incoming call" press "push button" Decline || fail "no Decline"
    sipp_succeeds carol
    # A second start with a number calls; the call window, opened from the
    # history, is on the screen.
    second_start
    wait_for 10 normal "$main" || fail "a second start did not bring the window back"
    callee bob "$(answering)"
    second_start "sip:bob@127.0.0.1:$sipp_port"
    open_call_window_by_key bob || fail "the history's Message did not open the call window"
    call_on_x() { [ -n "$(window_named bob)" ]; }
    wait_for 10 call_on_x || fail "the call window is not on the X server"
    wait_for 10 normal "$(window_named bob)" || fail "the call window is not on the screen"
    atspi --window bob --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call to bob did not connect"
    shot call
    atspi --window bob press "push button" "End Call" || fail "no End Call"
    sipp_succeeds bob
    exit_phone
    quiet_phone
    ;;

wayland)
    start_kamailio "$here/../e2e/registration/kamailio.cfg.in"
    registered() { grep -q 'AoR: alice' <(kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null); }
    # The places an earlier X11 start saved; the account not yet entered.
    write_phone_ini "$ini" "sourcePort=$phone_port" "Account.server=127.0.0.1:$kamailio_port" \
        mainX=120 mainY=60 mainW=360 mainH=560 messagesX=500 messagesY=60 messagesW=560 messagesH=520
    # The user's desktop settings, which the toolkit takes on Wayland: a
    # middle click on a title bar minimises.
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf '[org/gnome/desktop/wm/preferences]\naction-middle-click-titlebar=%s\n' "'minimize'" \
        >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    phone_env+=(GSETTINGS_BACKEND=keyfile)
    before=$(places)
    empty_desktop || fail "weston's desktop was not drawn"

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
    screen_before_press
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi wait "menu item" Exit >/dev/null || fail "the Menu tab opened no menu"
    wait_for 10 menu_on_screen || fail "the main menu is not on the screen"
    shot menu
    # No compositor keeps a client's window above the others: not offered.
    ! atspi states "~menu item" "Always on Top" | grep -qx sensitive || fail "Always on Top is offered on Wayland"
    DISPLAY=$xvfb_display xdotool key Escape
    atspi gone "menu item" Exit || fail "Escape did not close the main menu"
    # An item chosen from it runs its command.
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi press "menu item" Settings || fail "the main menu has no Settings item"
    atspi --window Settings wait "push button" Save >/dev/null || fail "Settings in the main menu opened no dialog"
    atspi --window Settings press "push button" Cancel || fail "no Cancel in the settings dialog"
    atspi gone "*" Settings || fail "Cancel left the settings dialog open"

    # A call out, answered and ended here.
    callee bob "$(answering)"
    /usr/bin/python3 - "sip:bob@127.0.0.1:$sipp_port" "$gui_support_dir" <<'PY' || fail "cannot type the number"
import sys
sys.path.insert(0, sys.argv[2])
import atspi
atspi.set_text(atspi.find_all(atspi.find("combo box", "Number"), "text", "*")[0], sys.argv[1])
PY
    atspi press "push button" Call || fail "no Call button"
    open_call_window_by_key bob || fail "the history's Message did not open the call window"
    atspi --window bob --timeout 15 wait "toggle button" Hold >/dev/null || fail "the call to bob did not connect"
    shot call
    screen_before_press
    atspi --window bob press "push button" Actions || fail "no Actions button"
    atspi wait "menu item" "Call Transfer" >/dev/null || fail "Actions opened no menu"
    wait_for 10 menu_on_screen || fail "the Actions menu is not on the screen"
    DISPLAY=$xvfb_display xdotool key Escape
    atspi gone "menu item" "Call Transfer" || fail "Escape did not close the Actions menu"
    atspi --window bob press "push button" "End Call" || fail "no End Call"
    sipp_succeeds bob
    # A call in: its window, Answer, and the end.
    caller carol "$(scenario "$here/scenarios/uac_answered_until_bye.xml" FROM_USER=carol FROM_NAME=Carol)"
    atspi --window "Incoming call" --timeout 15 wait label Carol >/dev/null || fail "no incoming-call window"
    shot ringing
    atspi --window "Incoming call" press "push button" Answer || fail "no Answer"
    atspi --window "Carol (carol)" --timeout 15 wait "toggle button" Hold >/dev/null ||
        fail "the call from carol did not connect"
    atspi --window "Carol (carol)" press "push button" "End Call" || fail "no End Call for carol"
    sipp_succeeds carol
    atspi --window "Carol (carol)" press "push button" "Close All" || fail "no Close All in the call window"
    atspi gone frame "Carol (carol)" || fail "Close All left the call window open"

    # The close box hides the window and a second start shows it again; so
    # does Escape in the empty number box.
    atspi --window "~^Parlevox" press "push button" Close || fail "no close box on the main window"
    wait_for 10 window_off_screen || fail "the close box left the main window on the screen"
    # Hidden, not minimised (weston shows both as the empty desktop): the
    # toolkit no longer shows a hidden window, and still shows a minimised one.
    atspi gone frame "~^Parlevox" || fail "the close box minimised the main window instead of hiding it"
    # Hidden, a call rings: its window shows.
    caller dave "$(scenario "$here/scenarios/uac_refused.xml" FROM_USER=dave FROM_NAME=Dave STATUS=603)"
    atspi --window "Incoming call" --timeout 15 wait label Dave >/dev/null || fail "no incoming-call window"
    wait_for 10 window_on_screen || fail "the incoming-call window is not on the screen while the main window is hidden"
    atspi --window "Incoming call" press "push button" Decline || fail "no Decline"
    sipp_succeeds dave
    wait_for 10 window_off_screen || fail "the incoming-call window stayed on the screen"
    second_start
    wait_for 10 window_on_screen || fail "a second start did not show the window after the close box"
    escape_in_number_box
    wait_for 10 window_off_screen || fail "Escape left the main window on the screen"
    atspi gone frame "~^Parlevox" || fail "Escape minimised the main window instead of hiding it"
    second_start
    wait_for 10 window_on_screen || fail "a second start did not show the window after Escape"
    # Minimised by the compositor (a middle click on the title bar, as the
    # user's settings have it), which tells the program nothing: a second
    # start brings the window back.
    read -r wx wy _ < <(window_box) || fail "the main window is not on the screen"
    pointer_shown_at $((wx + 20)) $((wy + 15)) || fail "weston did not take the pointer to the title bar"
    DISPLAY=$xvfb_display xdotool click 2
    wait_for 10 window_off_screen || fail "the middle click on the title bar did not minimise the main window"
    second_start
    wait_for 10 window_on_screen || fail "a second start did not bring the minimised window back"
    exit_phone
    [ "$(places)" = "$before" ] || fail "the saved places became: $(places)"
    quiet_phone
    ;;

menus)
    # The main menu's account items: check items, a name with '&' in it, and
    # the edit submenu that comes while no account is active and goes again;
    # each item chosen runs its command.
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice Account.label=Alice
    printf '[Account2]\nserver=\ndomain=127.0.0.1\nusername=bob\nlabel=Bob & Co\ntransport=udp\n' >>"$ini"
    active() { grep -qx "accountId=$1" "$ini"; }
    start_phone
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi --state checked wait "check menu item" Alice >/dev/null || fail "the active account is not checked"
    atspi press "check menu item" "Bob & Co" || fail "the menu does not list Bob & Co"
    wait_for 10 active 2 || fail "the second account did not become active"
    # The active account chosen again is no longer active: the edit items
    # are then in a submenu.
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi --state checked press "check menu item" "Bob & Co" || fail "Bob & Co is not checked"
    wait_for 10 active 0 || fail "the active account was not deactivated"
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi press menu "Edit Account" || fail "no Edit Account submenu"
    atspi press "menu item" "Bob & Co" || fail "the edit submenu does not list Bob & Co"
    atspi --timeout 15 wait frame Account >/dev/null || fail "the edit submenu's item opened no account dialog"
    [ "$(atspi --window Account text text "Telefon Login")" = bob ] || fail "the account dialog is not Bob's"
    atspi --window Account press "push button" Cancel || fail "no Cancel in the account dialog"
    atspi gone frame Account || fail "Cancel left the account dialog open"
    # An account active again: its edit item stands in the submenu's place.
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi press "check menu item" Alice || fail "the menu does not list Alice"
    wait_for 10 active 1 || fail "Alice did not become active"
    screen_before_press
    atspi press "toggle button" Menu || fail "no Menu tab"
    atspi wait "menu item" "Edit Account" >/dev/null || fail "the menu has no edit item while Alice is active"
    [ "$(atspi count menu "Edit Account")" = 0 ] || fail "the edit submenu stays while an account is active"
    wait_for 10 menu_on_screen || fail "the main menu is not on the screen"
    DISPLAY=$xvfb_display xdotool key Escape
    atspi gone "menu item" "Edit Account" || fail "Escape did not close the menu"
    exit_phone
    quiet_phone
    ;;

headless)
    write_phone_ini "$ini" "sourcePort=$phone_port" Account.username=alice
    started=$SECONDS
    running() { ! ended "$phone_pid" || fail "the program ended $((SECONDS - started)) s after its start"; }
    start_phone
    atspi press "toggle button" Menu || fail "no Menu tab"
    callee bob "$(answering)"
    running
    second_start "sip:bob@127.0.0.1:$sipp_port"
    # Without a seat no menu opens, so nothing brings the call window up:
    # the call runs on the dial pad.
    atspi --timeout 15 wait "status bar" "~^Connected" >/dev/null || fail "the call to bob did not connect"
    while [ $((SECONDS - started)) -lt 30 ]; do
        running
        sleep 1
    done
    atspi press "push button" "End Call" || fail "no End Call"
    sipp_succeeds bob
    exit_phone
    quiet_phone
    ;;

away)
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
        "ret = dbus.UInt64(int(open('$work/idle-ms').read()))" >/dev/null ||
        fail "the idle monitor has no GetIdletime"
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
    atspi --timeout 15 wait "status bar" Online >/dev/null ||
        fail "the program did not come back on the session's activity"
    exit_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
