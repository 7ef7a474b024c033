# Shared by the SILK benchmark scripts (sourced, not run).

# Sets the array `speech` to `--speech FILE` with about 15 s of speech at
# 16 kHz mono written into the folder $1, or leaves it empty when espeak-ng or
# sox is missing (the programs then make a speech-like signal). sox runs
# repeatable (its dither otherwise draws new noise each run), so output hashes
# can be compared between runs.
bench_speech() {
    speech=()
    if command -v espeak-ng >/dev/null && command -v sox >/dev/null; then
        espeak-ng -s 150 -w "$1/speech.wav" \
            "The quick brown fox jumps over the lazy dog. A telephone call carries the voice \
of one person to another, far away, in real time. Please leave a message after the tone, \
and we will call you back as soon as we can. Seven, eight, nine, ten. \
Thank you for calling, goodbye." 2>/dev/null &&
            sox -R "$1/speech.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$1/speech.raw" &&
            speech=(--speech "$1/speech.raw")
    fi
    return 0
}

# Prints the instructions per second of the run named $2 over $3 seconds of
# audio, from its dump among the callgrind files $1.*; nothing when it has none.
bench_ir_per_second() {
    local dump ir
    dump=$(grep -l "^desc: Trigger: Client Request: $2\$" "$1".* 2>/dev/null | head -1 || true)
    [ -n "$dump" ] || return 0
    ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$dump")
    awk -v ir="$ir" -v s="$3" 'BEGIN {printf "%.0f", ir / s}'
}
