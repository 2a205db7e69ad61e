#!/usr/bin/env bash
# The history page as its users meet it: three passes of the stand-in emulator, the second
# with other pictures and a crash, recorded into a history and shown in headless Chromium:
# the grid and the plot are in the page once it has loaded, and every link of a changed
# cell leads to a snapshot that loads.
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
printf 'beta seed 5\ndelta signal 11\n' > broken.scenario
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

# A page of the test's own loads the history page in a frame and, once it has loaded, reads
# its grid and plot, and loads every snapshot a changed cell links to.
cat > reports/harness.html <<'PAGE'
<!DOCTYPE html><html><body><iframe id="f" src="history.html" width="1400" height="900"></iframe>
<pre id="out">waiting</pre>
<script>
document.getElementById('f').addEventListener('load', () => {
  const d = document.getElementById('f').contentDocument;
  const rows = Array.from(d.querySelectorAll('#grid tbody tr'));
  const names = rows.map(r => r.querySelector('th').textContent).join(',');
  const cells = rows.map(r => Array.from(r.querySelectorAll('td')).map(c => c.className[0]).join('')).join(',');
  const links = Array.from(d.querySelectorAll('#grid td.changed a'));
  const lines = Array.from(d.querySelectorAll('#plot polyline'))
      .map(p => p.getAttribute('class') + ':' + p.getAttribute('points').split(' ').length).join(',');
  const box = d.getElementById('plot').getBoundingClientRect();
  Promise.all(links.map(a => new Promise(done => {
    const image = new Image();
    image.onload = () => done(image.naturalWidth > 0);
    image.onerror = () => done(false);
    image.src = a.href;
  }))).then(loaded => {
    document.getElementById('out').textContent = 'rows=' + names + ' cells=' + cells +
        ' links=' + links.length + ' loaded=' + loaded.filter(x => x).length +
        ' lines=' + lines + ' plot=' + (box.width > 0 && box.height > 0) +
        ' scripts=' + d.scripts.length + ' end';
  });
});
</script></body></html>
PAGE
browse dom.txt chromium.log --virtual-time-budget=10000 --dump-dom \
  "file://$work/reports/harness.html" || { tail -5 chromium.log; fail "chromium"; }
seen=$(grep -o 'rows=[^<]* end' dom.txt) || { head -c 2000 dom.txt; fail "no result in the page"; }
echo "browser saw: $seen"
# beta's four variants and delta changed in the second pass and back in the third; delta
# failed in it.
beta_rows=$(ls n1 | grep -c '^beta.*\.xml$')
[[ "$seen" == *"rows=beta"*",delta "* ]] || fail "grid rows: $seen"
[[ "$seen" == *"cells="*"pcc"* ]] || fail "cells: $seen"
[[ "$seen" == *",pcc links="* ]] || fail "delta's row: $seen"
links=$(sed 's/.* links=\([0-9]*\) .*/\1/' <<< "$seen")
loaded=$(sed 's/.* loaded=\([0-9]*\) .*/\1/' <<< "$seen")
[ "$links" -ge $((2 * beta_rows)) ] || fail "$links links to snapshots, expected beta's $beta_rows rows twice"
[ "$links" = "$loaded" ] || fail "$loaded of $links snapshot links loaded"
[[ "$seen" == *" lines=failing:3,newly:3 plot=true scripts=0 end" ]] || fail "plot: $seen"
echo "1 passed, 0 failed"
