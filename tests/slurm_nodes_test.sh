#!/usr/bin/env bash
# A pass across a Slurm cluster of three real nodes on this machine (slurm_cluster.sh):
# its four shards run on different nodes and give the documents and reports of one host;
# a node that crashes in the middle of a shard costs nothing (the shard resumes on another
# node, and nothing of the dead host is left behind); a node whose slurmd alone dies, its
# shard still running there, costs nothing either (the requeued copy waits for the older
# one, no machine is lost or tested twice); the next pass hands the longest machines out
# first on every node, from the figures of the pass before.
# Usage: slurm_nodes_test.sh SOURCE_DIR VANTREL BREVLIN STANDIN
set -euo pipefail
source_dir="$1"; vantrel="$2"; brevlin="$3"; standin="$4"
. "$(dirname "$0")/slurm_cluster.sh" nodes
start_cluster 3 2

w="$work/pass"
mkdir -p "$w"
cd "$w"
cat > vantrel.xml <<SETTINGS
<vantrel>
  <global>
    <option name="executable" value="$standin"/><option name="str" value="1"/>
    <option name="use_bios" value="1"/><option name="store_output" value="1"/>
    <option name="clear_output_folder" value="1"/><option name="output_folder" value="one"/>
  </global>
  <many><option name="output_folder" value="many"/></many>
  <crashed><option name="output_folder" value="crashed"/></crashed>
  <lost><option name="output_folder" value="lost"/></lost>
</vantrel>
SETTINGS
{
  echo '<nolt build="b" debug="no" vemuconfig="10">'
  for i in $(seq -w 1 24); do
    echo "<machine name=\"m$i\" sourcefile=\"m$((10#$i % 5)).c\"><biosset name=\"a\"/><biosset name=\"b\"/></machine>"
  done
  echo '</nolt>'
} > listing.xml
export STANDIN_LISTXML="$w/listing.xml"
section() {
  cat <<SECTION
  <errors-$1><option name="xml_folder" value="$1"/><option name="output_file" value="errors-$1.txt"/>
    <option name="group_data" value="1"/></errors-$1>
SECTION
}
{ echo "<brevlin>"; for s in one many crashed lost; do section "$s"; done; echo "</brevlin>"; } > brevlin.xml
printf '* sleepms 400\nm07 exit 3\nm11 signal 11\nm05 sleepms 2500\n' > night.scenario
export STANDIN_SCENARIO="$w/night.scenario" VANTREL="$vantrel" BREVLIN="$brevlin"
"$vantrel" > one.log || fail "the one-host pass"
"$brevlin" errors-one > /dev/null || fail "the report of one"

