#!/usr/bin/env bash
# The tests of what every run used, on a machine twice as busy as it has processors: twice
# as many busy loops as processors run beside them (stopped by their process ids however
# the test ends), and what the tests assert holds all the same.
# Usage: busy_machine_test.sh RUNNER_PROGRAM_TESTS
set -euo pipefail
tests="$1"
. "$(dirname "$0")/work_folder.sh" busy
cd "$work"
# Each loop also ends by itself once this script is gone, however it ended.
for _ in $(seq $((2 * $(nproc)))); do
  bash -c 'while kill -0 "$1" 2> /dev/null; do :; done' busy $$ &
  watch_pid $!
done
"$tests" --gtest_filter='RunnerFiguresTest.*:RunnerReliabilityTest.ARunEndedFromOutsideIsMeasuredToItsEnd' \
  < /dev/null || fail "the figures tests on a busy machine"
