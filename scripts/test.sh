#!/usr/bin/env bash
# Installs what is missing, builds Parlevox and runs every test.
# Extra arguments go to ctest (for example: -L unit).
#
# Run it as yourself (sudo is asked for only when Debian packages are
# missing) or as root. Started with sudo by a user, only the installation of
# packages runs as root: the build, the pjproject cache and the tests stay the
# user's, so a later scripts/run.sh of that user still works.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    "$top/scripts/bootstrap.sh" --packages-only
    user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    # What an earlier run as root left in the user's build and cache goes
    # back to the user.
    for dir in "$top/build" "${PARLEVOX_CACHE:-$user_home/.cache/parlevox}"; do
        [ -e "$dir" ] && find "$dir" -uid 0 -exec chown -h "$SUDO_USER:" {} +
    done
    exec runuser -u "$SUDO_USER" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND \
        HOME="$user_home" "$0" "$@"
fi

prefix=$("$top/scripts/bootstrap.sh" | tail -n 1)
"$top/scripts/build.sh" "$prefix"

# Every process the tests start carries this run's mark in its environment:
# after the run none may be left (other runs on the machine carry other
# marks). A test killed for running out of time has its leftovers ended by
# its launcher's guard, which notes them in $ended.
run="PARLEVOX_TEST_SUITE=$$-$(date +%s%N)"
ended=$top/build/Testing/ended-after-kill.log
mkdir -p "$top/build/Testing"
rm -f "$ended"
status=0
# GUI tests need a display: give the whole run a private X server.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
    env "$run" PARLEVOX_TEST_REPORT="$ended" \
    ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)" "$@" || status=$?
if [ -s "$ended" ]; then
    echo "Tests that were killed left processes, ended after them:"
    cat "$ended"
fi
"$top/build/tests/test_launcher" --leftovers "$run" || status=1
exit "$status"
