#!/usr/bin/env bash
# Configures and builds Parlevox into build/ at the repository root.
# Usage: scripts/build.sh PJPROJECT_PREFIX
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:?pjproject prefix}
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPJPROJECT_PREFIX="$prefix" >&2
cmake --build "$top/build" -j"$(nproc)" >&2
