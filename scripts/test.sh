#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, also under the sanitizers; ends
# with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded
# listing reader under ThreadSanitizer; CTest's summary of the plain build comes last.
scripts/sanitizers.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
