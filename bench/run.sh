#!/usr/bin/env bash
# Measures the kit against its baselines, side by side on this machine:
#   listing   the runner's listing phase on a 40,000-machine listing vs xmllint --valid
#   runs      2,000 plain runs of the runner vs a shell loop starting the emulator
#   inspect   inspection of a 1 GiB movie vs a plain read-and-CRC loop
#   report    brevlin on 20,000 result documents vs xmllint --noout on them
#   overhead  the runner's cost per run with a 100,000-machine driver list vs a 4,000 one
#   parallel  600 machines of 0.25 s each with jobs = processors vs jobs 1, and memory
#   slow      3,000 machines of 0.1 s, one in 100 of 5 s, jobs = processors, against the
#             best possible wall time; and the same without the slow ones
#   pass      every report type on 40,000 documents shaped as a real pass vs xmllint
#             --noout, with peak memory, the HTML page's size and the time headless
#             Chromium takes to render it; and peak memory on 400,000 documents; the HTML
#             page again with start-up texts of a real build's size, and of a real build's
#             pass where every failing run names its own missing files
#   longest   300 machines of 0.1 s, one in 30 of 3 s, on 15 slots, in listing order and
#             longest first from the first pass's figures, against the best possible; and
#             a real build's shape (0.25 s, one in 30 of 3 s, an emulator slower to start),
#             against the best possible from each emulator's own times
#   alarms    20 recorded passes of 1,000 machines with ±15% processor time noise: the
#             slower runs the history names, without and with 10 made 40% slower
#   serve     the served history of 365 nights of 40,000 runs: each page's time at the
#             server, its memory, the database's size and the recording's time (NIGHTS,
#             NIGHT_RUNS make it smaller, SERVE_ENGINES picks sqlite or pg, SERVE_KEEP=DIR
#             keeps the SQLite year in DIR with settings to serve it: cd DIR && brevlin serve)
#   night     the history report and page of 30 nights of 40,000 runs shaped as a real
#             build's, with a known-issues file of 50 rules, and the false alarms of the
#             slower rule after 6, 10 and 30 nights (NIGHTS, NIGHT_RUNS make it smaller;
#             BASELINE_BUILD adds an earlier build's figures beside)
#   recording a real night's folder (40,000 documents, a 269 MB listing) recorded into
#             SQLite, its listing new and its listing recorded the night before, vs the
#             plain error report of the folder (BASELINE_BUILD adds an earlier build's)
#   history   recording 40,000 documents into SQLite vs brevlin's plain error report of
#             them, what a pass with no change adds to the file, and the history report
#             and page over 100 passes with about 1% of the runs changing in each, on SQLite
#             and on a PostgreSQL server started for it (HISTORY_PASSES, HISTORY_DOCUMENTS
#             make it smaller)
#   bisect    100 generated repositories of 16 to 1,024 commits with one in twenty not
#             building, each bisected from two recorded nights: builds per bisection against
#             ceil(log2(commits)), and the kit's own time per step (REPOS makes it smaller)
#   reruns    a night of 40,000 stand-in runs where 40 change (20 flaky, 20 broken) with
#             rerun_changed 2 against none: the extra wall time, the flaky ones caught and
#             the broken ones called flaky (RERUN_RUNS makes it smaller)
#   nodes     6,000 stand-in machines on a Slurm cluster of three nodes of four processors
#             on this machine against one node of four, and with a node crashed on the way
#             (root; MACHINES makes it smaller)
# Usage: bench/run.sh [listing|runs|inspect|report|overhead|parallel|slow|longest|alarms|
#                     pass|recording|history|night|bisect|reruns|nodes|serve]...
#        (default: listing runs inspect report overhead; the others take minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build="$PWD/${BUILD_DIR:-build}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-bench-XXXXXX")
measure="$build/bench/bench_measure"
# The report builder of a build folder: brevlin/, or report/ in builds from before it moved.
brevlin_in() { if [ -x "$1/brevlin/brevlin" ]; then echo "$1/brevlin/brevlin"; else echo "$1/report/brevlin"; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
best() {  # the best wall time of three runs of a command, with that run's peak memory
  local best_t=999999 best_m=0 t m
  for _ in 1 2 3; do
    read -r t m < <("$measure" "$@" 2>/dev/null | tail -n 1)
    if awk -v t="$t" -v b="$best_t" 'BEGIN { exit !(t < b) }'; then best_t=$t; best_m=$m; fi
  done
  echo "$best_t $best_m"
}

bench_listing() {
  "$build/bench/bench_gen_listing" 40000 > "$work/listing.xml"
  local size; size=$(du -m "$work/listing.xml" | cut -f1)
  local l="$build/bench/bench_listing_phase" f="$work/listing.xml"
  read -r xt xm < <(best xmllint --valid --noout "$f")
  read -r st sm < <(best xmllint --stream --valid --noout "$f")
  echo "listing (${size} MB): xmllint --valid ${xt}s ${xm} KiB, xmllint --stream --valid ${st}s ${sm} KiB"
  # No expression and a selection stream, in pieces on every processor and in one go; an
  # expression that compares machines needs the tree.
  local runs=("" "--threads 1" "DRIVER_ROOT[@sourcefile='src/drv0007.c']"
              "--threads 1 DRIVER_ROOT[@sourcefile='src/drv0007.c']"
              "/nolt/machine[@sourcefile='src/drv0007.c']" "DRIVER_ROOT[position() > 0]")
  for run in "${runs[@]}"; do
    local options=() expr=$run
    if [[ $run == --threads* ]]; then options=(--threads 1); expr=${run#--threads 1}; expr=${expr# }; fi
    read -r kt km < <(best "$l" "${options[@]}" "$f" ${expr:+"$expr"})
    local after; after=$("$l" "${options[@]}" "$f" ${expr:+"$expr"} 2>&1 >/dev/null | sed -n 's/.*, \([0-9]*\) KiB resident.*/\1/p')
    local how="on $(nproc) processors"; [[ ${#options[@]} -gt 0 ]] && how="in one thread"
    echo "listing '${expr:-no xpath_expr}' $how: runner ${kt}s ${km} KiB peak, ${after} KiB after the phase;" \
         "time x$(ratio "$kt" "$xt") of xmllint --valid"
  done
  rm -f "$work/listing.xml"
}

bench_runs() {
  local d="$work/runs"; mkdir -p "$d/ini" "$d/run"
  { echo "<vemu>"; for i in $(seq 1 2000); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/list.xml"
  echo "* snapshots 0" > "$d/scenario"
  cat > "$d/vantrel.xml" <<SETTINGS
<vantrel><global>
  <option name="executable" value="$build/tools/standin-emu/standin-emu"/>
  <option name="str" value="1"/><option name="output_folder" value="out"/>
  <option name="listxml_file" value="list.xml"/><option name="test_createconfig" value="0"/>
  <option name="clear_output_folder" value="1"/>
</global></vantrel>
SETTINGS
  cat > "$d/loop.sh" <<LOOP
cd "$d/run"
for i in \$(seq 1 2000); do "$build/tools/standin-emu/standin-emu" m\$i -inipath "$d/ini" > "$d/o" 2> "$d/e"; done
LOOP
  export STANDIN_SCENARIO="$d/scenario"
  read -r rt _ < <(cd "$d" && best "$build/runner/vantrel")
  read -r lt _ < <(best bash "$d/loop.sh")
  unset STANDIN_SCENARIO
  echo "runs (2,000): runner ${rt}s, shell loop ${lt}s; x$(ratio "$rt" "$lt") (target 1.5)"
}

bench_inspect() {
  mkdir -p "$work/inspect"
  read -r it bt < <("$build/bench/bench_inspect_file" "$work/inspect")
  echo "inspect (1 GiB): inspection ${it}s, read-and-crc32 ${bt}s; x$(ratio "$it" "$bt") (target 1.3)"
}

bench_report() {
  local d="$work/report"; mkdir -p "$d/xml"
  "$build/bench/bench_gen_results" "$d/xml" 20000 4000
  # brevlin.xml with section "r" over xml/ writing $1, and the options given after it.
  report_settings() {
    local out=$1 options=""; shift
    for option in "$@"; do options+="<option name=\"${option%%=*}\" value=\"${option#*=}\"/>"; done
    echo "<brevlin><r><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"$out\"/>$options<option name=\"show_memleaks\" value=\"1\"/></r></brevlin>" > "$d/brevlin.xml"
  }
  for mode in 0 1; do
    report_settings report.txt dokuwiki_format=1 group_data=$mode
    read -r t _ < <(cd "$d" && best "$build/brevlin/brevlin" r)
    eval "report_$mode=$t"
  done
  read -r xt _ < <(cd "$d/xml" && best xmllint --noout $(ls))
  echo "report (20,000 documents, 4,000 groups): direct ${report_0}s, grouped ${report_1}s, xmllint ${xt}s;" \
       "direct x$(ratio "$report_0" "$xt") (target 1.5), grouped x$(ratio "$report_1" "$xt") (target 2.5)"
  for type in 2 3; do
    report_settings report.out report_type=$type group_data=1
    read -r t _ < <(cd "$d" && best "$build/brevlin/brevlin" r)
    eval "type_$type=$t"
  done
  echo "report: HTML ${type_2}s x$(ratio "$type_2" "$xt") (target 3), JUnit ${type_3}s x$(ratio "$type_3" "$xt") (target 2)"
}

# A vemu listing of $1 machines with one DIP switch each (two runs a machine); the
# machine at index $2 has an empty source file, which ends the pass after it.
gen_dip_listing() {
  awk -v n="$1" -v stop="$2" 'BEGIN {
    print "<vemu>"
    for (i = 0; i < n; i++) {
      printf "<game name=\"m%d\" sourcefile=\"%s\"><dipswitch name=\"D\" tag=\"T\" mask=\"3\">", i, (i == stop ? "" : "s.c")
      print "<dipvalue name=\"a\" value=\"0\" default=\"yes\"/><dipvalue name=\"b\" value=\"1\" default=\"no\"/></dipswitch></game>"
    }
    print "</vemu>" }'
}

runner_settings() {  # $1 executable, $2 listing, $3 extra options
  cat <<SETTINGS
<vantrel><global>
  <option name="executable" value="$1"/>
  <option name="str" value="1"/><option name="output_folder" value="out"/>
  <option name="listxml_file" value="$2"/><option name="test_createconfig" value="0"/>
  <option name="clear_output_folder" value="1"/>$3
</global></vantrel>
SETTINGS
}

bench_overhead() {
  local d="$work/overhead"; mkdir -p "$d"
  local per_run=()
  for machines in 100000 4000; do
    # 2,000 machines of two runs each, then the stop; and the same listing stopping at once.
    gen_dip_listing "$machines" 2000 > "$d/runs.xml"
    gen_dip_listing "$machines" 0 > "$d/none.xml"
    runner_settings /bin/true runs.xml '<option name="use_dipswitches" value="1"/>' > "$d/vantrel.xml"
    read -r with_runs _ < <(cd "$d" && best "$build/runner/vantrel")
    runner_settings /bin/true none.xml '<option name="use_dipswitches" value="1"/>' > "$d/vantrel.xml"
    read -r without _ < <(cd "$d" && best "$build/runner/vantrel")
    local one; one=$(awk -v a="$with_runs" -v b="$without" 'BEGIN { printf "%.3f", (a - b) * 1000 / 4000 }')
    per_run+=("$one")
    echo "overhead ($machines machines): 4,000 runs ${with_runs}s, listing phase alone ${without}s; ${one} ms a run"
  done
  echo "overhead: per run x$(ratio "${per_run[0]}" "${per_run[1]}") with 100,000 machines against 4,000 (target 1.2)"
}

bench_parallel() {
  local d="$work/parallel"; mkdir -p "$d"
  local cpus; cpus=$(nproc)
  echo "* sleepms 250" > "$d/scenario"
  echo "* snapshots 0" >> "$d/scenario"
  export STANDIN_SCENARIO="$d/scenario"
  { echo "<vemu>"; for i in $(seq 1 600); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/600.xml"
  { echo "<vemu>"; for i in $(seq 1 2400); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/2400.xml"
  runner_settings "$build/tools/standin-emu/standin-emu" 600.xml '<option name="jobs" value="1"/>' > "$d/vantrel.xml"
  read -r serial serial_mem < <(cd "$d" && "$measure" "$build/runner/vantrel" 2>/dev/null | tail -n 1)
  runner_settings "$build/tools/standin-emu/standin-emu" 600.xml '<option name="jobs" value="0"/>' > "$d/vantrel.xml"
  read -r parallel parallel_mem < <(cd "$d" && "$measure" "$build/runner/vantrel" 2>/dev/null | tail -n 1)
  runner_settings "$build/tools/standin-emu/standin-emu" 2400.xml '<option name="jobs" value="0"/>' > "$d/vantrel.xml"
  read -r _ more_mem < <(cd "$d" && "$measure" "$build/runner/vantrel" 2>/dev/null | tail -n 1)
  unset STANDIN_SCENARIO
  echo "parallel (600 machines of 0.25 s, $cpus processors): jobs 1 ${serial}s, jobs $cpus ${parallel}s;" \
       "speed-up x$(ratio "$serial" "$parallel") (target $(awk -v c="$cpus" 'BEGIN { printf "%.1f", 0.8 * c }'))"
  echo "parallel memory: 600 machines ${parallel_mem} KiB, 2,400 machines ${more_mem} KiB (jobs 1: ${serial_mem} KiB)"
}

bench_slow() {
  local d="$work/slow"; mkdir -p "$d"
  local cpus; cpus=$(nproc)
  { echo "<vemu>"; for i in $(seq 0 2999); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/3000.xml"
  runner_settings "$build/tools/standin-emu/standin-emu" 3000.xml '<option name="jobs" value="0"/>' > "$d/vantrel.xml"
  export STANDIN_SCENARIO="$d/scenario" STANDIN_TIMES="$d/times"
  # What of an emulator's run its own clock does not see: its process's start and end,
  # from a plain loop of 100 runs of 0.1 s.
  printf '* sleepms 100\n* snapshots 0\n' > "$d/scenario"
  rm -f "$d/times"; mkdir -p "$d/alone"
  read -r loop _ < <(cd "$d/alone" && "$measure" bash -c \
    "for i in \$(seq 1 100); do '$build/tools/standin-emu/standin-emu' m1 > /dev/null 2>&1; done" | tail -n 1)
  local start_end; start_end=$(awk -v w="$loop" '{ s += ($3 - $2) / 1000 } END { printf "%.4f", (w - s) / NR }' "$d/times")
  for shape in slow even; do
    { echo "* sleepms 100"; echo "* snapshots 0"
      if [[ $shape == slow ]]; then for i in $(seq 0 100 2999); do echo "m$i sleepms 5000"; done; fi
    } > "$d/scenario"
    rm -f "$d/times"
    read -r wall _ < <(cd "$d" && "$measure" "$build/runner/vantrel" 2>/dev/null | tail -n 1)
    # From the emulators' run times (their own clock's, and the start and end of their
    # process): the best possible wall time, the larger of their sum spread over the
    # processors and the longest of them; and the best that any hand-out in listing order
    # can do without knowing which machines are slow, each machine started the moment a
    # slot is free.
    read -r best_possible in_order < <(awk -v c="$cpus" -v e="$start_end" '
      { t = ($3 - $2) / 1000 + e; sum += t; if (t > max) max = t; run[substr($1, 2) + 0] = t; n++ }
      END {
        b = sum / c; if (max > b) b = max
        for (s = 0; s < c; s++) free[s] = 0
        for (i = 0; i < n; i++) {
          k = 0; for (s = 1; s < c; s++) if (free[s] < free[k]) k = s
          free[k] += run[i]
        }
        o = 0; for (s = 0; s < c; s++) if (free[s] > o) o = free[s]
        printf "%.2f %.2f\n", b, o }' "$d/times")
    echo "slow ($shape, 3,000 machines, $cpus processors, ${start_end}s a process start and end): ${wall}s, best possible ${best_possible}s," \
         "best in listing order ${in_order}s; x$(ratio "$wall" "$best_possible") of the best" \
         "($([[ $shape == slow ]] && echo 'target 1.15' || echo 'target 1.11, 0.9 of the best')), x$(ratio "$wall" "$in_order") of the best in listing order"
  done
  unset STANDIN_SCENARIO STANDIN_TIMES
}

# A night of 40,000 stand-in runs where 40 change against the night before: 20 flaky (each
# fails one start in two, and fails its first start tonight, which makes it change) and 20
# broken for good, every one of the 40 a run of 0.5 s. The same night with rerun_changed 2
# and without: the extra wall time against the reruns' own time over the slots, the flaky
# ones caught (a run that fails both reruns too stays a confirmed change: one in four), and
# the broken ones that were called flaky (RERUN_RUNS makes it smaller).
bench_reruns() {
  local d="$work/reruns"; mkdir -p "$d"
  local runs=${RERUN_RUNS:-40000} cpus; cpus=$(nproc)
  awk -v n="$runs" 'BEGIN { print "<vemu>"; for (i = 0; i < n; i++) printf "<game name=\"m%d\" sourcefile=\"s.c\"/>\n", i; print "</vemu>" }' > "$d/listing.xml"
  local step=$(( runs / 40 )) flaky=() broken=() i
  for i in $(seq 0 19); do flaky+=("m$(( (2 * i) * step + 7 ))"); broken+=("m$(( (2 * i + 1) * step + 7 ))"); done
  { echo "* snapshots 0"; for m in "${flaky[@]}" "${broken[@]}"; do echo "$m sleepms 500"; done; } > "$d/night1.scenario"
  { cat "$d/night1.scenario"
    for m in "${flaky[@]}"; do printf '%s flaky 50\n%s exit 1\n%s stderr sound: underrun\n' "$m" "$m" "$m"; done
    for m in "${broken[@]}"; do printf '%s exit 2\n%s stderr cpu: bad opcode\n' "$m" "$m"; done
  } > "$d/night2.scenario"
  local emu="$build/tools/standin-emu/standin-emu"
  runner_settings "$emu" listing.xml '<option name="jobs" value="0"/>' |
    sed 's|<option name="output_folder" value="out"/>||; s|</global>|</global><night1><option name="output_folder" value="night1"/></night1><plain><option name="output_folder" value="plain"/></plain><reruns><option name="output_folder" value="reruns"/><option name="rerun_changed" value="2"/><option name="rerun_reference" value="night1"/></reruns>|' > "$d/vantrel.xml"
  (cd "$d" && STANDIN_SCENARIO="$d/night1.scenario" "$build/runner/vantrel" night1 > night1.log 2>&1)
  # Each form twice, the best kept; every try a night of its own, its flakes first seen.
  local plain=999999 with=999999 t own=0
  for _ in 1 2; do
    for form in plain reruns; do
      rm -rf "$d/starts"; mkdir "$d/starts"; rm -f "$d/times"
      read -r t _ < <(cd "$d" && STANDIN_SCENARIO="$d/night2.scenario" STANDIN_STARTS="$d/starts" STANDIN_TIMES="$d/times" \
        "$measure" "$build/runner/vantrel" "$form" 2> /dev/null | tail -n 1)
      if [[ $form == plain ]]; then
        awk -v t="$t" -v b="$plain" 'BEGIN { exit !(t < b) }' && plain=$t
      elif awk -v t="$t" -v b="$with" 'BEGIN { exit !(t < b) }'; then
        with=$t
        # The reruns' own time: every start of a machine after its first.
        own=$(awk '{ if (seen[$1]++) s += ($3 - $2) / 1000 } END { printf "%.2f", s }' "$d/times")
      fi
    done
  done
  local extra; extra=$(awk -v a="$with" -v b="$plain" 'BEGIN { printf "%.2f", a - b }')
  local goal; goal=$(awk -v o="$own" -v c="$cpus" 'BEGIN { printf "%.2f", o / c + 2 }')
  echo "reruns ($runs runs, 40 changed, $cpus slots): rerun_changed 0 ${plain}s, rerun_changed 2 ${with}s;" \
       "extra ${extra}s for ${own}s of reruns (goal ${goal}s: their time over the slots plus 2 s)"
  # What the reruns found, from the JUnit report of the last night: a flaky run is passed
  # with flakyFailure elements.
  printf '<brevlin><junit><option name="xml_folder" value="reruns"/><option name="report_type" value="3"/><option name="output_file" value="junit.xml"/></junit></brevlin>\n' > "$d/brevlin.xml"
  (cd "$d" && "$(brevlin_in "$build")" junit > /dev/null 2>&1) || true
  python3 - "$d/junit.xml" "${flaky[*]}" "${broken[*]}" <<'PY'
import sys
import xml.etree.ElementTree as tree
flaky, broken = set(sys.argv[2].split()), set(sys.argv[3].split())
called = {c.get("name") for c in tree.parse(sys.argv[1]).iter("testcase") if c.find("flakyFailure") is not None}
print(f"reruns: {len(called & flaky)} of the 20 flaky runs caught that night (expected about 15: a one-in-two "
      f"flake fails both of two reruns one time in four), {len(called & broken)} of the 20 broken ones called "
      f"flaky (goal 0), {len(called - flaky - broken)} others")
PY
  rm -rf "$d"
}

bench_pass() {
  local d="$work/pass"; mkdir -p "$d"
  local sections=(
    "plain|plain.txt|"
    "dokuwiki-grouped|doku.txt|dokuwiki_format=1 group_data=1"
    "html|page.html|report_type=2 group_data=1"
    "junit|junit.xml|report_type=3")
  write_sections() {
    { echo "<brevlin>"
      for entry in "${sections[@]}"; do
        IFS='|' read -r name file options <<< "$entry"
        echo "<$name><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"$file\"/>"
        for option in $options; do echo "<option name=\"${option%%=*}\" value=\"${option#*=}\"/>"; done
        echo "</$name>"
      done
      echo "</brevlin>"; } > "$d/brevlin.xml"
  }
  write_sections
  for count in 40000 400000; do
    rm -rf "$d/xml"; mkdir -p "$d/xml"
    "$build/bench/bench_gen_results" "$d/xml" "$count" 10000 real
    if [[ $count == 40000 ]]; then
      read -r xt _ < <(cd "$d/xml" && best xmllint --noout $(ls))
      echo "pass ($count documents): xmllint --noout ${xt}s"
    fi
    for entry in "${sections[@]}"; do
      IFS='|' read -r name file _ <<< "$entry"
      if [[ $count == 40000 ]]; then
        read -r t m < <(cd "$d" && best "$build/brevlin/brevlin" "$name")
        echo "pass ($count documents): $name ${t}s x$(ratio "$t" "$xt") of xmllint (target 1.5), ${m} KiB peak (target 65536)"
      else
        read -r t m < <(cd "$d" && "$measure" "$build/brevlin/brevlin" "$name" 2>/dev/null | tail -n 1)
        echo "pass ($count documents): $name ${t}s, ${m} KiB peak (target 65536)"
      fi
    done
    if [[ $count == 40000 ]]; then
      local size; size=$(stat -c %s "$d/page.html")
      local chromium; chromium=$(command -v chromium || command -v chromium-browser || true)
      if [[ -n $chromium ]]; then
        local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
                     --disable-component-update --disable-sync --window-size=1280,1000)
        [[ $(id -u) -eq 0 ]] && flags+=(--no-sandbox)
        read -r rt rm < <("$measure" "$chromium" "${flags[@]}" --user-data-dir="$d/profile" \
          --screenshot="$d/page.png" "file://$d/page.html" 2>/dev/null | tail -n 1)
        echo "pass: HTML page $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1000000 }') MB (target 12), rendered by headless Chromium in ${rt}s (target 5)"
      else
        echo "pass: HTML page $size bytes; no chromium to render it"
      fi
    fi
  done
  # The HTML page of a generated pass: COUNT documents of SHAPE with start-up texts of a
  # real build's size, some 3,600 bytes, said as WORDS.
  html_page() {  # count shape words
    rm -rf "$d/xml"; mkdir -p "$d/xml"
    "$build/bench/bench_gen_results" "$d/xml" "$1" 10000 "$2" 3600
    local t m rt size
    read -r t m < <(cd "$d" && best "$build/brevlin/brevlin" html)
    size=$(stat -c %s "$d/page.html")
    read -r rt _ < <(chromium_draws "$d/page.html" "$d")
    echo "pass ($1 documents, $3): html ${t}s, ${m} KiB peak;" \
         "HTML page $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1000000 }') MB (target 12)," \
         "rendered by headless Chromium in ${rt}s (target 3)"
  }
  html_page 40000 real "3.6 KB start-up texts"
  # A real build's pass, every failing run with its own list of missing files.
  html_page 39372 missing "each its own missing files"
  # The same build with its BIOS and RAM-size variants: a machine's variants differ from
  # each other in a line, from other machines in many.
  html_page 45932 variants "a machine's variants alike"
  rm -rf "$d/xml"
}

# A real night's folder recorded: 40,000 documents and a listing of 269 MB. The first night
# of a history parses its listing; the next, under its own build, finds it recorded. Each
# into a copy of the history as it was, against the plain error report of the same folder,
# taken in turn five times, the best of each: a busy host's speed varies from one second to
# the next, and side by side the quiet moments are shared.
bench_recording() {
  local d="$work/recording" count=${RECORDING_RUNS:-40000}
  local builds=("$build") names=(now)
  if [[ -n ${BASELINE_BUILD:-} ]]; then builds+=("$BASELINE_BUILD"); names+=(before); fi
  mkdir -p "$d/xml"
  # What was just written reaches the disk before anything is measured.
  gen() { "$build/bench/bench_gen_night" "$d/xml" "$1" "$count" 269; sync; }
  { echo "<brevlin>"
    echo "<plain><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"plain.txt\"/></plain>"
    for night in 1 2; do
      echo "<night$night><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"plain.txt\"/>"
      echo "<option name=\"database\" value=\"history.db\"/><option name=\"pass_label\" value=\"night $night\"/></night$night>"
    done
    echo "</brevlin>"; } > "$d/brevlin.xml"
  # The wall time and peak memory of a recording into a copy of the history given (none: a
  # new one).
  record_once() {  # brevlin, section, history before
    rm -f "$d/history.db"*
    [[ -n $3 ]] && cp "$3" "$d/history.db" && sync
    (cd "$d" && "$measure" "$1" "$2" 2>/dev/null | tail -n 1)
  }
  lower() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(t < b) }'; }
  gen 1
  local mb; mb=$(( $(stat -c %s "$d/xml/listxml.xml") / 1000000 ))
  echo "recording ($count documents, a ${mb} MB listing), the best of five of each in turn:"
  for i in "${!names[@]}"; do
    local brevlin; brevlin=$(brevlin_in "${builds[$i]}"); local t m
    local pt=999999 pm=0 ft=999999 fm=0 kt=999999 km=0 nt=999999 nm=0
    gen 1
    for _ in 1 2 3 4 5; do
      read -r t m < <(record_once "$brevlin" night1 "")
      if lower "$t" "$ft"; then ft=$t; fm=$m; fi
    done
    cp "$d/history.db" "$d/first.db"
    # The next night: other results, the same machines under another build.
    gen 2
    for _ in 1 2 3 4 5; do
      read -r t m < <(cd "$d" && "$measure" "$brevlin" plain 2>/dev/null | tail -n 1)
      if lower "$t" "$pt"; then pt=$t; pm=$m; fi
      read -r t m < <(record_once "$brevlin" night2 "$d/first.db")
      if lower "$t" "$kt"; then kt=$t; km=$m; fi
      mv "$d/xml/listxml.xml" "$d/listing.xml"
      read -r t m < <(record_once "$brevlin" night2 "$d/first.db")
      if lower "$t" "$nt"; then nt=$t; nm=$m; fi
      mv "$d/listing.xml" "$d/xml/listxml.xml"
    done
    echo "recording ${names[$i]}: plain error report ${pt}s ${pm} KiB; the first night ${ft}s ${fm} KiB;" \
         "the next, its listing recorded before, ${kt}s x$(ratio "$kt" "$pt") (target 1.5) ${km} KiB;" \
         "the next without a listing ${nt}s x$(ratio "$nt" "$pt")"
  done
  rm -rf "$d"
}

# A PostgreSQL server in the bench's folder, its socket there and no TCP port, run as
# "nobody" when the bench runs as root, with a database "history" and those named; stopped
# by its process id when the bench ends.
pg_pid=""
pg_start() {
  local bin; bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  local pg="$work/pg" as=()
  mkdir -p "$pg"; chmod 755 "$work" "$pg"
  if [[ $(id -u) -eq 0 ]]; then chown nobody "$pg"; as=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
  "${as[@]}" "$bin/initdb" -D "$pg/data" -U kit --auth=trust -E UTF8 --no-sync > "$pg/initdb.log"
  "${as[@]}" "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w \
    -o "-k $pg -h '' -c shared_buffers=256MB" start > /dev/null
  pg_pid=$(head -n 1 "$pg/data/postmaster.pid")
  local name
  for name in history "$@"; do "${as[@]}" "$bin/createdb" -h "$pg" -U kit "$name"; done
  pg_uri="postgresql://kit@/history?host=$pg"
}
pg_stop() {
  if [[ -n $pg_pid ]]; then
    kill -INT "$pg_pid" 2> /dev/null || true
    for _ in $(seq 1 300); do kill -0 "$pg_pid" 2> /dev/null || break; sleep 0.1; done
    pg_pid=""
  fi
}
trap 'pg_stop; rm -rf "$work"' EXIT

bench_history() {
  local d="$work/history" passes=${HISTORY_PASSES:-100} count=${HISTORY_DOCUMENTS:-40000}
  mkdir -p "$d/xml"
  "$build/bench/bench_gen_results" "$d/xml" "$count" 10000 real
  pg_start
  section() {  # name, then option=value pairs
    local name=$1; shift
    echo "<$name>"
    for option in "$@"; do echo "<option name=\"${option%%=*}\" value=\"${option#*=}\"/>"; done
    echo "</$name>"
  }
  settings() {  # the sections, the recordings under the label given
    { echo "<brevlin>"
      section plain xml_folder=xml output_file=plain.txt
      section record xml_folder=xml output_file=plain.txt database=history.db
      section again xml_folder=xml output_file=plain.txt database=history.db pass_label=again
      for db in sqlite pg; do
        local target=history.db; [[ $db == pg ]] && target=$pg_uri
        section "record_$db" xml_folder=xml output_file=plain.txt "database=$target" "pass_label=$1"
        section "report_$db" output_file=history.txt report_type=4 "history_passes=$passes" "database=$target"
        section "page_$db" output_file=history.html report_type=5 "history_passes=$passes" "database=$target"
      done
      echo "</brevlin>"; } > "$d/brevlin.xml"
  }
  settings first

  read -r pt pm < <(cd "$d" && best "$build/brevlin/brevlin" plain)
  # Each recording into a fresh file: every outcome is new.
  local rt=999999 rm=0 t m
  for _ in 1 2 3; do
    rm -f "$d/history.db"
    read -r t m < <(cd "$d" && "$measure" "$build/brevlin/brevlin" record 2>/dev/null | tail -n 1)
    if awk -v t="$t" -v b="$rt" 'BEGIN { exit !(t < b) }'; then rt=$t; rm=$m; fi
  done
  echo "history ($count documents): plain error report ${pt}s; recorded into SQLite with it ${rt}s" \
       "x$(ratio "$rt" "$pt") (target 1.5), ${rm} KiB peak"
  local before after
  before=$(stat -c %s "$d/history.db")
  (cd "$d" && "$build/brevlin/brevlin" again > /dev/null)
  after=$(stat -c %s "$d/history.db")
  echo "history: a pass with no change adds $(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", (a - b) / 1000000 }') MB to the SQLite file (target 2)"

  # The nights: about 1% of the runs change their exit code each night.
  rm -f "$d/history.db"
  local files; mapfile -t files < <(cd "$d/xml" && ls)
  local step=$(( count / 100 )) started; started=$(date +%s)
  for p in $(seq 1 "$passes"); do
    local changed=()
    for j in $(seq 0 $((step - 1))); do changed+=("$d/xml/${files[$(( (p * step + j) % count ))]}"); done
    sed -i 's/exitcode="\([0-9]*\)"/exitcode="1\1"/' "${changed[@]}"
    settings "night$p"
    for db in sqlite pg; do (cd "$d" && "$build/brevlin/brevlin" "record_$db" > /dev/null); done
  done
  echo "history: $passes passes of $count runs recorded on both in $(( $(date +%s) - started ))s;" \
       "SQLite file $(( $(stat -c %s "$d/history.db") / 1000000 )) MB"
  for db in sqlite pg; do
    for kind in report page; do
      read -r t m < <(cd "$d" && best "$build/brevlin/brevlin" "${kind}_$db")
      echo "history $kind over $passes passes on $db: ${t}s (target 3), ${m} KiB peak (target 204800)"
    done
  done
  pg_stop
  rm -rf "$d"
}

# Longest first: 300 machines of 0.1 s, one in 30 of 3 s, on 15 slots, once in listing order
# and once more with the first pass's figures; 300 even machines of 0.1 s the same way. Each
# against the best possible wall time, the larger of the runs' sum over the slots and the
# longest run.
bench_longest() {
  local d="$work/longest"; mkdir -p "$d"
  local slots=15
  { echo "<vemu>"; for i in $(seq 0 299); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/300.xml"
  export STANDIN_SCENARIO="$d/scenario"
  for shape in long even; do
    { echo "* sleepms 100"; echo "* snapshots 0"
      if [[ $shape == long ]]; then for i in $(seq 29 30 299); do echo "m$i sleepms 3000"; done; fi
    } > "$d/scenario"
    local best; best=$(awk -v s="$shape" -v c="$slots" 'BEGIN { sum = s == "long" ? 290 * 0.1 + 10 * 3 : 300 * 0.1;
      m = s == "long" ? 3 : 0.1; b = sum / c; if (m > b) b = m; printf "%.2f", b }')
    runner_settings "$build/tools/standin-emu/standin-emu" 300.xml "<option name=\"jobs\" value=\"$slots\"/>
      <option name=\"output_folder\" value=\"first\"/>" | sed 's|<option name="output_folder" value="out"/>||' > "$d/vantrel.xml"
    # Each time without the figures the try before left.
    read -r in_order _ < <(cd "$d" && best bash -c "rm -rf first && exec '$build/runner/vantrel'")
    runner_settings "$build/tools/standin-emu/standin-emu" 300.xml "<option name=\"jobs\" value=\"$slots\"/>
      <option name=\"figures_folder\" value=\"first\"/>" > "$d/vantrel.xml"
    read -r longest _ < <(cd "$d" && best "$build/runner/vantrel")
    echo "longest first ($shape, 300 machines, $slots slots): best possible ${best}s; in listing order ${in_order}s" \
         "($(ratio "$best" "$in_order") of the best), longest first ${longest}s ($(ratio "$best" "$longest") of the best;" \
         "target $([[ $shape == even ]] && echo 'not slower than in listing order' || echo 0.9))"
  done
  # A real build's shape: one in 30 of 3 s, the others 0.25 s, an emulator slower to start
  # (a shell and a little reading first); the best possible from outside, from each
  # emulator's own start and end and what a process's start and end cost.
  cat > "$d/emu.sh" <<EMU
#!/bin/sh
cat /etc/services > /dev/null
exec "$build/tools/standin-emu/standin-emu" "\$@"
EMU
  chmod +x "$d/emu.sh"
  { echo "* sleepms 250"; echo "* snapshots 0"; for i in $(seq 29 30 299); do echo "m$i sleepms 3000"; done; } > "$d/scenario"
  export STANDIN_TIMES="$d/times"
  rm -f "$d/times"; mkdir -p "$d/alone"
  read -r loop _ < <(cd "$d/alone" && STANDIN_SCENARIO=/dev/null "$measure" bash -c \
    "for i in \$(seq 1 50); do '$d/emu.sh' m1 > /dev/null 2>&1; done" | tail -n 1)
  local start_end; start_end=$(awk -v w="$loop" '{ s += ($3 - $2) / 1000 } END { printf "%.4f", (w - s) / NR }' "$d/times")
  local real=()
  for figures in none first; do
    local extra=""; [[ $figures == first ]] && extra="<option name=\"figures_folder\" value=\"first\"/>"
    runner_settings "$d/emu.sh" 300.xml "<option name=\"jobs\" value=\"$slots\"/>$extra" |
      sed "s|<option name=\"output_folder\" value=\"out\"/>|<option name=\"output_folder\" value=\"$([[ $figures == none ]] && echo first || echo out)\"/>|" > "$d/vantrel.xml"
    rm -rf "$d/times" "$d/$([[ $figures == none ]] && echo first || echo out)"
    read -r wall _ < <(cd "$d" && "$measure" "$build/runner/vantrel" 2>/dev/null | tail -n 1)
    local best_real; best_real=$(awk -v c="$slots" -v e="$start_end" '{ t = ($3 - $2) / 1000 + e; sum += t; if (t > m) m = t }
      END { b = sum / c; if (m > b) b = m; printf "%.2f", b }' "$d/times")
    real+=("$wall" "$best_real")
  done
  echo "longest first (a real build's shape, 300 machines of 0.25 s, one in 30 of 3 s, a slower start, $slots slots):" \
       "in listing order ${real[0]}s ($(ratio "${real[1]}" "${real[0]}") of the best ${real[1]}s)," \
       "longest first ${real[2]}s ($(ratio "${real[3]}" "${real[2]}") of the best ${real[3]}s; target 0.9)"
  unset STANDIN_SCENARIO STANDIN_TIMES
}

# False alarms: 20 passes of 1,000 stand-in machines whose processor time (0.3 s) varies by
# ±15% at random, jobs equal to the processors, recorded into a history: the slower runs
# the history names (none). The same with 10 of them 40% slower from pass 15: which it
# names (those 10). ALARM_MACHINES sets the number of machines; ALARM_KEEP, a folder, keeps
# the databases and the reports.
bench_alarms() {
  local d="$work/alarms" machines=${ALARM_MACHINES:-1000} cpus; cpus=$(nproc)
  mkdir -p "$d"
  { echo "<vemu>"; for i in $(seq 0 $((machines - 1))); do echo "<game name=\"m$i\" sourcefile=\"s.c\"/>"; done; echo "</vemu>"; } > "$d/list.xml"
  runner_settings "$build/tools/standin-emu/standin-emu" list.xml '<option name="jobs" value="0"/>' > "$d/vantrel.xml"
  export STANDIN_SCENARIO="$d/scenario"
  record() {  # database, pass
    echo "<brevlin><r><option name=\"xml_folder\" value=\"out\"/><option name=\"output_file\" value=\"e.txt\"/>
      <option name=\"database\" value=\"$1\"/><option name=\"pass_label\" value=\"p$2\"/></r>
      <h><option name=\"output_file\" value=\"$1.txt\"/><option name=\"report_type\" value=\"4\"/>
      <option name=\"database\" value=\"$1\"/></h></brevlin>" > "$d/brevlin.xml"
    (cd "$d" && "$build/brevlin/brevlin" r > /dev/null)
  }
  local started; started=$(date +%s)
  for pass in $(seq 1 20); do
    for variant in steady slowed; do
      [[ $pass -lt 15 && $variant == slowed ]] && continue
      { echo "* snapshots 0"; echo "* burn 300"; echo "* burnjitter 15"
        if [[ $variant == slowed ]]; then for i in $(seq 0 100 999); do echo "m$i burn 420"; done; fi
      } > "$d/scenario"
      (cd "$d" && "$build/runner/vantrel" > /dev/null)
      if [[ $pass -lt 15 ]]; then record steady.db "$pass"; record slowed.db "$pass"
      else record "$variant.db" "$pass"; fi
    done
  done
  for variant in steady slowed; do
    echo "<brevlin><h><option name=\"output_file\" value=\"$variant.txt\"/><option name=\"report_type\" value=\"4\"/>
      <option name=\"database\" value=\"$variant.db\"/></h></brevlin>" > "$d/brevlin.xml"
    (cd "$d" && "$build/brevlin/brevlin" h > /dev/null)
    local named; named=$(sed -n '/^slower or larger in /,/^$/p' "$d/$variant.txt" | { grep ': processor time ' || true; } | sed 's/ .*//' | sort)
    local found others
    found=$(comm -12 <(echo "$named" | grep . || true) <(seq 0 100 999 | sed 's/^/m/' | sort) | wc -l)
    others=$(comm -23 <(echo "$named" | grep . || true) <(seq 0 100 999 | sed 's/^/m/' | sort) | wc -l)
    if [[ $variant == steady ]]; then
      echo "alarms ($machines machines, 20 passes, ±15%, jobs $cpus): $(echo "$named" | grep -c . || true) slower runs named (target 0)"
    else
      echo "alarms, 10 machines 40% slower from pass 15: $found of 10 named (target 10), $others others (target 0)"
    fi
  done
  echo "alarms: $(( $(date +%s) - started ))s"
  if [[ -n ${ALARM_KEEP:-} ]]; then mkdir -p "$ALARM_KEEP" && cp "$d"/*.db "$d"/*.txt "$ALARM_KEEP"/; fi
  unset STANDIN_SCENARIO
}

# Headless Chromium's wall time to open a page and draw it, with its peak memory.
chromium_draws() {  # page, folder for the profile and the picture
  local chromium; chromium=$(command -v chromium || command -v chromium-browser || true)
  [[ -n $chromium ]] || { echo "- -"; return; }
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --window-size=1280,1000)
  [[ $(id -u) -eq 0 ]] && flags+=(--no-sandbox)
  best "$chromium" "${flags[@]}" --user-data-dir="$2/profile" --screenshot="$2/page.png" "file://$1"
}

# A known-issues file of 50 rules as a team's grows: one names the runs that lose a sound
# ROM (gen_night's changing runs with a new first line), the others nothing of the night.
known_issues() {  # file
  { echo "<known_issues>"
    echo "  <issue line=\"&lt;machine&gt;_snd.rom NOT FOUND*\" note=\"https://bugs.example/1\"/>"
    for i in $(seq 2 50); do
      echo "  <issue line=\"cpu_x$i: * at &lt;n&gt;\" sourcefile=\"src/drv$i*.c\" note=\"https://bugs.example/$i\"/>"
    done
    echo "</known_issues>"; } > "$1"
}

# The morning read of a real night: 30 nights of 40,000 runs (gen_night: nearly all failing,
# each with its own list of missing files, 1% changing each night, 300 breaking together in
# night 20 each at an address of its own, 20 flaky) recorded on SQLite and PostgreSQL, then
# the history report and page over all 30, with a known-issues file of 50 rules; and the
# false alarms of the slower rule after 6, 10 and 30 nights.
# With BASELINE_BUILD (a build folder of an earlier version) the same with its brevlin,
# into databases of its own, beside this one's; NIGHT_KEEP, a folder, keeps the reports.
bench_bisect() {
  mkdir -p "$work/bisect"
  bench/bisect_bench.sh "$build" "$work/bisect"
  rm -rf "$work/bisect"
}

bench_nodes() {
  bench/nodes_bench.sh "$PWD" "$build"
}

bench_night() {
  local d="$work/night" nights=${NIGHTS:-30} count=${NIGHT_RUNS:-40000}
  local builds=("$build") names=(now)
  if [[ -n ${BASELINE_BUILD:-} ]]; then builds+=("$BASELINE_BUILD"); names+=(before); fi
  mkdir -p "$d/xml"
  pg_start before
  local pg="$work/pg"
  section() {  # name, then option=value pairs
    local name=$1; shift
    echo "<$name>"
    for option in "$@"; do echo "<option name=\"${option%%=*}\" value=\"${option#*=}\"/>"; done
    echo "</$name>"
  }
  settings() {  # the sections, the recordings under the night's label
    { echo "<brevlin>"
      for name in "${names[@]}"; do
        local lite="$name.db" server="postgresql://kit@/${name/now/history}?host=$pg"
        for db in sqlite pg; do
          local target=$lite; [[ $db == pg ]] && target=$server
          section "record_${name}_$db" xml_folder=xml output_file=plain.txt "database=$target" \
            "pass_label=night $1" "build_label=b$1"
          # This build reads the known issues; one before it may not know the setting.
          local known=(); [[ $name == now ]] && known=(known_issues=known_issues.xml)
          section "report_${name}_$db" output_file=history.txt report_type=4 "history_passes=$nights" "database=$target" "${known[@]}"
          section "page_${name}_$db" output_file=history.html report_type=5 "history_passes=$nights" "database=$target" "${known[@]}"
        done
      done
      echo "</brevlin>"; } > "$d/brevlin.xml"
  }
  known_issues "$d/known_issues.xml"
  local started; started=$(date +%s)
  for night in $(seq 1 "$nights"); do
    find "$d/xml" -name "*.xml" -delete
    "$build/bench/bench_gen_night" "$d/xml" "$night" "$count"
    settings "$night"
    for i in "${!names[@]}"; do
      for db in sqlite pg; do
        (cd "$d" && "$(brevlin_in "${builds[$i]}")" "record_${names[$i]}_$db" > /dev/null)
      done
    done
    # The false alarms of the slower rule in a young history and an old one: every run
    # named as slower, larger, faster or smaller but the ten made slower from night 25.
    if [[ $night == 6 || $night == 10 || $night == 30 ]]; then
      (cd "$d" && "$build/brevlin/brevlin" report_now_sqlite > /dev/null)
      local named planted
      named=$(grep -cE ': (processor time|peak memory) ' "$d/history.txt" || true)
      planted=$(grep -cE '^ *m001(0[0-9])_bios0 .*: processor time ' "$d/history.txt" || true)
      echo "night: after $night nights of $count runs with ±15% noise, $(( named - planted )) false alarms" \
           "(target at most 1), $planted of the 10 runs made 40% slower in night 25 named"
    fi
  done
  echo "night: $nights nights of $count runs recorded in $(( $(date +%s) - started ))s"
  for i in "${!names[@]}"; do
    for db in sqlite pg; do
      local t m pt pm
      read -r t m < <(cd "$d" && best "$(brevlin_in "${builds[$i]}")" "report_${names[$i]}_$db")
      local lines; lines=$(wc -l < "$d/history.txt")
      read -r pt pm < <(cd "$d" && best "$(brevlin_in "${builds[$i]}")" "page_${names[$i]}_$db")
      local size; size=$(stat -c %s "$d/history.html")
      echo "night ${names[$i]} on $db: report ${t}s ${m} KiB, $lines lines; page ${pt}s ${pm} KiB (targets 3 s, 204800 KiB)"
      if [[ $db == sqlite ]]; then
        local ct cm; read -r ct cm < <(chromium_draws "$d/history.html" "$d")
        echo "night ${names[$i]}: page $(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1000000 }') MB (target 5)," \
             "opened and drawn by headless Chromium in ${ct}s (target 3), ${cm} KiB"
        if [[ -n ${NIGHT_KEEP:-} ]]; then
          cp "$d/history.txt" "$NIGHT_KEEP/history-${names[$i]}.txt"
          cp "$d/history.html" "$NIGHT_KEEP/history-${names[$i]}.html"
          cp "$d/${names[$i]}.db" "$NIGHT_KEEP/"
        fi
      fi
    done
  done
  pg_stop
  rm -rf "$d"
}

# The served history of a year: NIGHTS nights (365) of NIGHT_RUNS runs (40,000) shaped as
# the night bench's, recorded into SQLite and PostgreSQL (SERVE_ENGINES); each page and
# API call asked a few hundred times at the server, its median and 95th percentile, the
# server's peak memory, the database's size, and the last recording's time against the
# plain error report of the same folder.
bench_serve() {
  local d="$work/serve" nights=${NIGHTS:-365} count=${NIGHT_RUNS:-40000}
  mkdir -p "$d/xml"
  local engines=${SERVE_ENGINES:-"sqlite pg"}
  [[ $engines == *pg* ]] && pg_start
  local target
  for engine in $engines; do
    target="$d/history.db"; [[ $engine == pg ]] && target="$pg_uri"
    { echo "<brevlin>"
      echo "<record><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"plain.txt\"/><option name=\"database\" value=\"$target\"/></record>"
      echo "<plain><option name=\"xml_folder\" value=\"xml\"/><option name=\"output_file\" value=\"plain.txt\"/></plain>"
      echo "<serve><option name=\"database\" value=\"$target\"/><option name=\"report_type\" value=\"7\"/><option name=\"serve_address\" value=\"127.0.0.1:18181\"/></serve>"
      echo "</brevlin>"; } > "$d/brevlin.xml"
    local started; started=$(date +%s)
    local rt pt
    for night in $(seq 1 "$nights"); do
      find "$d/xml" -name "*.xml" -delete
      "$build/bench/bench_gen_night" "$d/xml" "$night" "$count"
      sed -i "s|<option name=\"pass_label\"[^>]*>||; s|</record>|<option name=\"pass_label\" value=\"night $night\"/></record>|" "$d/brevlin.xml"
      if [[ $night == "$nights" ]]; then
        read -r rt _ < <(cd "$d" && "$measure" "$(brevlin_in "$build")" record 2>/dev/null | tail -n 1)
        read -r pt _ < <(cd "$d" && best "$(brevlin_in "$build")" plain)
      else
        (cd "$d" && "$(brevlin_in "$build")" record > /dev/null)
      fi
    done
    local size
    if [[ $engine == sqlite ]]; then
      size=$(stat -c %s "$d/history.db")
    else
      size=$("$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/psql" "$pg_uri" -Atc \
        "SELECT pg_database_size(current_database())")
    fi
    echo "serve on $engine: $nights nights of $count runs recorded in $(( $(date +%s) - started ))s;" \
         "the last recording ${rt}s against the plain error report's ${pt}s, x$(ratio "$rt" "$pt") (target 1.5);" \
         "database $(awk -v s="$size" 'BEGIN { printf "%.0f MB", s / 1000000 }')"
    (cd "$d" && exec "$(brevlin_in "$build")" serve > serve.log 2>&1) &
    local server=$!
    for _ in $(seq 1 100); do grep -q "^serving" "$d/serve.log" 2> /dev/null && break; sleep 0.1; done
    /usr/bin/python3 - "$nights" <<'PY'
import http.client, statistics, sys, time
nights = int(sys.argv[1])
last, other = "night %d" % nights, "night %d" % (nights - 1)
# The night the bench's breakage began: its news has a new group.
broke = "night %d" % (20 if nights >= 20 else nights)
q = lambda s: s.replace(" ", "%20")
pages = [("news", "/news"), ("api news", "/api/news"), ("passes", "/passes"),
         ("grid", "/grid?pass=" + q(last)), ("grid filtered", "/grid?pass=" + q(last) + "&q=cpu_q&show=failing"),
         ("grid two words", "/grid?q=NOT+m02459"), ("grid page 100", "/grid?page=100"),
         ("api grid", "/api/grid?q=m0001"), ("run", "/run?name=m00120_bios0"),
         ("api run", "/api/run?name=m00120_bios0"), ("group", "/group?pass=" + q(broke) + "&kind=newly&n=0"),
         ("compare", "/compare?from=" + q(other) + "&to=" + q(last)),
         ("api compare", "/api/compare?from=" + q(other) + "&to=" + q(last))]
c = http.client.HTTPConnection("127.0.0.1", 18181, timeout=60)
for name, path in pages:
    times, statuses = [], set()
    for i in range(int(__import__("os").environ.get("SERVE_REQUESTS", "200"))):
        start = time.perf_counter()
        c.request("GET", path)
        r = c.getresponse(); r.read()
        times.append((time.perf_counter() - start) * 1000)
        statuses.add(r.status)
    # The first asks a database no page of the server has read yet.
    first = times[0]
    times.sort()
    p95 = times[int(len(times) * 0.95) - 1]
    goal = 1000 if "compare" in name else 200
    print("serve: %-14s median %7.1f ms, 95th percentile %7.1f ms (goal %d ms), the first %7.1f ms, status %s"
          % (name, statistics.median(times), p95, goal, first, sorted(statuses)))
PY
    echo "serve on $engine: the server's peak memory $(awk '/VmHWM/ { print $2 }' /proc/$server/status) KiB (goal 204800)"
    kill -TERM "$server"; wait "$server" || true
    if [[ $engine == sqlite && -n ${SERVE_KEEP:-} ]]; then
      mkdir -p "$SERVE_KEEP"
      mv "$d/history.db" "$SERVE_KEEP/history.db"
      printf '<brevlin><serve><option name="database" value="history.db"/><option name="report_type" value="7"/><option name="serve_address" value="127.0.0.1:8080"/></serve></brevlin>\n' > "$SERVE_KEEP/brevlin.xml"
      echo "serve on sqlite: the year is kept in $SERVE_KEEP: cd $SERVE_KEEP && $(brevlin_in "$build") serve"
    fi
  done
  [[ $engines == *pg* ]] && pg_stop
  rm -rf "$d"
}

for which in "${@:-listing runs inspect report overhead}"; do
  for b in $which; do "bench_$b"; done
done
