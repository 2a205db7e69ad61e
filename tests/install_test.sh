#!/usr/bin/env bash
# cmake --install into a fresh prefix installs exactly the programs, their manual pages,
# the README and the examples: no stand-in emulator, no tests, no benchmarks.
set -euo pipefail
build="$1"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kit-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
actual=$(cd "$prefix" && find . -type f | sort)
expected="./bin/brevlin
./bin/quessel
./bin/vantrel
./share/doc/emutest-kit/README.md
./share/doc/emutest-kit/examples/brevlin-serve.service
./share/doc/emutest-kit/examples/brevlin.xml
./share/doc/emutest-kit/examples/nightly.sh
./share/doc/emutest-kit/examples/quessel.sh
./share/doc/emutest-kit/examples/vantrel.xml
./share/man/man1/brevlin.1
./share/man/man1/quessel.1
./share/man/man1/vantrel.1"
if [ "$actual" != "$expected" ]; then
  echo "installed files differ:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
"$prefix/bin/vantrel" --version | grep -qx "vantrel [0-9.]*"
echo "1 passed, 0 failed"
