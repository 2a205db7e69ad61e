#!/usr/bin/env bash
# The tests again under the sanitizers: every unit and program test built with
# AddressSanitizer and UndefinedBehaviorSanitizer; and with ThreadSanitizer the listing's
# piece reader, which parses on several threads, and the recording into the results
# history, which writes on a thread of its own. The tests that install packages, start a
# cluster or a browser run once, in the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_SANITIZE=address,undefined \
  -DKIT_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" \
  -E 'SlurmTest|SlurmNodesTest|PackageTest|InstallTest|ManPagesTest|ReportPagesTest|HistoryPageTest'
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_SANITIZE=thread \
  -DKIT_BUILD_BENCH=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target runner_tests history_tests brevlin vantrel standin-emu
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/runner_tests --gtest_filter='ListingStream*:ChooseListingRead*'
# brevlin under ThreadSanitizer, as the history tests start it.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/history_tests \
  --gtest_filter='HistoryRecordingTest.*:Backends/HistoryTest.*/sqlite'
