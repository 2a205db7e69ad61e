#!/usr/bin/env bash
# Installs what is missing, builds the kit, and runs the demonstration in demo-run/ (see
# scripts/demo-pass.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
exec scripts/demo-pass.sh "$PWD/${BUILD_DIR:-build}" "$PWD/demo-run"
