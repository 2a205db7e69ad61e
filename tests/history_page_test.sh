#!/usr/bin/env bash
# The history page as its users meet it: three passes of the stand-in emulator, the second
# with other pictures and a crash, recorded into a history and shown in headless Chromium:
# the grid and the plots are in the page once it has loaded, the crash is a failing cell,
# every link of a changed cell leads to a snapshot that loads, and the change table names
# each variant beside the two snapshots and their difference.
# Usage: history_page_test.sh VANTREL BREVLIN STANDIN
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"
. "$(dirname "$0")/browser.sh" history
cd "$work"

cat > vantrel.xml <<SETTINGS
<vantrel>
  <global>
    <option name="executable" value="$standin"/><option name="str" value="1"/>
    <option name="use_bios" value="1"/><option name="store_output" value="1"/>
  </global>
  <n1><option name="output_folder" value="n1"/></n1>
  <n2><option name="output_folder" value="n2"/></n2>
  <n3><option name="output_folder" value="n3"/></n3>
</vantrel>
SETTINGS
printf 'alpha seed 3\nbeta seed 5\ndelta signal 11\n' > broken.scenario
"$vantrel" n1 > n1.log || fail "first pass"
STANDIN_SCENARIO="$work/broken.scenario" "$vantrel" n2 > n2.log || fail "second pass"
"$vantrel" n3 > n3.log || fail "third pass"

cat > brevlin.xml <<'SETTINGS'
<brevlin>
  <n1><option name="database" value="history.db"/><option name="xml_folder" value="n1"/>
    <option name="output_file" value="n1.txt"/></n1>
  <n2><option name="database" value="history.db"/><option name="xml_folder" value="n2"/>
    <option name="output_file" value="n2.txt"/></n2>
  <n3><option name="database" value="history.db"/><option name="xml_folder" value="n3"/>
    <option name="output_file" value="n3.txt"/></n3>
  <page><option name="database" value="history.db"/><option name="report_type" value="5"/>
    <option name="output_file" value="reports/history.html"/></page>
</brevlin>
SETTINGS
mkdir -p reports
for section in n1 n2 n3 page; do
  "$brevlin" "$section" > "$section.brevlin.log" || { cat "$section.brevlin.log"; fail "brevlin $section"; }
done

# The history of the second pass against the first: its change table.
sed -i 's#</brevlin>#  <second><option name="database" value="second.db"/><option name="report_type" value="5"/>\n    <option name="output_file" value="reports/second.html"/></second>\n  <s1><option name="database" value="second.db"/><option name="xml_folder" value="n1"/>\n    <option name="output_file" value="s1.txt"/></s1>\n  <s2><option name="database" value="second.db"/><option name="xml_folder" value="n2"/>\n    <option name="output_file" value="s2.txt"/></s2>\n</brevlin>#' brevlin.xml
for section in s1 s2 second; do
  "$brevlin" "$section" > "$section.brevlin.log" || { cat "$section.brevlin.log"; fail "brevlin $section"; }
done

# A page of the test's own loads the history pages in frames and, once they have loaded,
# reads the grid and the plots of the first, loads every snapshot a changed cell links to,
# and reads the change table of the second with its images.
cat > reports/harness.html <<'PAGE'
<!DOCTYPE html><html><body>
<iframe id="f" src="history.html" width="1400" height="900"></iframe>
<iframe id="g" src="second.html" width="1400" height="900"></iframe>
<pre id="out">waiting</pre>
<script>
const loads = src => new Promise(done => {
  const image = new Image();
  image.onload = () => done(image.naturalWidth > 0);
  image.onerror = () => done(false);
  image.src = src;
});
// The page's load waits for both frames and their images.
window.addEventListener('load', () => {
  const d = document.getElementById('f').contentDocument;
  const e = document.getElementById('g').contentDocument;
  const rows = Array.from(d.querySelectorAll('#grid tbody tr:not(.folded)'));
  const names = rows.map(r => r.querySelector('th').textContent).join(',');
  const cells = rows.map(r => Array.from(r.querySelectorAll('td')).map(c => c.className[0]).join('')).join(',');
  const links = Array.from(d.querySelectorAll('#grid td.changed a'));
  const lines = Array.from(d.querySelectorAll('#plot polyline, #news-plot polyline'))
      .map(p => p.getAttribute('class') + ':' + p.getAttribute('points').split(' ').length).join(',');
  const box = d.getElementById('plot').getBoundingClientRect();
  const variants = Array.from(e.querySelectorAll('#change-table tbody tr'))
      .filter(r => r.cells.length === 5).map(r => r.cells[1].textContent).join('|');
  const images = Array.from(e.querySelectorAll('#change-table img'));
  const differences = images.filter(i => i.alt.includes('pixels differ')).length;
  Promise.all(links.map(a => loads(a.href))).then(linked => {
    document.getElementById('out').textContent = 'rows=' + names + ' cells=' + cells +
        ' links=' + links.length + ' loaded=' + linked.filter(x => x).length +
        ' lines=' + lines + ' plot=' + (box.width > 0 && box.height > 0) +
        ' scripts=' + d.scripts.length + ' variants=' + variants +
        ' images=' + images.length + ' drawn=' + images.filter(i => i.complete && i.naturalWidth > 0).length +
        ' differences=' + differences + ' end';
  });
});
</script></body></html>
PAGE
browse dom.txt chromium.log --virtual-time-budget=10000 --dump-dom \
  "file://$work/reports/harness.html" || { tail -5 chromium.log; fail "chromium"; }
seen=$(grep -o 'rows=[^<]* end' dom.txt) || { head -c 2000 dom.txt; fail "no result in the page"; }
echo "browser saw: $seen"
# alpha's BIOS variants and beta changed in the second pass and back in the third, passing;
# delta crashed in it: a failing cell, its values changed too.
changed_rows=$(ls n1 | grep -c '^\(alpha\|beta\).*\.xml$')
[[ "$seen" == *"rows=alpha_bios00000,alpha_bios00001,beta,delta "* ]] || fail "grid rows: $seen"
[[ "$seen" == *"cells=pcc,pcc,pcc,pfc links="* ]] || fail "cells: $seen"
links=$(sed 's/.* links=\([0-9]*\) .*/\1/' <<< "$seen")
loaded=$(sed 's/.* loaded=\([0-9]*\) .*/\1/' <<< "$seen")
[ "$links" -ge $((2 * changed_rows)) ] || fail "$links links to snapshots, expected $changed_rows rows twice"
[ "$links" = "$loaded" ] || fail "$loaded of $links snapshot links loaded"
[[ "$seen" == *" lines=failing:3,newly:2,fixed:2 plot=true scripts=0 "* ]] || fail "plots: $seen"
# Each changed run's variant is named in the change table, each with both snapshots and
# their difference drawn.
[[ "$seen" == *" variants=BIOS v1, save state|BIOS v2, save state||save state images="* ]] || fail "variants: $seen"
images=$(sed 's/.* images=\([0-9]*\) .*/\1/' <<< "$seen")
drawn=$(sed 's/.* drawn=\([0-9]*\) .*/\1/' <<< "$seen")
differences=$(sed 's/.* differences=\([0-9]*\) .*/\1/' <<< "$seen")
[ "$images" = $((3 * changed_rows)) ] || fail "$images images in the change table"
[ "$images" = "$drawn" ] || fail "$drawn of $images images drawn"
[ "$differences" = "$changed_rows" ] || fail "$differences difference images"
echo "1 passed, 0 failed"
