#!/usr/bin/env bash
# SILK encoder benchmark: speed as a multiple of real time, then instructions
# per second of 16 kHz speech under callgrind: our encoder at complexity 0, 1
# and 2 beside libopus's SILK-only encoder at complexity 0 and 10, and both
# decoders over those streams, with the ratios against the targets.
# Usage: bench_silk_encoder.sh BENCH_PROGRAM. Prints figures; fails only when
# the program itself cannot run.
set -euo pipefail
bench=$1
work=$(mktemp -d /tmp/parlevox-bench-silk-enc.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/bench_common.sh"

bench_speech "$work"

"$bench" "${speech[@]}"

if ! command -v valgrind >/dev/null; then
    echo "valgrind missing: no instruction counts"
    exit 0
fi
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bench" --callgrind "${speech[@]}" \
    >"$work/runs.txt" 2>"$work/callgrind.log" || { echo "callgrind run failed"; tail -5 "$work/callgrind.log"; exit 0; }

echo "instructions per second of 16 kHz audio (callgrind Ir):"
declare -A per
while read -r tag name seconds; do
    [ "$tag" = run ] || continue
    per_second=$(bench_ir_per_second "$work/cg.out" "$name" "$seconds")
    [ -n "$per_second" ] || continue
    per[$name]=$per_second
    printf '  %-13s %7.2f M Ir/s\n' "$name" "$(awk -v v="${per[$name]}" 'BEGIN {print v / 1e6}')"
done <"$work/runs.txt"
ratio() { awk -v a="${per[$1]:-0}" -v b="${per[$2]:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }'; }
mega() { awk -v a="${per[$1]:-0}" 'BEGIN { printf "%.1f", a / 1e6 }'; }
echo "complexity 2: $(mega enc_ours_c2) M/s (target <= 60), over libopus at 10: $(ratio enc_ours_c2 enc_opus_c10)"
echo "complexity 0: $(mega enc_ours_c0) M/s (target <= 20), over libopus at 0: $(ratio enc_ours_c0 enc_opus_c0)"
echo "complexity 1: $(mega enc_ours_c1) M/s"
echo "decoder, ours over libopus: $(ratio dec_ours dec_opus) (target < 1.0)"
