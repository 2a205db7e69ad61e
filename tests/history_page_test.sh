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

# The history of the second pass against the first: its change table; and the second pass
# recorded twice, where the crash fails in both: a folded row.
sed -i 's#</brevlin>#  <second><option name="database" value="second.db"/><option name="report_type" value="5"/>\n    <option name="output_file" value="reports/second.html"/></second>\n  <s1><option name="database" value="second.db"/><option name="xml_folder" value="n1"/>\n    <option name="output_file" value="s1.txt"/></s1>\n  <s2><option name="database" value="second.db"/><option name="xml_folder" value="n2"/>\n    <option name="output_file" value="s2.txt"/></s2>\n</brevlin>#' brevlin.xml
sed -i 's#</brevlin>#  <always><option name="database" value="always.db"/><option name="report_type" value="5"/>\n    <option name="output_file" value="reports/always.html"/></always>\n  <a1><option name="database" value="always.db"/><option name="xml_folder" value="n2"/>\n    <option name="pass_label" value="a1"/><option name="output_file" value="a1.txt"/></a1>\n  <a2><option name="database" value="always.db"/><option name="xml_folder" value="n2"/>\n    <option name="pass_label" value="a2"/><option name="output_file" value="a2.txt"/></a2>\n</brevlin>#' brevlin.xml
for section in s1 s2 second a1 a2 always; do
  "$brevlin" "$section" > "$section.brevlin.log" || { cat "$section.brevlin.log"; fail "brevlin $section"; }
done

# A page of the test's own loads the history pages in frames and, once they have loaded,
# reads the grid and the plots of the first, loads every snapshot a changed cell links to,
# types into its filter box, reads the change table of the second with its images, and the
# folded row of the third.
cat > reports/harness.html <<'PAGE'
<!DOCTYPE html><html><body>
<iframe id="f" src="history.html" width="1400" height="900"></iframe>
<iframe id="g" src="second.html" width="1400" height="900"></iframe>
<iframe id="h" src="always.html" width="1400" height="900"></iframe>
<iframe id="k" src="second.html" width="390" height="800"></iframe>
<pre id="out">waiting</pre>
<script>
const loads = src => new Promise(done => {
  const image = new Image();
  image.onload = () => done(image.naturalWidth > 0);
  image.onerror = () => done(false);
  image.src = src;
});
const later = ms => new Promise(done => setTimeout(done, ms));
// The page's load waits for the frames and their images.
window.addEventListener('load', async () => {
  const d = document.getElementById('f').contentDocument;
  const e = document.getElementById('g').contentDocument;
  const a = document.getElementById('h').contentDocument;
  const style = (element, property) => d.defaultView.getComputedStyle(element)[property];
  const runRows = doc => Array.from(doc.querySelectorAll('#grid tbody tr:not(.folded):not(.part)'));
  const rows = runRows(d);
  const names = rows.map(r => r.querySelector('th').textContent).join(',');
  const cells = rows.map(r => Array.from(r.querySelectorAll('td')).map(c => c.className + (c.textContent.trim() ? '*' : '')).join('')).join(',');
  const links = Array.from(d.querySelectorAll('#grid td a'));
  // Each line of a plot is a group of its segments and a mark for each pass with a value.
  const groups = Array.from(d.querySelectorAll('#plot g, #news-plot g'));
  const lines = groups.map(g => g.getAttribute('class') + ':' + g.querySelectorAll('circle').length).join(',');
  // The plots are drawn to the width of the page, no wider.
  const fits = Array.from(d.querySelectorAll('figure.plot')).every(f => f.getBoundingClientRect().right <= d.documentElement.clientWidth);
  // Each legend's line has the colour and the stroke of its plot's line.
  const legend = groups.map(g => {
    const sample = g.closest('figure').querySelector('figcaption .' + g.getAttribute('class') + ' line');
    const drawn = g.querySelector('line');
    return sample && style(sample, 'stroke') === style(drawn, 'stroke') &&
        style(sample, 'stroke-dasharray') === style(drawn, 'stroke-dasharray') && style(drawn, 'stroke') !== 'rgb(0, 0, 0)';
  }).every(x => x);
  const axis = Array.from(d.querySelectorAll('#plot text.pass')).map(t => t.firstChild.textContent).join(',');
  const box = d.getElementById('plot').getBoundingClientRect();
  // delta crashed in the second pass and was fixed in the third: drawn passed.
  const delta = rows.find(r => r.querySelector('th').textContent === 'delta');
  const fixed = style(delta.cells[delta.cells.length - 1], 'backgroundColor');
  // A failed cell is marked by more than its colour.
  const crashed = Array.from(delta.cells).find(c => c.className === 'f');
  const mark = crashed ? d.defaultView.getComputedStyle(crashed, '::before').content : 'none';
  // On a phone's width the change table's cells stack, each named, and nothing is cut off.
  const n = document.getElementById('k').contentDocument;
  const narrow = n.documentElement.scrollWidth <= n.documentElement.clientWidth &&
      n.defaultView.getComputedStyle(n.querySelector('#change-table td[data-label=before]'), '::before').content === '"before: "';
  // Every number of four digits or more in what the page shows is grouped, but in a date.
  const shown = d.body.innerText.replace(/\d{4}-\d\d-\d\d/g, '');
  const ungrouped = (shown.match(/\b\d{4,}\b/g) || []).join(',');
  // The filter box: a word of a name, then a source file, then a finding, then nothing.
  const filter = d.getElementById('filter');
  const typed = [];
  for (const words of ['beta', 'delta.c', 'CODE 139', 'no such run', '']) {
    filter.value = words;
    filter.dispatchEvent(new Event('input'));
    await later(400);
    typed.push(runRows(d).filter(r => !r.hidden).map(r => r.querySelector('th').textContent).join('+') || '-');
  }
  const variants = Array.from(e.querySelectorAll('#change-table tbody tr'))
      .filter(r => r.cells.length === 5).map(r => r.cells[1].textContent).join('|');
  const images = Array.from(e.querySelectorAll('#change-table img'));
  const differences = images.filter(i => i.alt.includes('pixels differ')).length;
  // The folded row of the crash failing in both passes spans the grid as its head does.
  const folded = a.querySelector('#grid tr.folded');
  const head = a.querySelector('#grid thead tr').getBoundingClientRect();
  const fold = folded ? folded.getBoundingClientRect() : null;
  const spans = fold !== null && Math.abs(fold.left - head.left) < 1 && Math.abs(fold.right - head.right) < 1;
  const linked = await Promise.all(links.map(l => loads(l.href)));
  document.getElementById('out').textContent = 'rows=' + names + ' cells=' + cells +
      ' links=' + links.length + ' loaded=' + linked.filter(x => x).length +
      ' lines=' + lines + ' fits=' + fits + ' legend=' + legend + ' axis=' + axis +
      ' plot=' + (box.width > 0 && box.height > 0) + ' fixed=' + fixed + ' mark=' + mark + ' narrow=' + narrow +
      ' ungrouped=' + (ungrouped || '-') + ' typed=' + typed.join('|') +
      ' variants=' + variants +
      ' images=' + images.length + ' drawn=' + images.filter(i => i.complete && i.naturalWidth > 0).length +
      ' differences=' + differences + ' folded=' + spans + ' end';
});
</script></body></html>
PAGE
browse dom.txt chromium.log --virtual-time-budget=20000 --dump-dom \
  "file://$work/reports/harness.html" || { tail -5 chromium.log; fail "chromium"; }
