#!/bin/sh
# Kills installations at many random moments, commits included, and counts the sections left
# neither old nor new (or on record without their files) after the next start.
#
#   scripts/crash-soak.sh [POINTS] [SEED]     (POINTS: 1000 by default)
#
# Needs a build in build/ (the README's test command makes one). Prints the seed, the number of
# kill points, how many landed inside a commit, and the inconsistencies found.
set -eu
cd "$(dirname "$0")/.."
points=${1:-1000}
test_program=build/tests/CrashTest
if [ ! -x "$test_program" ]; then
    echo "crash-soak: $test_program is missing; build the tests first" >&2
    exit 1
fi
if [ $# -ge 2 ]; then
    export CRASH_SEED="$2"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
CRASH_POINTS=$points QT_QPA_PLATFORM=offscreen "$test_program" \
    --gtest_filter='CrashTest.*' >"$log" 2>&1 || status=$?
grep '^\[ crash' "$log" || true
if [ "$status" -ne 0 ]; then
    grep -A12 'Failure' "$log" | head -60
    echo "crash-soak: the test failed (exit $status)"
fi
exit "$status"
