#!/usr/bin/env bash
# The desktop entry as the desktop sees it once installed: installed by
# `cmake --install` into a temporary prefix, it passes desktop-file-validate,
# names an icon that is installed, and its "Exit" action, launched as the entry
# gives it, ends the running instance.
#   desktop_entry_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../support/common.sh
source "$here/../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=../support/gui_session.sh
source "$here/../support/gui_session.sh"
build_dir=$1

# Skipped (77) without the session's tools, except in CI.
if ! gui_tools_present; then
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

work=$(mktemp -d /tmp/parlevox-desktop.XXXXXX)
phone_pid=
cleanup() {
    stop_pid "$phone_pid"
    stop_gui_session
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    show_logs 30 "$work"/*.log
    exit 1
}

prefix=$work/prefix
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

start_gui_session "$work" || fail "no desktop session"
export PATH="$prefix/bin:$PATH"
# Started by name, as a desktop starts it.
(cd "$work" && exec parlevox) </dev/null >"$work/phone.log" 2>&1 &
phone_pid=$!
atspi --timeout 30 wait "toggle button" Menu || fail "the installed program did not open its window"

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
echo "PASS"
