#!/usr/bin/env bash
# The reruns of a night as its reports show them: a run that fails one start in two is
# flaky tonight, on its first failing night, in the history report and page and in JUnit
# (passed, its failing tries flakyFailure elements, as junitparser reads them), and is named
# with its reruns in the HTML report; a broken run is newly failing, confirmed by its reruns;
# the bisection leaves the flaky run alone.
# Usage: reruns_test.sh VANTREL BREVLIN STANDIN
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"
. "$(dirname "$0")/work_folder.sh" reruns
cd "$work"
printf '<nolt build="b" debug="no" vemuconfig="10"><machine name="fine" sourcefile="f.c"/><machine name="flaky" sourcefile="f.c"/><machine name="broken" sourcefile="b.c"/></nolt>\n' > listing.xml
cat > emu <<EMU
#!/bin/sh
# flaky fails every other start, by a count kept beside it; broken fails once BROKEN is there.
scenario=$work/plain
case " \$* " in
  *" flaky "*) n=\$(cat $work/count); echo \$((n + 1)) > $work/count
    [ \$((n % 2)) = 1 ] && scenario=$work/flaky.scenario ;;
  *" broken "*) [ -e $work/BROKEN ] && scenario=$work/broken.scenario ;;
esac
STANDIN_LISTXML=$work/listing.xml STANDIN_SCENARIO=\$scenario exec "$standin" "\$@"
EMU
chmod +x emu
: > plain
printf 'flaky exit 1\nflaky stderr sound: underrun\n' > flaky.scenario
printf 'broken exit 2\nbroken stderr cpu: bad opcode\n' > broken.scenario
cat > vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$work/emu"/><option name="str" value="1"/>
<option name="clear_output_folder" value="1"/></global>
<night1><option name="output_folder" value="night1"/></night1>
<night2><option name="output_folder" value="night2"/><option name="rerun_changed" value="2"/>
<option name="rerun_reference" value="night1"/></night2></vantrel>
SETTINGS
echo 0 > count
"$vantrel" night1 > night1.log || { tail -5 night1.log; fail "night 1"; }
# Tonight the flaky machine's first start fails, its reruns pass and fail.
echo 1 > count
touch BROKEN
"$vantrel" night2 > night2.log || { tail -5 night2.log; fail "night 2"; }
grep -q '^reruns: 1 flaky on this build (flaky), 1 confirmed (broken)$' night2.log || fail "night 2's reruns: $(tail -5 night2.log)"
cat > brevlin.xml <<SETTINGS
<brevlin>
<n1><option name="database" value="h.db"/><option name="xml_folder" value="night1"/><option name="output_file" value="n1.txt"/></n1>
<n2><option name="database" value="h.db"/><option name="xml_folder" value="night2"/><option name="output_file" value="n2.txt"/></n2>
<history><option name="database" value="h.db"/><option name="report_type" value="4"/><option name="output_file" value="history.txt"/></history>
<page><option name="database" value="h.db"/><option name="report_type" value="5"/><option name="output_file" value="history.html"/></page>
<junit><option name="xml_folder" value="night2"/><option name="report_type" value="3"/><option name="output_file" value="junit.xml"/></junit>
<html><option name="xml_folder" value="night2"/><option name="report_type" value="2"/><option name="output_file" value="report.html"/></html>
<plain><option name="xml_folder" value="night2"/><option name="output_file" value="plain.txt"/></plain>
</brevlin>
SETTINGS
for section in n1 n2 history page junit html plain; do
  "$brevlin" "$section" > "$section.log" || [ $? = 1 ] || { cat "$section.log"; fail "brevlin $section"; }
done
cat history.txt
grep -q "= 1 newly failing + 0 fixed + 0 changed + 0 known + 0 unstable + 1 flaky + " history.txt || fail "the news line"
grep -q "^flaky tonight: 1 run, which passed and failed on build b$" history.txt || fail "no flaky line"
grep -q "^flaky (f.c): flaky on 1 of the 1 build with reruns; first failed, then passed, failed$" history.txt ||
  fail "no flaky run"
newly=$(sed -n "/^newly failing in 'night2'/,/^$/p" history.txt)
grep -q "broken (b.c)" <<< "$newly" || fail "broken is not newly failing: $newly"
! grep -q "flaky (f.c)" <<< "$newly" || fail "flaky is newly failing: $newly"
grep -q "  confirmed: every run of it gave its result again on its reruns" <<< "$newly" || fail "not confirmed: $newly"
grep -q "recorded .*: 3 runs, 2 failing, 2 newly failing (1 flaky), 0 fixed" history.txt ||
  fail "the passes' count does not say what the news tells apart"
! sed -n "/^regressions in/,/^$/p" history.txt | grep -q "flaky (f.c)" || fail "flaky is a regression"
grep -q "<h2 id=\"flaky\">Flaky in 'night2': 1 run</h2>" history.html || fail "the page has no flaky part"
grep -q "(run again: passed; failed" history.html || fail "the run's history has no reruns"
/usr/bin/python3 - junit.xml <<'PY' || fail "JUnit: $(cat junit.xml)"
import sys
from junitparser import JUnitXml
cases = {c.name: c for suite in JUnitXml.fromfile(sys.argv[1]) for c in suite}
flaky, broken = cases["flaky"], cases["broken"]
assert flaky.is_passed, "flaky is not passed"
assert len(flaky._elem.findall("flakyFailure")) == 2, "flaky has no two flakyFailure"
assert not broken.is_passed, "broken passed"
assert len(broken._elem.findall("rerunFailure")) == 2, "broken has no two rerunFailure"
PY
grep -q "run again 2 times: passed, failed &mdash; flaky on this build" report.html || fail "the HTML report names no reruns"
# The error report of the Part knows nothing of reruns.
! grep -q "rerun" plain.txt || fail "the error report names reruns"
# The next night the flaky run fails as it did: it is not news, but where it is listed it
# keeps how flaky it has been.
sed -i 's|</night2>|</night2><night3><option name="output_folder" value="night3"/><option name="rerun_changed" value="2"/><option name="rerun_reference" value="night2"/></night3>|' vantrel.xml
sed -i 's|<history>|<n3><option name="database" value="h.db"/><option name="xml_folder" value="night3"/><option name="output_file" value="n3.txt"/></n3><history>|' brevlin.xml
echo 1 > count
"$vantrel" night3 > night3.log || { tail -5 night3.log; fail "night 3"; }
for section in n3 history page; do
  "$brevlin" "$section" > "$section.log" || [ $? = 1 ] || { cat "$section.log"; fail "brevlin $section"; }
done
sed -n "/^failing since an earlier pass/,/^$/p" history.txt |
  grep -q "^  flaky (f.c) (flaky on 1 of the 1 build with reruns)$" || fail "no flakiness beside the run: $(cat history.txt)"
grep -q "flaky</a> (f.c) (flaky on 1 of the 1 build with reruns)" history.html || fail "the page has no flakiness: $(sed -n "/Failing since/,+3p" history.html)"
echo "1 passed, 0 failed"
