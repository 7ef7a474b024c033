#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a scratch copy of its seeds.
# Usage: run_fuzz.sh BINARY SEED_DIR SECONDS
set -euo pipefail
bin=$1 seeds=$2 seconds=$3
work=$(mktemp -d /tmp/parlevox-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$seeds" ]; then cp -r "$seeds"/. "$work/corpus/"; fi
cd "$work"
# Not exec: the trap removes the scratch folder once the target has ended.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 corpus
