#!/usr/bin/env bash
# The program on each desktop the GUI tests use: it starts, its main window
# is mapped and managed by the desktop's window manager (framed and listed by
# it; on a bare X server neither), and where the desktop has a tray its icon
# is docked there. On a Wayland desktop without Xwayland it is a client of
# the compositor alone: none of its windows is on an X server. On none does
# the toolkit report a fault. A screenshot of each is left in OUTPUT_DIR (none
# without a screen).
#   desktops_test.sh DESKTOP PROGRAM OUTPUT_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"

kind=$1
program=$2
output_dir=$3
# What each desktop must be: the name its window manager gives itself (none:
# no window manager), whether it has a tray, whether the program's windows
# are on an X server, and whether the window manager lists its clients and
# their frames' extents (weston's for Xwayland frames them, does neither).
on_x=yes lists=yes
case "$kind" in
bare) want_wm='' want_tray=no ;;
bare+tray) want_wm='' want_tray=yes ;;
openbox) want_wm=Openbox want_tray=no ;;
openbox+tray) want_wm=Openbox want_tray=yes ;;
xfwm4) want_wm=Xfwm4 want_tray=yes ;;
icewm) want_wm=IceWM want_tray=yes ;;
fluxbox) want_wm=Fluxbox want_tray=yes ;;
mutter) want_wm=Mutter want_tray=no ;;
weston+xwayland) want_wm="Weston WM" want_tray=no lists=no ;;
weston | weston-headless) want_wm='' want_tray=no on_x=no ;;
*)
    echo "FAIL: no desktop '$kind' to prove" >&2
    exit 1
    ;;
esac

gui_test "desktop-$kind" "$kind" import

fail() {
    echo "FAIL: $kind: $*" >&2
    DISPLAY=${DISPLAY:-$xvfb_display} xwininfo -root -tree >"$work/tree.txt" 2>&1 || true
    show_logs 80 "$work/tree.txt" "$work"/*.log
    exit 1
}

# parent WINDOW: the window that WINDOW is a child of. (Without a window
# xwininfo would wait for one to be clicked.)
parent() {
    [ -n "$1" ] || return 1
    xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'
}
root=$(DISPLAY=${DISPLAY:-$xvfb_display} xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
hex() { printf '0x%x' "$1"; }
clients() { xprop -root _NET_CLIENT_LIST 2>/dev/null | sed 's/^[^#]*# //; s/, /\n/g'; }
# The program's windows: its main window (titled after the product) and its
# tray icon (named after the program).
program_window() {
    local w
    for w in $(xdotool search --onlyvisible --class Parlevox 2>/dev/null); do
        xprop -id "$w" WM_NAME 2>/dev/null | grep -q "= \"$1" && { hex "$w"; return 0; }
    done
    return 1
}
main_window() { program_window 'Parlevox'; }
tray_icon() { program_window 'parlevox"$'; }
# tray_client: the X client that owns the tray selection (trayer, the panel
# or the window manager); nothing without a tray. client WINDOW: the X client
# that made the window.
tray_client() { /usr/bin/python3 "$gui_support_dir/x_clients.py" tray-client; }
client() { /usr/bin/python3 "$gui_support_dir/x_clients.py" client "$1"; }

mkdir -p "$work/phone"
write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$(free_port)" Account.username=alice
launch_phone "$work/phone" "$work" "$program"
atspi --timeout 30 wait "toggle button" Dialpad >/dev/null || fail "the main window did not open"
if [ "$on_x" = no ]; then
    # No window of the program's on the session's X server, and none other.
    [ -z "${DISPLAY:-}" ] || fail "DISPLAY is set on a desktop without Xwayland"
    [ -z "$(DISPLAY=$xvfb_display xdotool search --class Parlevox 2>/dev/null)" ] ||
        fail "the program made windows on the X server"
    atspi wait frame "~^Parlevox" >/dev/null || fail "the main window is not shown"
else
    wait_for 10 main_window >/dev/null || fail "the main window is not on the screen"
    main=$(main_window)

    running_wm=$(gui_wm_name)
    if [ -z "$want_wm" ]; then
        [ -z "$running_wm" ] || fail "a window manager runs: $running_wm"
        [ "$(parent "$main")" = "$root" ] || fail "the main window was reparented without a window manager"
        ! xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state' || fail "something set WM_STATE"
    else
        case "$running_wm" in
        "$want_wm"*) ;;
        *) fail "the window manager is '${running_wm:-none}', not $want_wm" ;;
        esac
        # A window manager frames what it manages, lists it and gives it its
        # state.
        managed() {
            [ "$(parent "$main")" != "$root" ] && { [ "$lists" = no ] || clients | grep -qix "$main"; } &&
                xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
        }
        wait_for 10 managed ||
            fail "$want_wm does not manage the main window (parent $(parent "$main"), $(xprop -id "$main" WM_STATE | paste -sd' '))"
        [ "$lists" = no ] || xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' ||
            fail "$want_wm set no frame extents"
    fi

    if [ "$want_tray" = yes ]; then
        # Docked: the icon shows in a window that the tray made for it (the
        # tray is the X client that owns the tray selection), not as a window
        # of its own.
        docked() {
            local icon holder tray
            icon=$(tray_icon) && holder=$(parent "$icon") && tray=$(tray_client) && [ -n "$tray" ] &&
                [ "$holder" != "$root" ] && ! clients | grep -qix "$icon" && [ "$(client "$holder")" = "$tray" ]
        }
        wait_for 15 docked || fail "the icon is not docked in the tray (icon $(tray_icon || echo none)" \
            "in $(parent "$(tray_icon)"), the tray's client $(tray_client))"
    else
        # Without a tray the icon has nothing to show in.
        [ -z "$(tray_client)" ] || fail "a tray runs"
        [ -z "$(tray_icon)" ] || fail "an icon shows without a tray"
    fi
fi

sleep 0.5  # the desktop's own redraw after the windows came
if [ "$kind" != weston-headless ]; then
    DISPLAY=$xvfb_display import -window root "$output_dir/desktop-$kind.png" || fail "no screenshot"
fi
# shellcheck disable=SC2154 # phone_end: set by end_phone
end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
phone_pid=
# The toolkit reported nothing, with a seat or without one.
if reports=$(toolkit_reports "$work/phone.log"); then
    fail "the phone printed the toolkit's reports: $(head -n 3 <<<"$reports")"
fi
echo "PASS: $kind"
