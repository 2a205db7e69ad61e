#!/usr/bin/env bash
# Installs what is missing, builds the kit, and shows it at work in demo-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
root="$PWD"
build="$root/${BUILD_DIR:-build}"
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"

echo "== an image list of the stand-in emulator's snapshots"
"$build/tools/standin-emu/standin-emu" alpha >/dev/null
"$build/imagelist/quessel" snap/alpha images.xml src
cat images.xml