seen=$(grep -o 'rows=[^<]* end' dom.txt) || { head -c 2000 dom.txt; fail "no result in the page"; }
echo "browser saw: $seen"
# alpha's BIOS variants and beta changed in the second pass and back in the third, passing;
# delta crashed in it, and passed again in the third: the news comes first.
changed_rows=$(ls n1 | grep -c '^\(alpha\|beta\).*\.xml$')
[[ "$seen" == *"rows=delta,alpha_bios00000,alpha_bios00001,beta "* ]] || fail "grid rows: $seen"
[[ "$seen" == *"cells=pfp,pc*c*,pc*c*,pc*c* links="* ]] || fail "cells: $seen"
[[ "$seen" == *" fixed=rgb(188, 220, 245) mark=\"✕\" / \"failed\" narrow=true "* ]] || fail "the fixed run, marks, the phone's width: $seen"
links=$(sed 's/.* links=\([0-9]*\) .*/\1/' <<< "$seen")
loaded=$(sed 's/.* loaded=\([0-9]*\) .*/\1/' <<< "$seen")
[ "$links" -ge $((2 * changed_rows)) ] || fail "$links links to snapshots, expected $changed_rows rows twice"
[ "$links" = "$loaded" ] || fail "$loaded of $links snapshot links loaded"
[[ "$seen" == *" lines=failing:3,newly:2,fixed:2 fits=true legend=true axis=n1,n2,n3 plot=true "* ]] || fail "plots: $seen"
[[ "$seen" == *" ungrouped=- "* ]] || fail "numbers without separators: $seen"
[[ "$seen" == *" typed=beta|delta|delta|-|delta+alpha_bios00000+alpha_bios00001+beta "* ]] || fail "filter: $seen"
# Each changed run's variant is named in the change table, each with both snapshots and
# their difference drawn.
[[ "$seen" == *" variants=BIOS v1, save state|BIOS v2, save state||save state images="* ]] || fail "variants: $seen"
images=$(sed 's/.* images=\([0-9]*\) .*/\1/' <<< "$seen")
drawn=$(sed 's/.* drawn=\([0-9]*\) .*/\1/' <<< "$seen")
differences=$(sed 's/.* differences=\([0-9]*\) .*/\1/' <<< "$seen")
[ "$images" = $((3 * changed_rows)) ] || fail "$images images in the change table"
[ "$images" = "$drawn" ] || fail "$drawn of $images images drawn"
[ "$differences" = "$changed_rows" ] || fail "$differences difference images"
[[ "$seen" == *" folded=true end"* ]] || fail "folded row: $seen"
echo "1 passed, 0 failed"
