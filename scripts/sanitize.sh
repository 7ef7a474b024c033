#!/usr/bin/env bash
# Builds Parlevox and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs the unit, stack and
# SILK tests and the account-dialog and call-window GUI tests under them.
# Exits non-zero when a test fails or when any process reported an error.
# Extra arguments go to both ctest runs (for example: -j4).
#
# Every process writes its reports to a file of its own in
# build-sanitize/sanitizer-reports/ (log_path), also the copies of the program
# that the GUI tests start from shell scripts with their output in logs of
# their own; the folder is read at the end, so no report is lost. Leaks that
# third-party libraries keep on purpose are named in
# scripts/sanitize-leaks.supp.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-sanitize"
reports="$build/sanitizer-reports"

prefix=$("$top/scripts/bootstrap.sh" | tail -n 1)

# clang: with GCC's runtimes UBSan writes to standard error whatever its
# log_path says. CLANGXX=OFF leaves out the fuzz targets, a sanitizer build
# and run of their own.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPJPROJECT_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" -DCLANGXX=OFF >&2

rm -rf "$reports"
mkdir -p "$reports"
# One report file per process (report.PID); UBSan shares ASan's runtime and
# its log.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
export LSAN_OPTIONS="suppressions=$top/scripts/sanitize-leaks.supp:print_suppressions=0"

# Prints the reports and says whether there were none.
scan_reports() {
    local found f
    mapfile -t found < <(find "$reports" -type f -size +0 | sort)
    [ ${#found[@]} = 0 ] && return 0
    for f in "${found[@]}"; do
        echo "==== $f" >&2
        cat "$f" >&2
    done
    echo "sanitize: ${#found[@]} process(es) reported errors (above)" >&2
    return 1
}

# The build runs the test programs too (to list their cases).
status=0
if ! cmake --build "$build" -j"$(nproc)" >&2; then
    scan_reports || true
    echo "sanitize: the build failed" >&2
    exit 1
fi
xvfb() { xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$@"; }
# Left out: valgrind, which cannot run a sanitizer build (these runs cover
# its cases), and the layer probes, which run the compiler on our headers and
# no code of ours (and read GCC's wording of a missing header).
xvfb ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L '^(unit|stack|silk)$' \
    -E '(valgrind|^layers\.)' "$@" || status=1
xvfb ctest --test-dir "$build" --output-on-failure -j"$(nproc)" \
    -R '^gui\.(pages_account_dialog|call_windows\..*)$' "$@" || status=1

scan_reports || exit 1
[ "$status" = 0 ] || { echo "sanitize: tests failed" >&2; exit 1; }
echo "sanitize: no reports" >&2
