#!/usr/bin/env bash
# Runs one test pass as a Slurm job array, on hosts that share the start folder and the
# output folder. Run it in the start folder (where vantrel.xml is) on a login node:
#
#   slurm-pass.sh [--report BREVLIN_SECTION]... [--no-wait] VANTREL_SECTION TASKS [-- SBATCH_OPTION...]
#
# It submits the preparation (vantrel --prepare), an array of TASKS tasks that each test
# one shard (vantrel --shard K/TASKS, as many machines at once as the task has processors,
# resuming from the shard's journal), and a final step that checks every shard is
# complete and writes each named brevlin report. Options after "--" go to every sbatch
# (partition, time limit, --cpus-per-task, ...). A task that fails or is preempted is
# requeued and resumes from its journal. It waits for the final step and ends with 0 only
# when the pass and its reports are complete, within a second or two of its end; with
# --no-wait it prints the job ids.
#
# VANTREL and BREVLIN name the programs when they are not on the PATH of the hosts.
set -euo pipefail

vantrel="${VANTREL:-vantrel}"
brevlin="${BREVLIN:-brevlin}"
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
# How long a requeued task waits for its older copy: whole seconds, at most 30 days (a larger
# number is taken as 30 days); any other value is refused before anything is submitted or
# run.
shard_wait() {
  local given="${VANTREL_SHARD_WAIT:-21600}"
  if ! [[ "$given" =~ ^[0-9]+$ ]]; then
    echo "slurm-pass.sh: VANTREL_SHARD_WAIT must be a whole number of seconds, not '$given'" >&2
    return 1
  fi
  given=$(echo "$given" | sed 's/^0*\([0-9]\)/\1/')
  if [ "${#given}" -gt 7 ] || [ "$given" -gt 2592000 ]; then given=2592000; fi
  echo "$given"
}
usage() {
  echo "usage: slurm-pass.sh [--report BREVLIN_SECTION]... [--no-wait] VANTREL_SECTION TASKS [-- SBATCH_OPTION...]" >&2
  exit 1
}

# What a task of the array runs: its shard, on all the processors it was given. A failure
# other than a refused start puts the task back in the queue, a few times at most. A task
# that Slurm requeued from a host it took for lost (its slurmd gone, the host still up) can
# find the shard in use by its older copy, which still runs there: it waits until that
# copy has ended (at most VANTREL_SHARD_WAIT seconds, 21600 unless given), then resumes
# from the shard's journal, which says what is left.
if [ "${1:-}" = "--task" ]; then
  section="$2"; tasks="$3"
  most_wait=$(shard_wait) || exit 1
  echo "host $(hostname)"
  said=$(mktemp "${TMPDIR:-/tmp}/vantrel-task.XXXXXX")
  trap 'rm -f "$said"' EXIT
  waited=0
  while :; do
    status=0
    "$vantrel" --shard "$SLURM_ARRAY_TASK_ID/$tasks" --jobs "${SLURM_CPUS_PER_TASK:-1}" --resume \
      "$section" > "$said" 2>&1 || status=$?
    cat "$said"
    # 75: the shard is in use by another runner (vantrel(1), EXIT STATUS).
    if [ "$status" -eq 75 ] && [ "$waited" -lt "$most_wait" ]; then
      echo "waiting for the runner that tests the shard to end"
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    break
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ] && [ "$status" -ne 75 ] &&
     [ "${SLURM_RESTART_COUNT:-0}" -lt 3 ]; then
    scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
  fi
  exit "$status"
fi

# The final step: every shard complete, then the reports.
if [ "${1:-}" = "--final" ]; then
  section="$2"; tasks="$3"; shift 3
  "$vantrel" --check-shards "$tasks" "$section"
  for report in "$@"; do
    "$brevlin" "$report"
  done
  exit 0
fi

reports=()
wait=1
while [ $# -gt 0 ]; do
  case "$1" in
    --report) [ $# -ge 2 ] || usage; reports+=("$2"); shift 2 ;;
    --no-wait) wait=0; shift ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
section="$1"; tasks="$2"; shift 2
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage
  shift
fi
[[ "$tasks" =~ ^[1-9][0-9]*$ ]] || { echo "slurm-pass.sh: TASKS must be a number from 1" >&2; exit 1; }
shard_wait > /dev/null || exit 1
sbatch_options=("$@")
logs="slurm-logs"
mkdir -p "$logs"

prepare=$(sbatch --parsable "${sbatch_options[@]}" --job-name=vantrel-prepare \
  --output="$logs/prepare-%j.out" --wrap "$(printf '%q ' "$vantrel" --prepare "$section")")
# A preparation that fails cancels the shards, and they the final step: nothing waits
# for a dependency that can never be met.
array=$(sbatch --parsable "${sbatch_options[@]}" --job-name=vantrel-shard --requeue \
  --dependency="afterok:$prepare" --kill-on-invalid-dep=yes --array="1-$tasks" \
  --output="$logs/shard-%A_%a.out" \
  --wrap "$(printf '%q ' "$self" --task "$section" "$tasks")")
final_options=(--parsable --job-name=vantrel-final --dependency="afterok:$array"
               --kill-on-invalid-dep=yes --output="$logs/final-%j.out")
final_command="$(printf '%q ' "$self" --final "$section" "$tasks" "${reports[@]}")"
if [ "$wait" -eq 0 ]; then
  final=$(sbatch "${final_options[@]}" "${sbatch_options[@]}" --wrap "$final_command")
  echo "prepare $prepare"
  echo "shards $array"
  echo "final $final"
  exit 0
fi
final=$(sbatch "${final_options[@]}" "${sbatch_options[@]}" --wrap "$final_command")
final=${final%%;*}
echo "prepare $prepare, shards $array, final $final; waiting for the final step"
# The final step's state, looked at every second: the answer comes as soon as it has ended
# (sbatch --wait looks ever less often). A step cancelled before it ran (its shards were)
# has ended too: only a step that completed counts.
status=0
while :; do
  state=$(scontrol show job "$final" 2> /dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p') || true
  case "$state" in
    PENDING|CONFIGURING|RUNNING|COMPLETING|SUSPENDED|REQUEUED|REQUEUE_HOLD|REQUEUE_FED|RESIZING|SIGNALING|STAGE_OUT) sleep 1 ;;
    "") if squeue -h -j "$final" 2> /dev/null | grep -q .; then sleep 1; else status=1; break; fi ;;
    *) break ;;
  esac
done
if [ "$status" -ne 0 ] || [ "$state" != COMPLETED ]; then
  echo "the pass is not complete: see $logs/ (the preparation's log is $logs/prepare-$prepare.out)" >&2
  exit 1
fi
echo "the pass and its reports are complete"