runs() { for f in "$@"; do tail -n +2 "$f"; done | cut -f 2 | sort; }  # of figures files
same() {  # the documents, stored folders and report of one host; every run once
  diff -r -x 'vtl_journal*' -x 'vtl_figures*' one "$1" > /dev/null ||
    fail "$1 differs from one: $(diff -rq -x 'vtl_journal*' -x 'vtl_figures*' one "$1" | head -5)"
  [ "$(runs one/vtl_figures.txt)" = "$(runs "$1"/vtl_figures.shard*of4.txt)" ] ||
    fail "the runs of $1 are not each run of one once"
  cmp -s errors-one.txt "errors-$1.txt" || fail "the reports of $1 differ"
}
# The node of the shard's task, as its log says, once its runner has finished a machine.
busy_shard() {  # busy_shard FOLDER: the shard number
  for _ in $(seq 1 600); do
    for k in 1 2 3 4; do
      grep -q '^[0-9]' "$1/vtl_journal.shard${k}of4.txt" 2> /dev/null &&
        ! grep -qx complete "$1/vtl_journal.shard${k}of4.txt" && { echo "$k"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
node_of_shard() {  # node_of_shard ARRAY K
  sed -n 's/^host n\([0-9]*\)$/\1/p' slurm-logs/shard-"$1"_"$2".out | head -n 1
}
wait_for() {  # wait_for JOB: its end state
  for _ in $(seq 1 1800); do
    squeue -h -j "$1" 2> /dev/null | grep -q . || break
    sleep 0.2
  done
  scontrol show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p'
}

# Four shards on three nodes of two processors, a task of two each: on different nodes.
"$source_dir/scripts/slurm-pass.sh" --report errors-many many 4 -- -c 2 > many.out 2>&1 ||
  { cat many.out slurm-logs/* 2> /dev/null; fail "the cluster pass"; }
same many
hosts=$(cat slurm-logs/shard-*.out | sed -n 's/^host //p' | sort -u | wc -l)
[ "$hosts" -ge 2 ] || fail "the shards ran on $hosts node: $(grep -h '^host' slurm-logs/shard-*.out)"

# Longest first across the nodes: the next pass into the same folder hands out first, in
# each shard, what the pass before found longest (m05).
rm -rf slurm-logs
STANDIN_TIMES="$w/times.txt" "$source_dir/scripts/slurm-pass.sh" --report errors-many many 4 -- -c 2 \
  > again.out 2>&1 || { cat again.out slurm-logs/* 2> /dev/null; fail "the second cluster pass"; }
same many
journal=$(grep -l '^[0-9]* m05$' many/vtl_journal.shard*of4.txt)
first=$(awk 'NR == FNR { if ($1 ~ /^[0-9]+$/) shard[$2] = 1; next } ($1 in shard) { print $2, $1 }' \
  "$journal" times.txt | sort -n | head -n 2 | awk '{ print $2 }' | tr '\n' ' ')
[[ " $first" == *" m05 "* ]] || fail "the shard of m05 started $first first"

# A node crashed in the middle of a shard: Slurm takes it for down, requeues the task on
# another node, which resumes from the journal and clears what the dead host left.
rm -rf slurm-logs
"$source_dir/scripts/slurm-pass.sh" --no-wait --report errors-crashed crashed 4 -- -c 2 > ids.txt
array=$(sed -n 's/^shards //p' ids.txt); final=$(sed -n 's/^final //p' ids.txt)
shard=$(busy_shard crashed) || fail "no shard got under way"
node=$(node_of_shard "$array" "$shard")
[ -n "$node" ] || fail "shard $shard names no node"
crash_node "$node"
state=$(wait_for "$final")
[ "$state" = COMPLETED ] || { cat slurm-logs/*; fail "after the crash of n$node the final step ended $state"; }
same crashed
left=$(ls "$w" | grep "\.n$node\." || true)
[ -z "$left" ] || fail "the dead host n$node left: $left"

# A node whose slurmd alone dies: its task runs on, Slurm requeues it elsewhere, and the new
# copy waits for the older one; the pass completes whole.
rm -rf slurm-logs
printf '* sleepms 1500\nm07 exit 3\nm11 signal 11\n' > slow.scenario
STANDIN_SCENARIO="$w/slow.scenario" "$source_dir/scripts/slurm-pass.sh" --no-wait \
  --report errors-lost lost 4 -- -c 2 > ids.txt
array=$(sed -n 's/^shards //p' ids.txt); final=$(sed -n 's/^final //p' ids.txt)
shard=$(busy_shard lost) || fail "no shard got under way"
node=$(node_of_shard "$array" "$shard")
[ -n "$node" ] || fail "shard $shard names no node"
kill_slurmd "$node" || fail "no slurmd on n$node"
state=$(wait_for "$final")
[ "$state" = COMPLETED ] || { cat slurm-logs/*; fail "after the slurmd of n$node died the final step ended $state"; }
# The slow night's documents are the night's: the same runs, each once.
[ "$(runs one/vtl_figures.txt)" = "$(runs lost/vtl_figures.shard*of4.txt)" ] ||
  fail "machines lost or tested twice: $(diff <(runs one/vtl_figures.txt) <(runs lost/vtl_figures.shard*of4.txt) | head -5)"
cmp -s errors-one.txt errors-lost.txt || fail "the report after the lost slurmd differs"
if grep -q "waiting for the runner that tests the shard to end" "slurm-logs/shard-${array}_${shard}.out"; then
  echo "the requeued copy of shard $shard waited for the older one on n$node"
else
  echo "the older copy of shard $shard on n$node had ended before Slurm requeued it"
fi
echo "1 passed, 0 failed"
