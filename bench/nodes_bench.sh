#!/usr/bin/env bash
# A pass of 6,000 stand-in machines (MACHINES) of 0.1 s each across a Slurm cluster on this
# machine (tests/slurm_cluster.sh): three nodes of four processors against one node of four,
# the wall time from the first sbatch to the report, the speed-up and the documents
# compared; then the three nodes with one crashed a third of the way through.
# Usage: nodes_bench.sh SOURCE BUILD
set -euo pipefail
source_dir="$1"; build="$2"
machines=${MACHINES:-6000}
vantrel="$build/runner/vantrel" brevlin="$build/brevlin/brevlin"
standin="$build/tools/standin-emu/standin-emu"
. "$source_dir/tests/slurm_cluster.sh" bench-nodes
start_cluster 3 4
w="$work/pass"; mkdir -p "$w"; cd "$w"
{
  echo '<nolt build="b" debug="no" vemuconfig="10">'
  for i in $(seq 1 "$machines"); do echo "<machine name=\"m$i\" sourcefile=\"s$((i % 300)).c\"/>"; done
  echo '</nolt>'
} > listing.xml
printf '* sleepms 100\n' > night.scenario
export STANDIN_LISTXML="$w/listing.xml" STANDIN_SCENARIO="$w/night.scenario"
export VANTREL="$vantrel" BREVLIN="$brevlin"
{
  echo '<vantrel><global>'
  echo "<option name=\"executable\" value=\"$standin\"/><option name=\"str\" value=\"1\"/>"
  echo '<option name="clear_output_folder" value="1"/></global>'
  for s in one three crashed; do echo "<$s><option name=\"output_folder\" value=\"$s\"/></$s>"; done
  echo '</vantrel>'
} > vantrel.xml
{
  echo '<brevlin>'
  for s in one three crashed; do
    echo "<errors-$s><option name=\"xml_folder\" value=\"$s\"/><option name=\"output_file\" value=\"errors-$s.txt\"/></errors-$s>"
  done
  echo '</brevlin>'
} > brevlin.xml
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
same() {
  diff -rq -x 'vtl_journal*' -x 'vtl_figures*' -x listxml.xml "$1" "$2" > /dev/null && echo "the same documents" || echo "OTHER DOCUMENTS"
}
# One node: the other two drained.
scontrol update nodename=n2,n3 state=drain reason=bench
start=$(now)
"$source_dir/scripts/slurm-pass.sh" --report errors-one one 6 -- -c 4 > one.out 2>&1 || { cat one.out; exit 1; }
one_s=$(seconds "$start" "$(now)")
scontrol update nodename=n2,n3 state=resume
start=$(now)
"$source_dir/scripts/slurm-pass.sh" --report errors-three three 6 -- -c 4 > three.out 2>&1 || { cat three.out; exit 1; }
three_s=$(seconds "$start" "$(now)")
echo "nodes: $machines machines of 0.1 s, 6 shards of 4 processors: one node ${one_s} s, three nodes ${three_s} s," \
     "speed-up x$(awk -v a="$one_s" -v b="$three_s" 'BEGIN { printf "%.2f", a / b }') (target 2.7); $(same one three)"
# A third of the way through, the node of a busy shard crashes.
rm -rf slurm-logs
start=$(now)
"$source_dir/scripts/slurm-pass.sh" --no-wait --report errors-crashed crashed 6 -- -c 4 > ids.txt
final=$(sed -n 's/^final //p' ids.txt)
sleep "$(awk -v t="$three_s" 'BEGIN { printf "%.1f", t / 3 }')"
node=$(grep -h '^host n' slurm-logs/shard-*.out 2> /dev/null | head -n 1 | sed 's/^host n//')
crash_node "${node:-1}"
crashed_at=$(seconds "$start" "$(now)")
for _ in $(seq 1 3000); do squeue -h -j "$final" 2> /dev/null | grep -q . || break; sleep 0.2; done
crashed_s=$(seconds "$start" "$(now)")
state=$(scontrol show job "$final" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
echo "nodes: n${node:-1} crashed at ${crashed_at} s: the pass took ${crashed_s} s ($state; $(same one crashed));" \
     "a shard's rerun alone is about $(awk -v t="$one_s" 'BEGIN { printf "%.1f", t / 6 }') s on top of ${three_s} s, and Slurm takes a node for down after SlurmdTimeout (10 s here)"
