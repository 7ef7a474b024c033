#!/usr/bin/env bash
# The program as the desktop sees it once installed by `cmake --install` into
# a temporary prefix other than the configured one: the desktop entry passes
# desktop-file-validate and names an icon that is installed; the program,
# started by name from another folder, keeps its settings in the user's
# configuration folder, leaves that folder's files of a portable copy's names
# alone and rings an incoming call (a sipp caller) with the sound from the
# prefix's data folder; the entry's "Exit" action, launched as the entry gives
# it, ends the running instance.
#   desktop_entry_test.sh BUILD_DIR SCENARIO
set -u
shopt -u patsub_replacement 2>/dev/null || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"
build_dir=$1
caller_scenario=$2

gui_test desktop_entry bare sipp sha256sum desktop-file-validate cmake
fail() {
    echo "FAIL: $*" >&2
    show_logs 40 "$work"/*.log "$work"/caller-messages.txt
    exit 1
}

prefix=$work/prefix
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
[ "$configured" != "$prefix" ] || fail "the build is configured for the test's own prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
entry=$prefix/share/applications/parlevox.desktop
[ -f "$entry" ] || fail "no desktop entry installed"
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate.log")"
[ -s "$work/validate.log" ] && fail "desktop-file-validate warns: $(cat "$work/validate.log")"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}px icon named $icon"
done
[ -x "$prefix/bin/parlevox" ] || fail "the program was not installed"
for sound in ringin ringin2 ringout hangup messagein messageout; do
    [ -s "$prefix/share/parlevox/$sound.wav" ] || fail "the sound $sound.wav was not installed"
done

# The user's settings, in the configuration folder: an account without a
# server on a port of the test's choosing.
phone_port=$(free_port) || fail "no free port"
mkdir -p "$XDG_CONFIG_HOME/Parlevox"
write_phone_ini "$XDG_CONFIG_HOME/Parlevox/parlevox.ini" "sourcePort=$phone_port" Account.username=alice
# The folder it is started from holds the files a portable copy would take
# over: none of them may change, and nothing may be added there.
start=$work/start
mkdir -p "$start"
printf '[Settings]\nsourcePort=9\nmainX=77\n' >"$start/parlevox.ini"
printf '<contacts/>\n' >"$start/Contacts.xml"
printf 'an old log\n' >"$start/parlevox.log"
# The contents, inode and modification time of each file, and the listing.
snapshot() {
    (cd "$start" && ls -A && sha256sum -- * && stat -c '%n %i %Y' -- *)
}
snapshot >"$work/start-before.txt"

export PATH="$prefix/bin:$PATH"
# Started by name, as a desktop starts it.
(cd "$start" && exec parlevox) </dev/null >"$work/phone-out.log" 2>"$work/phone.log" &
phone_pid=$!
atspi --timeout 30 wait "toggle button" Menu || fail "the installed program did not open its window"
# Its transport is on the configuration folder's port: it read those settings.
wait_for 20 grep -q "published address is 127.0.0.1:$phone_port" "$work/phone.log" ||
    fail "the program did not use the settings of the configuration folder"

# A caller rings it; the call is declined once the ringing sound plays.
sed -e "s/@FROM_USER@/carol/g" -e "s/@FROM_NAME@//g" -e "s/@STATUS@/603/g" "$caller_scenario" \
    >"$work/caller.xml"
sipp_port=$(free_port) || fail "no free port"
media_port=$(sipp_media_port) || fail "no free port"
sipp "127.0.0.1:$phone_port" -sf "$work/caller.xml" -i 127.0.0.1 -p "$sipp_port" -mp "$media_port" -m 1 \
    -timeout 60s -nostdin -trace_err -error_file "$work/caller-errors.log" -trace_msg \
    -message_file "$work/caller-messages.txt" >"$work/caller.log" 2>&1 &
caller_pid=$!
peer_pids+=("$caller_pid")
ring=$prefix/share/parlevox/ringin.wav
# The sound plays in a loop while the call rings, so the file stays open.
ring_open() {
    local fd
    for fd in /proc/"$phone_pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$ring" ] && return 0
    done
    return 1
}
atspi --window "Incoming call" --timeout 20 wait "push button" Decline || fail "no incoming-call window"
wait_for 10 ring_open || fail "the ringing call did not open $ring"
grep -qF "Creating file player: $ring" "$work/phone.log" || fail "the stack's log names another ringing sound"
atspi --window "Incoming call" press "push button" Decline || fail "cannot press Decline"
wait_for 40 ended "$caller_pid" || fail "the caller did not finish"
rc=0
wait "$caller_pid" || rc=$?
[ "$rc" = 0 ] || fail "the caller's scenario failed (exit $rc)"

# The action as a desktop launches it: its Exec line, found on PATH.
/usr/bin/python3 - "$entry" >"$work/launch.log" 2>&1 <<'PY' || fail "the Exit action could not be launched"
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
assert "Exit" in info.list_actions(), info.list_actions()
assert info.get_action_name("Exit") == "Exit"
info.launch_action("Exit", None)
PY
wait_for 15 ended "$phone_pid" || fail "the Exit action did not end the running instance"
rc=0
wait "$phone_pid" || rc=$?
phone_pid=
[ "$rc" = 0 ] || fail "the program ended with status $rc"

snapshot >"$work/start-after.txt"
diff "$work/start-before.txt" "$work/start-after.txt" >"$work/start-diff.log" ||
    fail "the program changed the folder it was started from: $(cat "$work/start-diff.log")"
for name in parlevox.ini Contacts.xml parlevox.log; do
    [ -e "$prefix/bin/$name" ] && fail "the installed program keeps $name beside itself"
done
grep -q "^alwaysOnTop=" "$XDG_CONFIG_HOME/Parlevox/parlevox.ini" ||
    fail "the settings were not saved in the configuration folder"
echo "PASS"
