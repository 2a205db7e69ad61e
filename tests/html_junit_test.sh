#!/usr/bin/env bash
# The HTML and JUnit reports as their users meet them: two passes of the stand-in emulator,
# the second a "broken" build, reported on; the HTML comparison opened in headless
# Chromium, the JUnit file read by a JUnit reader (python3-junitparser).
# Usage: html_junit_test.sh VANTREL BREVLIN STANDIN SCREENSHOT
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"; screenshot="$4"
. "$(dirname "$0")/browser.sh" html
cd "$work"

cat > vantrel.xml <<SETTINGS
<vantrel>
  <global>
    <option name="executable" value="$standin"/><option name="str" value="1"/>
    <option name="use_bios" value="1"/><option name="store_output" value="1"/>
    <option name="output_folder" value="pass1"/>
  </global>
  <second><option name="output_folder" value="pass2"/></second>
</vantrel>
SETTINGS
# The broken build: beta draws other pictures; delta crashes, leaks, and prints what would
# break a page that does not escape it.
cat > broken.scenario <<'SCENARIO'
beta seed 5
delta signal 11
delta stderr line one\nline two\n--- memory leak warning ---\n
delta stdout <script>alert('x')</script> "q" </pre> &amp; \xff end\n
SCENARIO
"$vantrel" > pass1.log || fail "first pass"
STANDIN_SCENARIO="$work/broken.scenario" "$vantrel" second > pass2.log || fail "second pass"

cat > brevlin.xml <<'SETTINGS'
<brevlin>
  <compare><option name="xml_folder" value="pass1"/><option name="compare_folder" value="pass2"/>
    <option name="report_type" value="2"/><option name="output_file" value="reports/compare.html"/></compare>
  <errors><option name="xml_folder" value="pass2"/><option name="report_type" value="2"/>
    <option name="show_memleaks" value="1"/><option name="output_file" value="errors.html"/></errors>
  <junit><option name="xml_folder" value="pass2"/><option name="report_type" value="3"/>
    <option name="compare_folder" value="pass1"/><option name="show_memleaks" value="1"/>
    <option name="output_file" value="junit.xml"/></junit>
</brevlin>
SETTINGS
mkdir -p reports
for report in compare errors junit; do
  "$brevlin" "$report" > "$report.log" || { cat "$report.log"; fail "brevlin $report"; }
done

# The comparison says what it compares, both folders and their builds, and each run's
# variant in words.
grep -q '<p class="compared" id="compared">from &#39;pass1&#39; (build 0.71 (stand-in)) to &#39;pass2&#39; (build 0.71 (stand-in))</p>' reports/compare.html || fail "the comparison does not name what it compares"
grep -q '<h3>delta <small>delta.xml</small></h3><p class="parts">save state</p>' reports/compare.html || fail "no variant in words"

# The difference image of beta's first snapshot is beside the report.
ls reports/compare_images/ | grep -q "^beta.png$" || fail "no difference image: $(ls reports)"

