#!/usr/bin/env bash
# The demonstration as a new user meets it: its two passes keep their snapshots and are
# recorded under two builds, so that its history page shows the pictures of what changed
# and the builds to bisect the breakage between; the comparison page and JUnit are written.
# Usage: demo_test.sh SOURCE BUILD
set -euo pipefail
source_dir="$1"; build="$2"
. "$(dirname "$0")/work_folder.sh" demo

"$source_dir/scripts/demo-pass.sh" "$build" "$work/demo" > "$work/demo.log" 2>&1 || { tail -20 "$work/demo.log"; fail "the demonstration"; }
cd "$work/demo"
# The change table of the history page: each changed picture before, now and their
# difference, every one a file that is there.
table=$(sed -n '/<table class="changes" id="change-table">/,/<\/table>/p' history.html)
pictures=$(grep -o '<img src="[^"]*"' <<< "$table" | sed 's/<img src="//; s/"$//')
[ "$(wc -l <<< "$pictures")" -ge 3 ] || fail "pictures in the change table: $pictures"
while read -r picture; do
  [ -f "$(printf '%b' "${picture//%/\\x}")" ] || fail "no file $picture"
done <<< "$pictures"
grep -q "<td>pass1</td><td>0.71-3-g1a2b3c4</td>" history.html || fail "the first build"
grep -q "<td>pass2</td><td>0.71-4-g5d6e7f8</td>" history.html || fail "the second build"
grep -q '<pre class="bisect">bisect: git bisect start 5d6e7f8 1a2b3c4 &amp;&amp; git bisect run sh -c &#39;exec vantrel --against ' history.html || fail "no bisect range"
grep -q '<p class="compared" id="compared">from &#39;pass1&#39; (build 0.71-3-g1a2b3c4) to &#39;pass2&#39; (build 0.71-4-g5d6e7f8)</p>' compare.html || fail "the comparison names its builds as the history does"
# It opens with what changed; both passes' time and memory come after the entries.
[ "$(grep -n '<section id="times">' compare.html | cut -d: -f1)" -gt "$(grep -n '<article id="e0">' compare.html | cut -d: -f1)" ] || fail "the times come first"
grep -q '<tr><th></th><th>before</th><th>now</th></tr><tr><th>runs measured</th><td data-label="before">65</td><td data-label="now">65</td></tr>' compare.html || fail "both passes' totals"
grep -q '<testsuites' junit.xml || fail "no JUnit"
grep -q "== error report of the second pass" "$work/demo.log" || fail "what the demonstration prints"
echo "1 passed, 0 failed"
