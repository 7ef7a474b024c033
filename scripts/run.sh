#!/usr/bin/env bash
# Installs what is missing, builds Parlevox and starts it. The program runs
# portable from build/app, with its own parlevox.ini beside it; no account is
# needed. Arguments go to the program (a number or address to dial, /answer,
# /hangupall, /exit, /minimized, /hidden). Without a display (neither an X
# display nor a Wayland session) it starts a private X server on :99 (the
# first free display when another program holds :99; screenshots: DISPLAY=:99
# import -window root x.png) and ends it when the program ends.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$("$top/scripts/bootstrap.sh" | tail -n 1)
# The program and what it needs to run (its event sounds); the tests are
# built by scripts/test.sh.
"$top/scripts/build.sh" "$prefix" parlevox
program=$top/build/app/parlevox

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program" "$@"
fi
if xdpyinfo -display :99 >/dev/null 2>&1; then
    # Another run's X server: a second start hands its arguments over there.
    export DISPLAY=:99
    exec "$program" "$@"
fi
# :99, or the first free display when another program holds :99.
display_file=$(mktemp)
if [ -e /tmp/.X99-lock ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
else
    echo 99 >"$display_file"
    Xvfb :99 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
fi
xvfb_pid=$!
program_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
stop() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -f "$display_file"
    return 0
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
ready=
for _ in $(seq 50); do
    if [ -s "$display_file" ]; then
        DISPLAY=:$(head -n 1 "$display_file")
        export DISPLAY
        xdpyinfo >/dev/null 2>&1 && ready=1 && break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$ready" ] || { echo "run: the private X server did not start" >&2; exit 1; }
echo "run: no display was set; Parlevox is on the private X server $DISPLAY" >&2
status=0
"$program" "$@" &
program_pid=$!
wait "$program_pid" || status=$?
program_pid=
exit "$status"
