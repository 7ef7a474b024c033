#!/usr/bin/env bash
# Builds the SILK codec four times (debug, optimised, with the address and
# undefined-behaviour sanitizers, and with every vector loop left out) and
# checks that the encoder gives the same bytes, and the decoder the same
# output, for the same input in each. The input is espeak-ng speech with
# pauses at every API rate (made here with sox, repeatable) and a tone.
# Says so when this processor cannot run the vector paths, since then every
# build ran the plain loops.
# Usage: determinism.sh SOURCE_ROOT
set -euo pipefail
top=$1
work=$(mktemp -d /tmp/parlevox-silk-determinism.XXXXXX)
trap 'rm -rf "$work"' EXIT
sources=("$top"/codecs/silk_codec/*.cpp "$top"/tests/unit/silk_determinism/encode_hash.cpp)

espeak-ng -s 150 -w "$work/speech.wav" \
    "Seven, eight, nine. Please leave a message after the tone, and we will call you back." ||
    { echo "FAIL espeak-ng"; exit 1; }
for rate in 8000 12000 16000 24000 32000 44100 48000; do
    # A second of silence after the speech, and all of it twice.
    sox -R "$work/speech.wav" -r "$rate" -c 1 -b 16 -e signed-integer -t raw "$work/speech_$rate.raw" \
        pad 0 1 repeat 1 2>/dev/null || { echo "FAIL sox at $rate Hz"; exit 1; }
done

cxx=${CXX:-g++}
sanitizer_cxx=$cxx
command -v clang++ >/dev/null && sanitizer_cxx=clang++
declare -A flags=(
    [debug]="$cxx -O0 -g"
    [optimised]="$cxx -O3 -march=native"
    [sanitizer]="$sanitizer_cxx -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined"
    [scalar]="$cxx -O2 -DSILK_SCALAR_ONLY"
)
# Each build is made and run beside the others; their results are compared
# in order once all are done.
make_and_run() {
    # shellcheck disable=SC2086
    ${flags[$1]} -std=c++17 -I"$top" "${sources[@]}" -o "$work/$1" 2>"$work/$1.log" ||
        { echo "build" >"$work/$1.failed"; return; }
    "$work/$1" "$work" >"$work/$1.out" 2>"$work/$1.err" || echo "run" >"$work/$1.failed"
}
builds=(debug optimised sanitizer scalar)
pids=()
for build in "${builds[@]}"; do
    make_and_run "$build" &
    pids+=($!)
done
wait "${pids[@]}"
first=
status=0
for build in "${builds[@]}"; do
    if [ -e "$work/$build.failed" ]; then
        if [ "$(cat "$work/$build.failed")" = build ]; then
            echo "FAIL $build build"
            tail -20 "$work/$build.log"
            exit 1
        fi
        echo "FAIL $build run"
        cat "$work/$build.err"
        status=1
        continue
    fi
    hash=$(head -1 "$work/$build.out")
    echo "$build: $hash ($(sed -n 2p "$work/$build.out"))"
    if [ -z "$first" ]; then
        first=$hash
        cat "$work/$build.err"
    elif [ "$hash" != "$first" ]; then
        echo "FAIL $build gives other bytes"
        status=1
    fi
done
if grep -q "not run" "$work/optimised.out" 2>/dev/null; then
    echo "note: this processor has no AVX2, so every build ran the plain loops: the vector paths were not compared"
fi
[ "$status" = 0 ] && echo "ok   the same bytes in every build"
exit "$status"
