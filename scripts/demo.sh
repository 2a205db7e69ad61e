#!/usr/bin/env bash
# Installs what is missing, builds the kit, and runs two test passes of the stand-in
# emulator in demo-run/: the second with a "broken" emulator build. Then it reports on the
# second pass, compares it with the first, records both into a results history and writes
# the history report and page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
root="$PWD"
build="$root/${BUILD_DIR:-build}"
demo="$root/demo-run"
rm -rf "$demo"
mkdir -p "$demo"
cp tools/standin-emu/demo/vtl_alpha.xml "$demo/"
cd "$demo"

cat > vantrel.xml <<SETTINGS
<?xml version="1.0"?>
<vantrel>
  <global>
    <option name="executable" value="$build/tools/standin-emu/standin-emu"/>
    <option name="str" value="30"/>
    <option name="output_folder" value="pass1"/>
    <option name="use_bios" value="1"/>
    <option name="use_ramsize" value="1"/>
    <option name="use_dipswitches" value="1"/>
    <option name="use_configurations" value="1"/>
    <option name="use_softwarelist" value="1"/>
    <option name="hashpath" value="$root/tools/standin-emu/demo/hash"/>
    <option name="use_autosave" value="1"/>
    <option name="write_mng" value="1"/>
  </global>
  <second>
    <option name="output_folder" value="pass2"/>
  </second>
</vantrel>
SETTINGS

cat > brevlin.xml <<'SETTINGS'
<?xml version="1.0"?>
<brevlin>
  <record1>
    <option name="database" value="history.db"/>
    <option name="xml_folder" value="pass1"/>
    <option name="output_file" value="errors1.txt"/>
    <option name="show_memleaks" value="1"/>
  </record1>
  <errors>
    <option name="database" value="history.db"/>
    <option name="xml_folder" value="pass2"/>
    <option name="output_file" value="errors.txt"/>
    <option name="dokuwiki_format" value="1"/>
    <option name="group_data" value="1"/>
    <option name="show_memleaks" value="1"/>
  </errors>
  <compare>
    <option name="xml_folder" value="pass1"/>
    <option name="output_file" value="compare.txt"/>
    <option name="report_type" value="1"/>
    <option name="compare_folder" value="pass2"/>
  </compare>
  <history>
    <option name="database" value="history.db"/>
    <option name="report_type" value="4"/>
    <option name="output_file" value="history.txt"/>
  </history>
  <history_page>
    <option name="database" value="history.db"/>
    <option name="report_type" value="5"/>
    <option name="output_file" value="history.html"/>
  </history_page>
</brevlin>
SETTINGS

# The "broken" build: delta leaks memory and crashes, beta's pictures change.
cat > broken.scenario <<'SCENARIO'
delta signal 11
delta stderr --- memory leak warning ---\n
beta seed 5
SCENARIO

echo "== first test pass (output in demo-run/pass1.log)"
"$build/runner/vantrel" > pass1.log
echo "== second test pass with a broken emulator build (demo-run/pass2.log)"
STANDIN_SCENARIO="$demo/broken.scenario" "$build/runner/vantrel" second > pass2.log
echo "   $(ls pass2/*.xml | grep -v -e listxml -e listsoftware | wc -l) result documents in demo-run/pass2/"
# The first pass is recorded with its error report; the second while its report is written.
for report in record1 errors compare history history_page; do
  "$build/report/brevlin" "$report" > "$report.log"
done
echo
echo "== error report of the second pass (demo-run/errors.txt)"
cat errors.txt
echo
echo "== comparison of the two passes (demo-run/compare.txt), first lines"
head -n 20 compare.txt
echo
echo "== results history of both passes (demo-run/history.db): demo-run/history.txt"
cat history.txt
echo
echo "== the history page, with its grid and plot: $demo/history.html"
