#!/usr/bin/env bash
# A shard's task of scripts/slurm-pass.sh as Slurm runs it after requeueing it from a host it
# took for lost while the older copy of the task still runs there: the new copy waits for
# the older one to end and then resumes from the shard's journal, so the shard ends
# complete and no machine is tested twice. No cluster is needed: the task is run as Slurm
# would, with its environment.
# Usage: slurm_task_test.sh SOURCE_DIR VANTREL STANDIN
set -euo pipefail
source_dir="$1"; vantrel="$2"; standin="$3"
. "$(dirname "$0")/work_folder.sh" task
cd "$work"
{
  echo '<nolt build="b" debug="no" vemuconfig="10">'
  for i in $(seq 1 8); do echo "<machine name=\"m$i\" sourcefile=\"m.c\"/>"; done
  echo '</nolt>'
} > listing.xml
export STANDIN_LISTXML="$work/listing.xml"
cat > vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$standin"/><option name="str" value="1"/>
<option name="output_folder" value="split"/></global><pass/></vantrel>
SETTINGS
"$vantrel" --prepare pass > prepare.log || { cat prepare.log; fail "prepare"; }
# The older copy of task 1, slow, still running where Slurm lost sight of it.
printf '* sleepms 400\n' > slow.scenario
STANDIN_SCENARIO="$work/slow.scenario" "$vantrel" --shard 1/2 --resume pass > older.log 2>&1 &
older=$!
watch_pid "$older"
for _ in $(seq 1 100); do grep -q '^[0-9]' split/vtl_journal.shard1of2.txt 2> /dev/null && break; sleep 0.1; done
grep -q '^[0-9]' split/vtl_journal.shard1of2.txt || fail "the older copy did not start"
# The requeued copy, as Slurm starts it.
status=0
SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_JOB_ID=77 SLURM_CPUS_PER_TASK=1 SLURM_RESTART_COUNT=1 VANTREL="$vantrel" \
  "$source_dir/scripts/slurm-pass.sh" --task pass 2 > task.log 2>&1 || status=$?
[ "$status" = 0 ] || { cat task.log; fail "the requeued task ended $status"; }
grep -q "waiting for the runner that tests the shard to end" task.log || fail "the task did not wait: $(cat task.log)"
wait "$older" || fail "the older copy failed: $(tail -3 older.log)"
unwatch_pid "$older"
grep -qx complete split/vtl_journal.shard1of2.txt || fail "shard 1 is not complete"
# Each machine of the shard tested once: by the older copy, none again by the new one.
tested=$(grep -c '^[0-9]' split/vtl_journal.shard1of2.txt)
[ "$tested" = 4 ] || fail "$tested machines in the journal of shard 1"
runs=$(tail -n +2 split/vtl_figures.shard1of2.txt | cut -f 2 | sort | uniq -d)
[ -z "$runs" ] || fail "tested twice: $runs"
# A wait that is no number of seconds is refused at once, before any runner starts; a huge
# one is taken as the most there is.
for given in 6h -1 1e9; do
  status=0
  SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=77 VANTREL_SHARD_WAIT="$given" VANTREL="$vantrel" \
    "$source_dir/scripts/slurm-pass.sh" --task pass 2 > refused.log 2>&1 || status=$?
  [ "$status" = 1 ] || fail "VANTREL_SHARD_WAIT=$given: status $status"
  grep -q "VANTREL_SHARD_WAIT must be a whole number of seconds, not '$given'" refused.log ||
    fail "VANTREL_SHARD_WAIT=$given: $(cat refused.log)"
  ! grep -q "^host " refused.log || fail "VANTREL_SHARD_WAIT=$given: the task ran"
done
SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=77 VANTREL_SHARD_WAIT=99999999999999999999 \
  VANTREL="$vantrel" "$source_dir/scripts/slurm-pass.sh" --task pass 2 > huge.log 2>&1 ||
  fail "a huge wait: $(cat huge.log)"
echo "1 passed, 0 failed"