# What the runs used: each entry's figures (in the comparison both passes'), the pass's
# totals, and its runs longest first, each with its entry where it has one.
entries=$(grep -o '<article id=' errors.html | wc -l)
with=$(grep -Eo '<p class="figures">wall [0-9]+\.[0-9]{3} s, processor [0-9]+\.[0-9]{3} s, peak [0-9]+\.[0-9] MiB</p>' errors.html | wc -l)
[ "$entries" -ge 1 ] && [ "$with" = "$entries" ] || fail "$with of $entries entries have their figures"
grep -q '<p class="figures">wall [0-9.]* s &rarr; [0-9.]* s, processor' reports/compare.html || fail "no figures of both passes"
grep -q '<table class="summary" id="totals"><tr><th>wall time of the runs</th><td>[0-9.]* s</td>' errors.html || fail "no totals"
documents=$(ls pass2/*.xml | grep -v -e listxml -e listsoftware | wc -l)
longest=$(grep -o '<table class="summary changes" id="longest">.*</table>' errors.html | grep -o '<tr><td>' | wc -l)
[ "$longest" = "$documents" ] || fail "$longest of $documents runs in the longest list"
grep -q 'id="longest">.*<a href="#e[0-9]*">delta</a>' errors.html || fail "delta is not linked to its entry"

# Hostile captured text comes out escaped; nothing of it is markup.
grep -q "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &quot;q&quot; &lt;/pre&gt; &amp;amp;" errors.html \
  || fail "hostile text not escaped"
if grep -q "<script>alert" errors.html; then fail "a script got into the page"; fi

# The comparison in a real browser: a page of the test's own loads the report in a frame
# and reads, once everything has loaded, the summary and how many images really loaded.
cat > reports/harness.html <<'PAGE'
<!DOCTYPE html><html><body><iframe id="f" src="compare.html" width="1200" height="900"></iframe>
<pre id="out">waiting</pre>
<script>
document.getElementById('f').addEventListener('load', () => {
  const d = document.getElementById('f').contentDocument;
  const images = Array.from(d.images);
  const loaded = images.filter(i => i.complete && i.naturalWidth > 0).length;
  const value = id => (d.getElementById(id) || {textContent: '?'}).textContent;
  document.getElementById('out').textContent =
    'images=' + images.length + ' loaded=' + loaded + ' documents=' + value('documents') +
    ' differ=' + value('differ') + ' newly-failing=' + value('newly-failing') +
    ' scripts=' + d.scripts.length;
});
</script></body></html>
PAGE
browse dom.txt chromium.log --virtual-time-budget=10000 --dump-dom \
  "file://$work/reports/harness.html" || { tail -5 chromium.log; fail "chromium"; }
grep -o 'images=[0-9][^<]*' dom.txt > seen.txt || { head -c 2000 dom.txt; fail "no result in the page"; }
echo "browser saw: $(cat seen.txt)"
read -r images loaded documents differ newly_failing scripts < <(sed 's/[a-z-]*=//g' seen.txt)
[ "$scripts" = "0" ] || fail "the report has scripts"
[ "$images" -ge 3 ] || fail "expected the two snapshots and their difference, saw $images images"
[ "$images" = "$loaded" ] || fail "$loaded of $images images loaded"
[ "$documents" = "$(ls pass1/*.xml | grep -v -e listxml -e listsoftware | wc -l)" ] || fail "documents: $documents"
[ "$differ" -ge 2 ] || fail "differ: $differ"
[ "$newly_failing" -ge 1 ] || fail "newly failing: $newly_failing"
browse /dev/null chromium.log --window-size=1280,1800 --screenshot="$screenshot" \
  "file://$work/reports/compare.html" || fail "screenshot"
[ -s "$screenshot" ] || fail "no screenshot"

# The JUnit file through a JUnit reader.
/usr/bin/python3 - "$work/junit.xml" <<'PY'
import sys
from junitparser import JUnitXml, Failure, Skipped
xml = JUnitXml.fromfile(sys.argv[1])
suites = {s.name: s for s in xml}
assert "delta.c" in suites, suites.keys()
cases = {c.name: c for s in xml for c in s}
delta = cases["delta"]
failures = [r for r in delta.result if isinstance(r, Failure)]
assert failures, "delta must fail"
assert "exit code 139" in failures[0].message and "memory leak" in failures[0].message, failures[0].message
assert "line two" in delta.system_err, delta.system_err
beta = [c for n, c in cases.items() if n.startswith("beta")]
assert any(isinstance(r, Failure) and "png_crc" in r.message for c in beta for r in c.result)
alpha = [c for n, c in cases.items() if n.startswith("alpha")]
assert alpha and all(not c.result for c in alpha), [c.result for c in alpha]
total = sum(s.tests for s in xml)
assert total == len(cases), (total, len(cases))
# Each case's time is its runs' wall time as the runner's figures say; suites and the whole
# report add theirs up.
import os
figures = {}
for line in open(os.path.join(os.path.dirname(sys.argv[1]), "pass2", "vtl_figures.txt")).read().splitlines()[1:]:
    fields = line.split("\t")
    figures[fields[1][:-len(".xml")]] = float(fields[2])
assert set(figures) == set(cases), (sorted(figures), sorted(cases))
for name, case in cases.items():
    assert case.time == figures[name] and case.time > 0, (name, case.time, figures[name])
for s in xml:
    assert abs(s.time - sum(c.time for c in s)) < 0.0005, (s.name, s.time)
assert abs(xml.time - sum(figures.values())) < 0.0005, (xml.time, sum(figures.values()))
assert all(s.failures == sum(1 for c in s for r in c.result if isinstance(r, Failure)) for s in xml)
print("junit:", total, "cases,", sum(s.failures for s in xml), "failures,", xml.time, "s")
PY
# The night after, the same build again: against the night before with junit_new_only,
# nothing is red, and what still fails says it fails as it did.
STANDIN_SCENARIO="$work/broken.scenario" "$vantrel" --set output_folder=pass3 second > pass3.log || fail "third pass"
cat > new-only.xml <<'SETTINGS'
<brevlin><junit><option name="xml_folder" value="../pass3"/><option name="report_type" value="3"/>
  <option name="compare_folder" value="../pass2"/><option name="show_memleaks" value="1"/>
  <option name="junit_new_only" value="1"/><option name="output_file" value="new-only.xml"/></junit></brevlin>
SETTINGS
mkdir -p new-only && mv new-only.xml new-only/brevlin.xml
(cd new-only && "$brevlin" junit > junit.log) || fail "JUnit of what is new"
/usr/bin/python3 - "$work/new-only/new-only.xml" <<'PY'
import sys
from junitparser import JUnitXml, Failure, Skipped
xml = JUnitXml.fromfile(sys.argv[1])
cases = {c.name: c for s in xml for c in s}
assert not [n for n, c in cases.items() if any(isinstance(r, Failure) for r in c.result)], "red"
skipped = [r for r in cases["delta"].result if isinstance(r, Skipped)]
assert skipped and skipped[0].message.startswith("fails as in ../pass2: exit code 139"), cases["delta"].result
PY
# A captured text of 50 MB stays well-formed in the JUnit file.
# A pass where five texts repeat across many runs, one run has a text of its own and one a
# repeated text with a line more: the runs whose texts end alike but for a number are one
# entry, the first of them, then the others by name; each repeated text stands once in the
# page with the number of runs that have it, every link in the page leads somewhere, the
# unique text stays in its run's entry, and the text with a line more is that line and a
# link.
mkdir -p shared
/usr/bin/python3 - "$work/shared" <<'PY'
import sys, html
for i in range(40):
    err = "noise %d: ALSA lib pcm.c:2642 Unknown PCM default&#10;" % (i % 5) * 20
    if i == 17:
        err = "only run 17 says this&#10;"
    if i == 23:
        line = "noise 3: ALSA lib pcm.c:2642 Unknown PCM default&#10;"
        err = line * 10 + "run 23 also says this&#10;" + line * 10
    source = "s%d.c" % (i % 7)
    open("%s/m%02d.xml" % (sys.argv[1], i), "w").write(
        '<?xml version="1.0"?>\n<output name="m%02d" sourcefile="%s">'
        '<result exitcode="2" stdout="" stderr="%s"/></output>\n' % (i, source, err))
PY
cat > brevlin.xml <<'SETTINGS'
<brevlin><page><option name="xml_folder" value="shared"/><option name="report_type" value="2"/>
<option name="group_data" value="1"/><option name="output_file" value="shared.html"/></page></brevlin>
SETTINGS
"$brevlin" page > page.log || { cat page.log; fail "brevlin page"; }
for n in 0 1 2 3 4; do
  count=$(grep -o "noise $n: ALSA lib pcm.c:2642 Unknown PCM default" shared.html | wc -l)
  [ "$count" = 20 ] || fail "text $n stands $count lines in the page, not once (20 lines)"
done
cat > links.html <<'PAGE'
<!DOCTYPE html><html><body><iframe id="f" src="shared.html" width="1200" height="900"></iframe>
<pre id="out">waiting</pre>
<script>
document.getElementById('f').addEventListener('load', () => {
  const d = document.getElementById('f').contentDocument;
  const links = Array.from(d.querySelectorAll('a[href^="#"]'));
  const broken = links.filter(a => !d.getElementById(a.getAttribute('href').slice(1))).length;
  const shared = Array.from(d.querySelectorAll('#shared-texts div.text'));
  // Each shared text: the runs it says have it, and the links that lead to it.
  const counts = shared.map(t => parseInt(t.querySelector('h4').textContent) + '/' +
      links.filter(a => a.getAttribute('href') === '#' + t.id).length).join(',');
  const unique = Array.from(d.querySelectorAll('pre'))
      .filter(p => p.textContent.includes('only run 17 says this'));
  const inEntry = unique.length === 1 && unique[0].closest('article') !== null &&
      unique[0].closest('article').querySelector('h3').textContent.startsWith('m17');
  const m23 = Array.from(d.querySelectorAll('#alike li')).find(a => a.textContent.startsWith('m23'));
  const groups = Array.from(d.querySelectorAll('#alike .alike > h3')).map(h => h.textContent).join('|');
  const joined = d.querySelectorAll('#alike li').length;
  const diff = m23.querySelector('pre.diff');
  const alike = diff !== null && diff.textContent.includes('at line 11:\n+ run 23 also says this') &&
      !diff.textContent.includes('noise') && m23.querySelector('a[href^="#t"]') !== null;
  const sources = Array.from(d.querySelectorAll('a[href^="#s"]'))
      .filter(a => d.getElementById(a.getAttribute('href').slice(1)).querySelector('h2')
                   .textContent === a.textContent).length;
  document.getElementById('out').textContent = 'links=' + links.length + ' broken=' + broken +
      ' shared=' + shared.length + ' counts=' + counts + ' unique=' + inEntry + ' alike=' + alike +
      ' sources=' + sources + ' groups=' + groups + ' joined=' + joined + ' scripts=' + d.scripts.length;
});
</script></body></html>
PAGE
browse links-dom.txt chromium.log --virtual-time-budget=10000 --dump-dom \
  "file://$work/links.html" || fail "chromium on the shared texts"
seen=$(grep -o 'links=[0-9][^<]*' links-dom.txt) || { head -c 2000 links-dom.txt; fail "no result in the page"; }
echo "browser saw: $seen"
[[ "$seen" == *" broken=0 "* ]] || fail "links that lead nowhere: $seen"
# Run 23's text is text 3 with a line more: it links to text 3, which 7 runs have.
[[ "$seen" == *" shared=5 counts=8/8,8/8,7/7,7/8,8/8 "* ]] || fail "shared texts: $seen"
[[ "$seen" == *" unique=true alike=true sources=1 groups="* ]] || fail "entries and sections: $seen"
[[ "$seen" == *' groups=39 runs: exit code - standard error: "noise &lt;n&gt;: ALSA lib pcm.c:&lt;n&gt; Unknown PCM default" joined=38 scripts=0' ]] || fail "the runs that failed alike: $seen"

mkdir -p big
/usr/bin/python3 - "$work/big/m.xml" <<'PY'
import sys
text = ("x" * 79 + "&#10;") * (50 * 1000 * 1000 // 80)
open(sys.argv[1], "w").write('<?xml version="1.0"?>\n<output name="m" sourcefile="m.c">'
    '<result exitcode="1" stdout="' + text + '" stderr="e"/></output>\n')
PY
cat > brevlin.xml <<'SETTINGS'
<brevlin><big><option name="xml_folder" value="big"/><option name="report_type" value="3"/>
<option name="output_file" value="big.xml"/></big></brevlin>
SETTINGS
"$brevlin" big > big.log || { cat big.log; fail "brevlin big"; }
/usr/bin/python3 - "$work/big.xml" <<'PY'
import sys
from junitparser import JUnitXml
case = next(iter(next(iter(JUnitXml.fromfile(sys.argv[1])))))
assert len(case.system_out) >= 50 * 1000 * 1000 - 1000, len(case.system_out)
assert case.result[0].message == "exit code 1", case.result[0].message
PY
echo "1 passed, 0 failed"
