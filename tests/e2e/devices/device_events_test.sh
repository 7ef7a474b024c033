#!/usr/bin/env bash
# Device and session events through the real program.
#   device_events_test.sh CASE PROGRAM
# sound_server:    on the paced PulseAudio card, a null sink loaded and
#                  unloaded at once leads to exactly one device refresh; a
#                  volume, mute or default-device change to none; a restarted
#                  server is found again; the program ends cleanly while
#                  devices come and go.
# no_sound_server: without a sound server the program starts, hears nothing
#                  and ends cleanly.
# session_events:  a login manager (python3-dbusmock's logind template on a
#                  private bus): the unlock of the program's session and the
#                  resume after sleep each lead to one refresh; another
#                  session's unlock and the start of a sleep to none.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../audio/pulse_fixture.sh
source "$here/../audio/pulse_fixture.sh"

case_name=$1
program=$2

# The login manager's stand-in; skipped (77) without it, except in CI.
if [ "$case_name" = session_events ] && ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
    echo "missing python3-dbusmock" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

enter_loopback_netns "$@"

work=$(mktemp -d /tmp/parlevox-e2e-devices.XXXXXX)
phone_pid=
xvfb_pid=
bus_pid=
mock_pid=
cleanup() {
    stop_program "$phone_pid" "$?"
    stop_pid "$mock_pid"
    stop_pid "$bus_pid"
    [ "$case_name" = sound_server ] && pulse_stop "$work/card"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $case_name: $*" >&2
    show_logs 40 "$work"/*.log "$work"/card/*.log
    exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
export DISPLAY=$xvfb_display
mkdir -p "$work/phone"
# No bus of the machine is reached: the session bus and, unless a case makes
# one, the system bus do not exist.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"

count() { grep -c -- "$1" "$work/phone.log"; }
logged() { grep -q -- "$1" "$work/phone.log"; }
refreshes() { count 'Execute refresh devices'; }
refreshes_at_least() { [ "$(refreshes)" -ge "$1" ]; }

start_phone() {
    write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$(free_port)" Account.username=alice
    launch_phone "$work/phone" "$work" "$program"
    wait_while_alive "$phone_pid" 30 logged 'TLS listener is ready' || fail "the stack did not start"
}
stop_phone() {
    end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
    phone_pid=
}

# expect_refreshes N WHAT: N refreshes so far, also 2.5 s after the last
# event (the refresh runs 1.5 s after the last one of a burst).
expect_refreshes() {
    wait_for 6 refreshes_at_least "$1" || fail "$2: $(refreshes) refreshes, expected $1"
    sleep 2.5
    [ "$(refreshes)" = "$1" ] || fail "$2: $(refreshes) refreshes, expected $1"
}

case "$case_name" in
sound_server)
    pulse_start "$work/card" || fail "the sound server did not start"
    pulse_export "$work/card"
    start_phone
    # The program's listener is a client of the server.
    client_connected() { pactl list clients 2>/dev/null | grep -q 'application.name = "Parlevox"'; }
    wait_for 10 client_connected || fail "the program did not connect to the sound server"
    [ "$(refreshes)" = 0 ] || fail "a refresh without a device change"

    # A device that comes and goes at once: one burst, one refresh.
    module=$(pactl load-module module-null-sink sink_name=extra rate=48000 channels=1) ||
        fail "cannot load a null sink"
    pactl unload-module "$module" || fail "cannot unload the null sink"
    wait_for 5 logged 'OnDeviceStateChanged event, schedule refresh devices' || fail "the device change was not heard"
    expect_refreshes 1 "a null sink loaded and unloaded"

    # Volume, mute and the default device are no device changes.
    heard=$(count 'OnDeviceStateChanged event')
    for change in "set-sink-volume spk 40%" "set-sink-mute spk 1" "set-sink-mute spk 0" \
        "set-source-volume mic.monitor 70%" "set-default-sink mic" "set-default-sink spk"; do
        # shellcheck disable=SC2086 # the words of one command
        pactl $change || fail "pactl $change failed"
    done
    sleep 2
    [ "$(count 'OnDeviceStateChanged event')" = "$heard" ] || fail "a volume or default change was taken as a device change"
    expect_refreshes 1 "volume and default changes"

    # A second device later: one more refresh, and the device list has it.
    module=$(pactl load-module module-null-sink sink_name=later rate=48000 channels=1) || fail "cannot load a null sink"
    expect_refreshes 2 "a null sink loaded"
    pactl unload-module "$module"
    expect_refreshes 3 "the null sink unloaded"

    # The server restarts: the listener finds it again, refreshes once (the
    # devices may be others now) and hears the next change.
    pulse_stop "$work/card"
    pulse_start "$work/card" || fail "the sound server did not start again"
    wait_for 20 client_connected || fail "the program did not connect to the restarted sound server"
    expect_refreshes 4 "the sound server back"
    pactl load-module module-null-sink sink_name=after rate=48000 channels=1 >/dev/null || fail "cannot load a null sink"
    expect_refreshes 5 "a null sink loaded after the restart"
    # Ending while devices come and go: the listener stops cleanly.
    (for i in $(seq 40); do
        m=$(pactl load-module module-null-sink sink_name="churn$i" rate=48000 channels=1) || break
        pactl unload-module "$m" || break
    done) >/dev/null 2>&1 &
    churn_pid=$!
    sleep 0.3
    stop_phone
    stop_pid "$churn_pid"
    ;;
no_sound_server)
    private_session "$work"
    export PULSE_SERVER="unix:$work/run/no-sound-server"
    start_phone
    sleep 2
    logged 'OnDeviceStateChanged' && fail "a device event without a sound server"
    [ "$(refreshes)" = 0 ] || fail "a refresh without a sound server"
    stop_phone
    ;;
session_events)
    private_session "$work"
    # A private bus in the place of the system's, with the login manager on it.
    : >"$work/bus.address"
    : >"$work/bus.pid"
    dbus-daemon --session --fork --nosyslog --print-address=3 --print-pid=4 \
        3>"$work/bus.address" 4>"$work/bus.pid" 2>>"$work/dbus.log" </dev/null
    wait_for 5 test -s "$work/bus.pid" || fail "no bus"
    bus_pid=$(head -n 1 "$work/bus.pid")
    DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
    export DBUS_SYSTEM_BUS_ADDRESS
    /usr/bin/python3 -m dbusmock --system --template logind -l "$work/logind-calls.log" \
        </dev/null >>"$work/dbusmock.log" 2>&1 &
    mock_pid=$!
    login() { dbus-send --system --print-reply --dest=org.freedesktop.login1 "$@" >/dev/null 2>>"$work/dbus-send.log"; }
    wait_for 10 login /org/freedesktop/login1 org.freedesktop.login1.Manager.ListSessions ||
        fail "the login manager did not start"
    for s in c1 c2; do
        login /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession \
            string:$s string:seat0 uint32:1000 string:tester boolean:true || fail "cannot add session $s"
    done
    export XDG_SESSION_ID=c1
    start_phone
    wait_for 10 grep -q 'GetSession "c1"' "$work/logind-calls.log" || fail "the program did not ask for its session"
    # It asks for its sleep delay lock once it listens for the signals.
    wait_for 10 grep -q 'Inhibit "sleep"' "$work/logind-calls.log" || fail "the program did not subscribe"

    # The program's own session is unlocked: one refresh.
    login /org/freedesktop/login1/session/c1 org.freedesktop.login1.Session.Unlock || fail "no unlock"
    wait_for 5 logged 'WM_WTSSESSION_CHANGE received, schedule refresh devices' || fail "the unlock was not heard"
    expect_refreshes 1 "the session's unlock"
    # Another session's unlock: nothing.
    login /org/freedesktop/login1/session/c2 org.freedesktop.login1.Session.Unlock || fail "no unlock"
    expect_refreshes 1 "another session's unlock"
    # Going to sleep does nothing; waking up refreshes.
    prepare_for_sleep 1 || fail "cannot send PrepareForSleep"
    expect_refreshes 1 "the start of a sleep"
    prepare_for_sleep 0 || fail "cannot send PrepareForSleep"
    expect_refreshes 2 "the resume after sleep"
    [ "$(count 'WM_WTSSESSION_CHANGE received')" = 2 ] || fail "$(count 'WM_WTSSESSION_CHANGE received') session events, expected 2"
    stop_phone
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS: $case_name"
