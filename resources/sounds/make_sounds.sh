#!/bin/sh
# Makes the program's event sounds (8 kHz mono 16-bit WAV, simple tone
# patterns) into the folder given:
#   ringin.wav      ringing, played in a loop: two bursts of 440+480 Hz, then a pause
#   ringin2.wav     a call arrives during another one: two short 440 Hz beeps
#   ringout.wav     one ring-back tone, repeated by the program: 1 s of 425 Hz
#   hangup.wav      a call ended: three falling tones
#   messagein.wav   two rising tones
#   messageout.wav  two falling tones
#   make_sounds.sh SOX OUTDIR
set -eu
sox=$1
out=$2
mkdir -p "$out"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/parlevox-sounds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
format="-r 8000 -c 1 -b 16 -e signed-integer"

# tone NAME SECONDS FREQ [FREQ2]: a tone with soft edges.
tone() {
    if [ $# -eq 4 ]; then
        "$sox" -n $format "$scratch/$1.wav" synth "$2" sine "$3" synth "$2" sine mix "$4" vol 0.35 fade 0.01 "$2" 0.01
    else
        "$sox" -n $format "$scratch/$1.wav" synth "$2" sine "$3" vol 0.5 fade 0.01 "$2" 0.01
    fi
}
# pause NAME SECONDS
pause() { "$sox" -n $format "$scratch/$1.wav" trim 0 "$2"; }
# join OUTPUT PARTS...
join() {
    target=$1
    shift
    files=
    for part in "$@"; do files="$files $scratch/$part.wav"; done
    # shellcheck disable=SC2086
    "$sox" $files "$scratch/$target"
    mv "$scratch/$target" "$out/$target"
}

tone ring 0.4 440 480
pause gap 0.2
pause rest 2
join ringin.wav ring gap ring rest

tone beep 0.15 440
pause short 0.1
join ringin2.wav beep short beep

tone back 1 425
join ringout.wav back

tone h1 0.12 660
tone h2 0.12 550
tone h3 0.18 440
pause tiny 0.04
join hangup.wav h1 tiny h2 tiny h3

tone m1 0.1 880
tone m2 0.14 1320
join messagein.wav m1 tiny m2
join messageout.wav m2 tiny m1
