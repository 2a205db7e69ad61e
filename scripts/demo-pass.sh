#!/usr/bin/env bash
# The demonstration: two test passes of the stand-in emulator in FOLDER, the second with a
# "broken" emulator build, each keeping its runs' folders and snapshots. Then it reports on
# the second pass, compares it with the first as text and as an HTML page with the
# snapshots side by side, writes JUnit, records both passes into a results history under
# their builds, and writes the history report and page: its change table has the pictures,
# and the breakage the builds to bisect between.
# Usage: demo-pass.sh BUILD FOLDER   (BUILD: the kit's build folder; FOLDER is made anew)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
demo="$2"
rm -rf "$demo"
mkdir -p "$demo"
cd "$root"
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
    <!-- Each run's folder and snapshots stay beside its document, for the pages. -->
    <option name="store_output" value="1"/>
  </global>
  <second>
    <option name="output_folder" value="pass2"/>
  </second>
</vantrel>
SETTINGS

# The two builds, as git describe names them: the history's bisect command takes their
# revisions.
cat > brevlin.xml <<'SETTINGS'
<?xml version="1.0"?>
<brevlin>
  <record1>
    <option name="database" value="history.db"/>
    <option name="xml_folder" value="pass1"/>
    <option name="build_label" value="0.71-3-g1a2b3c4"/>
    <option name="output_file" value="errors1.txt"/>
    <option name="show_memleaks" value="1"/>
  </record1>
  <errors>
    <option name="database" value="history.db"/>
    <option name="xml_folder" value="pass2"/>
    <option name="build_label" value="0.71-4-g5d6e7f8"/>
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
  <compare_page>
    <option name="xml_folder" value="pass1"/>
    <option name="output_file" value="compare.html"/>
    <option name="report_type" value="2"/>
    <option name="compare_folder" value="pass2"/>
    <option name="show_memleaks" value="1"/>
    <!-- Both builds as the history calls them. -->
    <option name="build_label" value="0.71-3-g1a2b3c4"/>
    <option name="compare_build_label" value="0.71-4-g5d6e7f8"/>
  </compare_page>
  <junit>
    <option name="xml_folder" value="pass2"/>
    <option name="output_file" value="junit.xml"/>
    <option name="report_type" value="3"/>
    <option name="compare_folder" value="pass1"/>
    <option name="show_memleaks" value="1"/>
  </junit>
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
  <!-- "brevlin serve" serves the history to a browser until Ctrl-C. -->
  <serve>
    <option name="database" value="history.db"/>
    <option name="report_type" value="7"/>
    <option name="serve_address" value="127.0.0.1:8080"/>
  </serve>
</brevlin>
SETTINGS

# The "broken" build: delta leaks memory and crashes, beta's pictures change.
cat > broken.scenario <<'SCENARIO'
delta signal 11
delta stderr --- memory leak warning ---\n
beta seed 5
SCENARIO

echo "== first test pass (output in $demo/pass1.log)"
"$build/runner/vantrel" > pass1.log
echo "== second test pass with a broken emulator build ($demo/pass2.log)"
STANDIN_SCENARIO="$demo/broken.scenario" "$build/runner/vantrel" second > pass2.log
echo "   $(ls pass2/*.xml | grep -v -e listxml -e listsoftware | wc -l) result documents in $demo/pass2/"
# The first pass is recorded with its error report; the second while its report is written.
for report in record1 errors compare compare_page junit history history_page; do
  "$build/brevlin/brevlin" "$report" > "$report.log"
done
echo
echo "== error report of the second pass ($demo/errors.txt)"
cat errors.txt
echo
echo "== comparison of the two passes ($demo/compare.txt), first lines"
head -n 20 compare.txt
echo
echo "== results history of both passes ($demo/history.db): $demo/history.txt"
cat history.txt
echo
echo "== the comparison as a page, the snapshots side by side: $demo/compare.html"
echo "== JUnit of the second pass, for a CI server: $demo/junit.xml"
echo "== the history page, with its change table, grid and plots: $demo/history.html"
echo "== the history served to a browser: cd $demo && $build/brevlin/brevlin serve, then http://127.0.0.1:8080/"
