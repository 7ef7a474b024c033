#!/usr/bin/env bash
# SILK decoder benchmark: speed as a multiple of real time, hashes of our
# output (to compare builds: speed work must leave them as they are), then
# instructions per second of audio under callgrind, ours against libopus's
# SILK mode.
# Then the encoder's analysis stages: instructions per second of the same
# speech for each stage at each complexity.
# Usage: bench_silk_decoder.sh BENCH_PROGRAM [ANALYSIS_PROGRAM]. Prints figures;
# fails only when a program itself cannot run.
set -euo pipefail
bench=$1
analysis=${2:-}
work=$(mktemp -d /tmp/parlevox-bench-silk.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/bench_common.sh"

bench_speech "$work"

"$bench" "${speech[@]}" --write "$work"
"$bench" --hash "$work"

if ! command -v valgrind >/dev/null; then
    echo "valgrind missing: no instruction counts"
    exit 0
fi
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bench" --callgrind "$work" \
    >/dev/null 2>"$work/callgrind.log" || { echo "callgrind run failed"; tail -5 "$work/callgrind.log"; exit 0; }

echo "instructions per second of audio (callgrind Ir):"
ours16='' encoded16='' theirs16=''
while read -r name rate seconds; do
    per_second=$(bench_ir_per_second "$work/cg.out" "$name" "$seconds")
    [ -n "$per_second" ] || continue
    printf '  %-8s %6.2f M Ir/s\n' "$name" "$(awk -v v="$per_second" 'BEGIN {print v / 1e6}')"
    [ "$name" = silk16 ] && ours16=$per_second
    [ "$name" = enc16 ] && encoded16=$per_second
    [ "$name" = opus16 ] && theirs16=$per_second
done < "$work/streams.txt"
if [ -n "$ours16" ] && [ -n "$theirs16" ]; then
    awk -v a="$ours16" -v b="$theirs16" \
        'BEGIN {printf "instructions, ours over libopus at 16 kHz: %.2f (target <= 0.6)\n", a / b}'
fi
if [ -n "$encoded16" ] && [ -n "$theirs16" ]; then
    awk -v a="$encoded16" -v b="$theirs16" \
        'BEGIN {printf "instructions on our encoder'"'"'s packets, ours over libopus at 16 kHz: %.2f\n", a / b}'
fi

[ -n "$analysis" ] || exit 0
# Each stage's inclusive count from one callgrind run per complexity.
stages="voice_activity:silk_core_voice_activity pitch:silk_core_pitch_search \
noise_shaping:silk_core_noise_shaping_analysis prefilter:silk_core_prefilter \
ltp:silk_core_find_ltp lpc_nlsf:silk_core_find_lpc,silk_core_residual_energy"
echo "encoder analysis, instructions per second of 16 kHz speech (callgrind Ir, M/s):"
printf '  %-14s %10s %10s %10s\n' stage "c0" "c1" "c2"
declare -A cost
for c in 0 1 2; do
    out="$work/cg-analysis-$c.out"
    seconds=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$analysis" "${speech[1]:-none}" "$c" \
        2>"$work/callgrind-analysis.log") || { echo "callgrind run failed"; tail -5 "$work/callgrind-analysis.log"; exit 0; }
    dump=$(ls "$out".* 2>/dev/null | head -1 || true)
    [ -n "$dump" ] || dump=$out
    callgrind_annotate --inclusive=yes --threshold=100 "$dump" >"$work/annotate-$c.txt" 2>/dev/null || true
    for entry in $stages; do
        name=${entry%%:*}
        total=0
        for fn in $(echo "${entry#*:}" | tr ',' ' '); do
            ir=$(awk -v fn="$fn" '{ for (i = 1; i <= NF; ++i) if ($i ~ (":" fn "(\\(|$| )") || $i ~ (":" fn "$")) { gsub(",", "", $1); print $1; exit } }' \
                "$work/annotate-$c.txt")
            total=$((total + ${ir:-0}))
        done
        cost[$name,$c]=$(awk -v ir="$total" -v s="$seconds" 'BEGIN {printf "%.2f", ir / s / 1e6}')
    done
done
for entry in $stages; do
    name=${entry%%:*}
    printf '  %-14s %10s %10s %10s\n' "$name" "${cost[$name,0]}" "${cost[$name,1]}" "${cost[$name,2]}"
done
echo "  (estimates to beat at complexity 2: pitch 3, noise shaping + prefilter 4, LPC/NLSF 2)"
