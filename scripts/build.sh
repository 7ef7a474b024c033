#!/usr/bin/env bash
# Configures and builds Parlevox into build/ at the repository root.
# Usage: scripts/build.sh PJPROJECT_PREFIX [TARGET...]
# Without targets everything is built, the tests and benchmarks included;
# with them, only those targets and what they need.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:?pjproject prefix}
shift
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPJPROJECT_PREFIX="$prefix" >&2
cmake --build "$top/build" -j"$(nproc)" "${targets[@]}" >&2
