#!/usr/bin/env bash
# Sleep and wake as the login manager announces them.
#   suspend_resume_test.sh PROGRAM
# The program, registered at kamailio, holds the login manager's delay lock
# on sleep. When a sleep is announced it unregisters (a REGISTER with
# "Expires: 0" reaches the registrar), the status bar says so, and the lock
# is given back once the registrar has answered; after the resume it
# registers again, the status bar says "Online" and the lock is taken again.
# With the registrar not answering, the sleep waits a few seconds only. The
# same signal from any other client of the bus does nothing.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../../support/gui_session.sh
source "$here/../../support/gui_session.sh"
program=$1

# The login manager's stand-in; skipped (77) without it, except in CI.
if ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null || ! gui_tools_present; then
    echo "missing python3-dbusmock or the desktop session's tools" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

enter_loopback_netns "$@"
start_gui_test parlevox-e2e-power
fail() {
    echo "FAIL: $*" >&2
    atspi dump >&2 2>/dev/null || true
    show_logs 40 "$work"/*.log
    exit 1
}
start_gui_session "$work" || fail "no desktop session"

# A system bus of our own, with a configuration of its own, and the login
# manager on it.
cat >"$work/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/run/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
: >"$work/system-bus.pid"
dbus-daemon --config-file="$work/system-bus.conf" --fork --nosyslog --print-pid=4 \
    4>"$work/system-bus.pid" 2>>"$work/system-bus.log" </dev/null
wait_for 5 test -s "$work/system-bus.pid" || fail "no system bus"
peer_pids+=("$(head -n 1 "$work/system-bus.pid")")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/run/system_bus_socket"
/usr/bin/python3 -m dbusmock --system --template logind </dev/null >>"$work/dbusmock.log" 2>&1 &
mock_pid=$!
login() { dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "$@" 2>>"$work/dbus-send.log"; }
wait_for 10 login org.freedesktop.login1.Manager.ListSessions >/dev/null || fail "the login manager did not start"
# Stopped before the bus (the peers stop in order).
peer_pids=("$mock_pid" "${peer_pids[@]}")
# Parlevox's lock on sleep, in delay mode (a block lock would stop the sleep).
sleep_delayed() {
    login org.freedesktop.login1.Manager.ListInhibitors | grep -A3 '"sleep"' | tr -d '\n' |
        grep -q '"Parlevox".*"delay"'
}
sleep_free() { ! sleep_delayed; }

# The registrar, which logs every REGISTER it takes.
kport=$(free_port) || fail "no free port"
sed -e "s|@DIR@|$work|g" -e "s|@PORT@|$kport|g" "$here/../../gui/registrar.cfg.in" >"$work/kamailio.cfg"
kamailio -DD -E -f "$work/kamailio.cfg" -P "$work/kamailio.pid" -Y "$work" -w "$work" -m 64 -M 8 \
    >"$work/kamailio.log" 2>&1 &
kamailio_pid=$!
peer_pids+=("$kamailio_pid")
wait_for 10 sh -c "[ -S '$work/ctl' ] && kamcmd -s 'unix:$work/ctl' core.version" >/dev/null 2>&1 ||
    fail "kamailio did not start"
registered() { kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null | grep -q 'AoR: alice'; }
unregistered() { ! registered; }
registers() { grep -c 'REGISTER call-id=.* expires=[1-9]' "$work/kamailio.log"; }
unregisters() { grep -c 'REGISTER call-id=.* expires=0 ' "$work/kamailio.log"; }
status_is() { atspi --timeout "${2:-10}" wait "status bar" "$1" >/dev/null; }

mkdir -p "$work/phone"
write_phone_ini "$work/phone/parlevox.ini" "sourcePort=$(free_port)" Account.username=alice \
    Account.server="127.0.0.1:$kport"
launch_phone "$work/phone" "$work" "$program"
wait_while_alive "$phone_pid" 20 registered || fail "alice did not register"
status_is Online || fail "the status bar does not say Online"
wait_for 10 sleep_delayed || fail "the program holds no delay lock on sleep"
[ "$(unregisters)" = 0 ] || fail "an unregistration before any sleep"

# The same signal from another client of the bus is no sleep, whether it is
# broadcast or sent to the program's own connection.
dbus-send --system --type=signal /org/freedesktop/login1 org.freedesktop.login1.Manager.PrepareForSleep \
    boolean:true || fail "cannot send a signal"
prepare_for_sleep --to "$phone_pid" 1 || fail "cannot send a signal to the program's connection"
sleep 1
! grep -q 'Suspend: unregister' "$work/phone.log" || fail "a sleep announced by another client was taken"
registered || fail "a sleep announced by another client unregistered alice"

# A sleep: the registrar hears the unregistration and answers it, the status
# bar shows the program without an account, and the sleep may go ahead well
# before the program's bound of 3 s.
prepare_for_sleep 1 || fail "cannot send PrepareForSleep"
wait_for 2 sleep_free || fail "the lock was not given back after the registrar answered"
wait_for 5 unregistered || fail "alice is still registered after the sleep began"
[ "$(unregisters)" = 1 ] || fail "$(unregisters) unregistrations reached the registrar, expected 1"
status_is Parlevox || fail "the status bar does not show the unregistered state"
before=$(registers)

# The resume: a fresh registration, "Online", and the lock for the next sleep.
prepare_for_sleep 0 || fail "cannot send PrepareForSleep"
wait_for 10 registered || fail "alice did not register again after the resume"
[ "$(registers)" -gt "$before" ] || fail "no new REGISTER after the resume"
status_is Online || fail "the status bar does not say Online after the resume"
wait_for 10 sleep_delayed || fail "the delay lock was not taken again after the resume"

# A registrar that does not answer (all its processes stopped): the sleep
# waits, but not for long. Timed from the signal to the lock given back, so
# that a loaded machine can only make the wait look longer.
mapfile -t kamailio_all < <(echo "$kamailio_pid"; pgrep -P "$kamailio_pid")
kill -STOP "${kamailio_all[@]}"
signalled=$(date +%s%N)
prepare_for_sleep 1 || fail "cannot send PrepareForSleep"
wait_for 10 sleep_free || fail "the sleep waited far more than about 3 s for a registrar that does not answer"
waited_ms=$((($(date +%s%N) - signalled) / 1000000))
[ "$waited_ms" -ge 1000 ] || fail "the sleep did not wait for the registrar's answer (free after $waited_ms ms)"
status_is Parlevox || fail "the status bar does not show the unregistered state"
kill -CONT "${kamailio_all[@]}"
wait_for 5 unregistered || fail "the unregistration did not reach the registrar"
prepare_for_sleep 0 || fail "cannot send PrepareForSleep"
wait_for 10 registered || fail "alice did not register again after the second resume"
status_is Online || fail "the status bar does not say Online after the second resume"

end_phone "$work/phone" "$work" "$phone_pid" || fail "$phone_end"
phone_pid=
grep -q 'Resume: register the account again' "$work/phone.log" || fail "the resume was not logged"
echo "PASS: suspend_resume"
