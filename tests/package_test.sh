#!/usr/bin/env bash
# The Debian package: built with CPack, installed with apt-get, each program run from its
# installed place (a small pass of the stand-in emulator and its report), then removed.
# Installing needs root; elsewhere the test is skipped.
set -euo pipefail
build="$1"; standin="$2"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is not installed here"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-package-XXXXXX")
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -r emutest-kit > /dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$build" && cpack -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/emutest-kit_*.deb)
dpkg-deb --field "$deb" Depends | grep -q libxml2
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
installed=1
for program in vantrel brevlin quessel; do
  [ "$(command -v $program)" = "/usr/bin/$program" ] || { echo "$program is not in /usr/bin"; exit 1; }
  /usr/bin/$program --version | grep -qx "$program [0-9.]*"
done
man -w vantrel | grep -q "/usr/share/man/man1/vantrel.1"
cd "$work"
cat > vantrel.xml <<SETTINGS
<vantrel><global>
  <option name="executable" value="$standin"/><option name="str" value="1"/>
  <option name="output_folder" value="out"/>
</global></vantrel>
SETTINGS
/usr/bin/vantrel > pass.log || { cat pass.log; exit 1; }
tail -n 1 pass.log | grep -qx finished
cat > brevlin.xml <<'SETTINGS'
<brevlin><r><option name="xml_folder" value="out"/><option name="output_file" value="report.txt"/></r></brevlin>
SETTINGS
/usr/bin/brevlin r > report.log || { cat report.log; exit 1; }
test -f report.txt
/usr/bin/quessel out list.xml src > /dev/null
grep -q "<images" list.xml
echo "1 passed, 0 failed"
