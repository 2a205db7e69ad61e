#!/usr/bin/env bash
# A pass on a real Slurm cluster on this machine: munged, slurmctld and slurmd are started
# for the test (and stopped by their process ids at its end), one node with the machine's
# processors. A pass as an array of 4 tasks must give the documents, stored folders and
# reports of a pass on one host; so must a pass one of whose tasks is killed mid-run and
# requeued; bad shard texts are refused.
# Usage: slurm_test.sh SOURCE_DIR VANTREL BREVLIN STANDIN
set -euo pipefail
source_dir="$1"; vantrel="$2"; brevlin="$3"; standin="$4"
. "$(dirname "$0")/slurm_cluster.sh" slurm
# The cluster: this host its one node, with the machine's processors, ports of its own.
make_cluster_folder
node=$(hostname -s)
{
  cluster_conf kittest 26817
  echo "SlurmdPort=26818"
  echo "NodeName=$node CPUs=$(nproc) State=UNKNOWN"
  echo "PartitionName=kit Nodes=$node Default=YES MaxTime=INFINITE State=UP"
} > "$c/slurm.conf"
start_controller
slurmd -D > "$c/log/slurmd.out" 2>&1 &
daemons+=($!)
for _ in $(seq 1 100); do
  sinfo -h -o %t 2> /dev/null | grep -q idle && break
  sleep 0.2
done
sinfo -h -o %t | grep -q idle || fail "the node did not come up"

# The pass: the stand-in's demonstration machines, each run taking a while.
w="$work/pass"
mkdir -p "$w"
cd "$w"
cat > vantrel.xml <<SETTINGS
<vantrel>
  <global>
    <option name="executable" value="$standin"/><option name="str" value="1"/>
    <option name="use_bios" value="1"/><option name="use_ramsize" value="1"/>
    <option name="use_dipswitches" value="1"/><option name="use_softwarelist" value="1"/>
    <option name="hashpath" value="$source_dir/tools/standin-emu/demo/hash"/>
    <option name="store_output" value="1"/><option name="clear_output_folder" value="1"/>
    <option name="output_folder" value="base"/>
  </global>
  <one><option name="output_folder" value="one"/></one>
  <many><option name="output_folder" value="many"/></many>
  <killed><option name="output_folder" value="killed"/></killed>
</vantrel>
SETTINGS
cp "$source_dir/tools/standin-emu/demo/vtl_alpha.xml" .
# The demonstration machines and twelve more, so that every shard has several.
"$standin" -listxml | sed 's|</nolt>||' > listing.xml
for i in $(seq 1 12); do
  echo "<machine name=\"extra$i\" sourcefile=\"extra.c\"><biosset name=\"a\"/><biosset name=\"b\"/></machine>" >> listing.xml
done
echo "</nolt>" >> listing.xml
export STANDIN_LISTXML="$w/listing.xml"
section() {  # the two reports of one output folder
  cat <<SECTION
  <errors-$1><option name="xml_folder" value="$1"/><option name="output_file" value="errors-$1.txt"/>
    <option name="dokuwiki_format" value="1"/><option name="group_data" value="1"/>
    <option name="show_memleaks" value="1"/></errors-$1>
  <compare-$1><option name="xml_folder" value="base"/><option name="compare_folder" value="$1"/>
    <option name="report_type" value="1"/><option name="output_file" value="compare-$1.txt"/></compare-$1>
SECTION
}
{ echo "<brevlin>"; section one; section many; section killed; echo "</brevlin>"; } > brevlin.xml
"$vantrel" > base.log || fail "the base pass"
# Tonight's build is broken, and slow enough to be killed in the middle.
printf '* sleepms 150\nbeta seed 5\ndelta signal 11\ndelta stderr --- memory leak warning ---\\n\n' > broken.scenario
export STANDIN_SCENARIO="$w/broken.scenario"
"$vantrel" one > one.log || fail "the one-host pass"
"$brevlin" errors-one > /dev/null && "$brevlin" compare-one > /dev/null || fail "reports of one"

