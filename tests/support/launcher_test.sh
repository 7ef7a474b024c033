#!/usr/bin/env bash
# Tests run under test_launcher leave nothing running, whatever way they end.
#   launcher_test.sh TEST_LAUNCHER
# A small CTest project of its own, each case under the launcher, each
# starting processes that leave its session (setsid) or are left to init (a
# background job of a subshell that ended):
#   timeout   runs on until CTest kills it;
#   overrun   runs on, but the launcher knows its time limit: it says what
#             the test runs and tells it to end first (its trap runs);
#   hung      the same with a trap that exits 0 and nothing left behind:
#             still a failure, as it never ended by itself;
#   leaks     passes, but leaves them running;
#   fails     fails with status 3 (which CTest is told means "skipped", to
#             see that the status comes through), and leaves them running;
#   clean     waits for what it started and passes.
# After the run no process of it may be left: the mark the run gave its
# processes finds none. The timeout case fails as a timeout, the overrun and
# hung ones fail (their traps' status 0 notwithstanding) before CTest's limit,
# the leaking one fails and names what it left, the failing one keeps its status,
# the clean one passes.
set -u
launcher=$1
work=$(mktemp -d /tmp/parlevox-launcher.XXXXXX)
run="PARLEVOX_TEST_SUITE=launcher-test-$$-$(date +%s%N)"
failures=0
trap '"$launcher" --leftovers "$run" >/dev/null 2>&1; rm -rf "$work"' EXIT

check() {
    if [ "$1" = 1 ]; then
        echo "ok   $2"
    else
        echo "FAIL $2"
        failures=$((failures + 1))
    fi
}

# Each case's processes sleep for a time of their own, to be told apart.
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(launcher_cases NONE)
enable_testing()
add_test(NAME timeout COMMAND $launcher bash -c "setsid sleep 610 & ( sleep 611 & ); sleep 600")
set_tests_properties(timeout PROPERTIES TIMEOUT 3)
add_test(NAME overrun COMMAND $launcher bash -c "trap 'echo the trap ran; exit 0' TERM; setsid sleep 640 & sleep 641")
set_tests_properties(overrun PROPERTIES TIMEOUT 30 ENVIRONMENT PARLEVOX_TEST_TIMEOUT=30)
add_test(NAME hung COMMAND $launcher bash -c "trap 'echo the hung trap ran; exit 0' TERM; sleep 650 & wait")
set_tests_properties(hung PROPERTIES TIMEOUT 30 ENVIRONMENT PARLEVOX_TEST_TIMEOUT=30)
add_test(NAME leaks COMMAND $launcher bash -c "setsid sleep 620 & ( sleep 621 & ); true")
add_test(NAME fails COMMAND $launcher bash -c "setsid sleep 630 & ( sleep 631 & ); exit 3")
set_tests_properties(fails PROPERTIES SKIP_RETURN_CODE 3)
add_test(NAME clean COMMAND $launcher bash -c "sleep 0.2 & wait")
CMAKE
cmake -S "$work" -B "$work/build" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
# (Neither this test's own limit nor the report of the run around it.)
env -u PARLEVOX_TEST_TIMEOUT -u PARLEVOX_TEST_REPORT "$run" \
    ctest --test-dir "$work/build" --output-on-failure -j6 >"$work/ctest.log" 2>&1

result() { grep -E "Test +#[0-9]+: $1 " "$work/ctest.log"; }
check "$(result timeout | grep -q 'Timeout' && echo 1)" "the case that runs on is killed by CTest: $(result timeout)"
check "$(result overrun | grep -q 'Failed' && grep -q 'the test runs out of its 30 s' "$work/ctest.log" &&
    grep -Eq '^ +[0-9]+ +[0-9]+ sleep 641' "$work/ctest.log" && grep -q 'the trap ran' "$work/ctest.log" && echo 1)" \
    "the case that runs out of its time limit is told to end, and what it ran is named: $(result overrun)"
check "$(result hung | grep -q 'Failed' && grep -q 'the hung trap ran' "$work/ctest.log" &&
    ! awk '/left these processes/ { list = 1; next } list && / sleep 650/ { found = 1 } !/^ +[0-9]/ { list = 0 }
        END { exit !found }' "$work/ctest.log" && echo 1)" \
    "the case that runs out of its time limit fails although its trap exits 0 and nothing is left: $(result hung)"
check "$(result leaks | grep -q 'Failed' && grep -q 'passed but left these processes running' "$work/ctest.log" &&
    grep -Eq '^ +[0-9]+ sleep 62[01]' "$work/ctest.log" && echo 1)" \
    "the case that passes but leaves processes fails and names them: $(result leaks)"
check "$(result fails | grep -q 'Skipped' && echo 1)" "the failing case keeps its status: $(result fails)"
check "$(result clean | grep -q 'Passed' && echo 1)" "the clean case passes: $(result clean)"

# Whatever is still ending gets the time test_launcher --leftovers gives it.
left=$("$launcher" --leftovers "$run" 2>&1)
check "$([ -z "$left" ] && echo 1)" "nothing of the run is left (${left:-none})"
[ "$failures" = 0 ] || { cat "$work/ctest.log"; exit 1; }
