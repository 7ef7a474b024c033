#!/usr/bin/env bash
# Installs what is missing, builds Parlevox and runs every test.
# Extra arguments go to ctest (for example: -L unit).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$("$top/scripts/bootstrap.sh" | tail -n 1)
"$top/scripts/build.sh" "$prefix"
# GUI tests need a display: give the whole run a private X server.
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
    ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)" "$@"