export VANTREL="$vantrel" BREVLIN="$brevlin"
"$source_dir/scripts/slurm-pass.sh" --report errors-many --report compare-many many 4 -- -c 2 \
  > slurm.out 2>&1 || { cat slurm.out slurm-logs/* 2> /dev/null; fail "the cluster pass"; }
same() {  # the documents and stored folders, and both reports
  diff -r -x 'vtl_journal*' -x 'vtl_figures*' one "$1" > /dev/null ||
    fail "$1 differs from one: $(diff -rq -x 'vtl_journal*' -x 'vtl_figures*' one "$1" | head -5)"
  # The shards' figures name every run the one host's do, each once.
  runs() { for f in "$@"; do tail -n +2 "$f"; done | cut -f 2 | sort; }
  [ "$(runs one/vtl_figures.txt)" = "$(runs "$1"/vtl_figures.shard*of4.txt | uniq)" ] ||
    fail "the figures of $1 are not those of one"
  cmp -s "errors-one.txt" "errors-$1.txt" || fail "the error reports differ"
  cmp -s "compare-one.txt" "compare-$1.txt" || fail "the comparison reports differ"
}
returned=$(date +%s)
same many
# The answer comes within seconds of the final step's end, not half a minute after.
final=$(sed -n 's/.*, final \([0-9]*\); waiting.*/\1/p' slurm.out)
ended=$(scontrol show job "$final" | sed -n 's/.*EndTime=\([0-9T:-]*\).*/\1/p')
[ -n "$ended" ] || fail "no end of the final step $final: $(cat slurm.out)"
late=$((returned - $(date -d "$ended" +%s)))
[ "$late" -le 10 ] || fail "the script returned $late s after the final step ended"
[ "$(ls many/vtl_journal.shard*of4.txt | wc -l)" = 4 ] || fail "a journal per shard"
[ "$(ls many/vtl_figures.shard*of4.txt | wc -l)" = 4 ] || fail "figures per shard"

# A task killed in the middle of its shard and requeued: it resumes from its journal.
"$source_dir/scripts/slurm-pass.sh" --no-wait --report errors-killed --report compare-killed \
  killed 4 -- -c 2 > ids.txt
array=$(sed -n 's/^shards //p' ids.txt)
final=$(sed -n 's/^final //p' ids.txt)
journal="killed/vtl_journal.shard2of4.txt"
for _ in $(seq 1 600); do
  grep -q '^[0-9]' "$journal" 2> /dev/null && break
  sleep 0.1
done
grep -q '^[0-9]' "$journal" || fail "shard 2 never finished a machine"
grep -qx complete "$journal" && fail "shard 2 was over before it could be killed"
# Slurm ends the task (SIGTERM, then SIGKILL) and puts it back in the queue.
scontrol requeue "${array}_2" || fail "requeue"
for _ in $(seq 1 600); do
  squeue -h -j "$final" 2> /dev/null | grep -q . || break
  sleep 0.2
done
state=$(scontrol show job "$final" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
[ "$state" = COMPLETED ] || { cat slurm-logs/*; fail "the final step ended $state"; }
same killed

# A preparation that fails (a section that is not there): the script ends, and says where
# to look, instead of waiting for shards that can never start.
status=0
timeout 120 "$source_dir/scripts/slurm-pass.sh" no-such-section 2 > failed.out 2>&1 || status=$?
[ "$status" = 1 ] || { cat failed.out; fail "a failed preparation ended $status"; }
grep -q "the preparation's log is slurm-logs/prepare-" failed.out || fail "$(cat failed.out)"
squeue -h | grep -q . && fail "jobs are left in the queue: $(squeue -h)"

# Bad shard texts, on the command line and as the setting.
for text in 0/4 5/4 a/b 3 1/0; do
  status=0
  "$vantrel" --shard "$text" one > bad.log 2>&1 || status=$?
  [ "$status" = 1 ] || fail "--shard $text gave $status"
  grep -q "is not a shard" bad.log || fail "--shard $text: $(cat bad.log)"
done
echo "1 passed, 0 failed"
