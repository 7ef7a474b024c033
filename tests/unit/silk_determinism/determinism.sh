#!/usr/bin/env bash
# Builds the SILK codec four times (debug, optimised, with the address and
# undefined-behaviour sanitizers, and with every vector loop left out) and
# checks that the encoder gives the same bytes for the same input in each.
# Usage: determinism.sh SOURCE_ROOT
set -euo pipefail
top=$1
work=$(mktemp -d /tmp/parlevox-silk-determinism.XXXXXX)
trap 'rm -rf "$work"' EXIT
sources=("$top"/codecs/silk_codec/*.cpp "$top"/tests/unit/silk_determinism/encode_hash.cpp)
cxx=${CXX:-g++}
sanitizer_cxx=$cxx
command -v clang++ >/dev/null && sanitizer_cxx=clang++
declare -A flags=(
    [debug]="$cxx -O0 -g"
    [optimised]="$cxx -O3 -march=native"
    [sanitizer]="$sanitizer_cxx -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined"
    [scalar]="$cxx -O2 -DSILK_SCALAR_ONLY"
)
first=
status=0
for build in debug optimised sanitizer scalar; do
    # shellcheck disable=SC2086
    ${flags[$build]} -std=c++17 -I"$top" "${sources[@]}" -o "$work/$build" 2>"$work/$build.log" ||
        { echo "FAIL $build build"; tail -20 "$work/$build.log"; exit 1; }
    hash=$("$work/$build")
    echo "$build: $hash"
    if [ -z "$first" ]; then
        first=$hash
    elif [ "$hash" != "$first" ]; then
        echo "FAIL $build gives other bytes"
        status=1
    fi
done
[ "$status" = 0 ] && echo "ok   the same bytes in every build"
exit "$status"
