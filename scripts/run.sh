#!/usr/bin/env bash
# Installs what is missing, builds Parlevox and starts it. The program runs
# portable from build/app, with its own parlevox.ini beside it; no account is
# needed. Arguments go to the program (a number or address to dial, /answer,
# /hangupall, /exit, /minimized, /hidden). Without a display it starts a
# private X server on :99 (screenshots: DISPLAY=:99 import -window root x.png).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$("$top/scripts/bootstrap.sh" | tail -n 1)
"$top/scripts/build.sh" "$prefix"
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:99
    if ! xdpyinfo -display :99 >/dev/null 2>&1; then
        Xvfb :99 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        sleep 0.5
    fi
    echo "run: no display was set; Parlevox is on the private X server :99" >&2
fi
exec "$top/build/app/parlevox" "$@"
