# Sourced by the tests that need a Slurm cluster on this machine, by default one of several
# nodes: one munged and one slurmctld, and NODES nodes n1..nN of CPUS processors each, every node a
# slurmd of its own (`slurmd -N nK`) in UTS, PID and mount namespaces of its own, so that
# what runs on a node sees its own host name and processes, with /etc/hosts naming the
# nodes. The file system is shared by all, as NFS would be. Every daemon is stopped by its
# process id when the test ends; a node is crashed by killing its first process, which
# takes every process of its namespace with it.
#
#   . slurm_cluster.sh NAME        (the work folder, kit-NAME-XXXXXX, is $work)
#   start_cluster NODES CPUS       (exits 77 with a message where it cannot be)
#   make_cluster_folder, cluster_conf NAME PORT, start_controller, `daemons+=(PID)`: the
#                                  parts, for a cluster of another shape (the folder is $c)
#   node_pid K, slurmd_pid K       the process ids of node nK and of its slurmd
#   crash_node K, kill_slurmd K
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: no cluster can be started here"
  exit 77
fi
for tool in slurmctld slurmd munged sbatch unshare; do
  command -v "$tool" > /dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq slurm-wlm munge > /dev/null
    break
  }
done
. "$(dirname "${BASH_SOURCE[0]}")/work_folder.sh" "$1"
chmod 755 "$work"
daemons=()
nodes=()
cluster_cleanup() {
  # A node's first process goes at once, and every process of its namespace with it.
  for pid in "${nodes[@]}"; do kill -9 "$pid" 2> /dev/null || true; done
  for pid in "${daemons[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${nodes[@]}" "${daemons[@]}"; do
    for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
  work_cleanup
}
trap cluster_cleanup EXIT
fail() {
  echo "FAILED: $*"
  tail -n 15 "$work"/cluster/log/*.log 2> /dev/null || true
  exit 1
}

# The cluster's folder $c: a private munge socket and key, state, spool and logs.
make_cluster_folder() {
  c="$work/cluster"
  mkdir -p "$c/munge" "$c/state" "$c/spool" "$c/log" "$c/run"
  chmod 700 "$c/munge"
  dd if=/dev/urandom of="$c/munge/key" bs=1024 count=1 2> /dev/null
  chmod 400 "$c/munge/key"
}

# What every cluster of the tests has in its slurm.conf: its name and controller port, the
# folder $c for its munge socket, state, spool and logs (a node's by its name), and the
# plugins that need nothing of the host. The test adds its nodes and partition.
cluster_conf() {  # cluster_conf NAME PORT
  cat <<CONF
ClusterName=$1
SlurmctldHost=$(hostname -s)
SlurmctldPort=$2
AuthType=auth/munge
AuthInfo=socket=$c/munge/socket,cred_expire=10
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$c/state
SlurmdSpoolDir=$c/spool/%n
SlurmctldPidFile=$c/run/slurmctld.pid
SlurmdPidFile=$c/run/slurmd.%n.pid
SlurmctldLogFile=$c/log/slurmctld.log
SlurmdLogFile=$c/log/slurmd.%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobRequeue=1
MpiDefault=none
SwitchType=switch/none
CONF
}

# munged and slurmctld, by the slurm.conf in $c.
start_controller() {
  export SLURM_CONF="$c/slurm.conf"
  munged --force --foreground --socket="$c/munge/socket" --key-file="$c/munge/key" \
    --pid-file="$c/munge/pid" --log-file="$c/log/munged.log" --seed-file="$c/munge/seed" \
    2> "$c/log/munged.out" &
  daemons+=($!)
  for _ in $(seq 1 50); do [ -S "$c/munge/socket" ] && break; sleep 0.1; done
  slurmctld -D -i > "$c/log/slurmctld.out" 2>&1 &
  daemons+=($!)
}

start_cluster() {  # start_cluster NODES CPUS
  local count=$1 cpus=$2
  make_cluster_folder
  # Ports of its own, by the process id, away from the one-node test's.
  local base=$((27000 + ($$ % 500) * 10))
  local names
  names=$(seq -f 'n%g' -s ',' 1 "$count")
  { cat /etc/hosts; echo "127.0.0.1 $(seq -f 'n%g' -s ' ' 1 "$count")"; } > "$c/hosts"
  {
    cluster_conf kitnodes "$base"
    # Several slurmd on one host; a node that stops answering is down within seconds.
    printf 'SlurmdParameters=config_overrides\nSlurmdTimeout=10\nSlurmctldTimeout=10\n'
  } > "$c/slurm.conf"
  for k in $(seq 1 "$count"); do
    echo "NodeName=n$k NodeHostname=n$k NodeAddr=127.0.0.1 Port=$((base + k)) CPUs=$cpus State=UNKNOWN" >> "$c/slurm.conf"
  done
  echo "PartitionName=kit Nodes=$names Default=YES MaxTime=INFINITE State=UP" >> "$c/slurm.conf"
  start_controller
  for k in $(seq 1 "$count"); do
    # The node's first process holds its namespaces; slurmd runs beside what it starts.
    unshare --uts --pid --mount --fork --kill-child --mount-proc sh -c \
      "hostname n$k && mount --bind '$c/hosts' /etc/hosts && { slurmd -D -N n$k > '$c/log/slurmd.n$k.out' 2>&1 & wait; }" \
      2> "$c/log/node.n$k.out" &
    nodes+=($!)
    disown $!  # its end, a crash or the clearing up, is no news of the test's
  done
  for _ in $(seq 1 150); do
    [ "$(sinfo -h -N -o '%N %t' 2> /dev/null | grep -c ' idle')" = "$count" ] && return 0
    sleep 0.2
  done
  if ! grep -qi "multiple" <(scontrol show config 2> /dev/null) && ! kill -0 "${nodes[0]}" 2> /dev/null; then
    echo "the nodes did not start here (namespaces or several slurmd per host are missing)"
    exit 77
  fi
  fail "the nodes did not come up: $(sinfo -h -N -o '%N %t' 2>&1)"
}

node_pid() { echo "${nodes[$(($1 - 1))]}"; }
# The node's namespace's first process, then slurmd among its children.
slurmd_pid() {
  local unshared init child
  unshared=$(node_pid "$1")
  init=$(cat "/proc/$unshared/task/$unshared/children" 2> /dev/null | awk '{print $1}')
  for child in $(cat /proc/"$init"/task/*/children 2> /dev/null); do
    [ "$(cat "/proc/$child/comm" 2> /dev/null)" = slurmd ] && { echo "$child"; return 0; }
  done
  return 1
}
crash_node() { kill -9 "$(node_pid "$1")"; }
kill_slurmd() { kill -9 "$(slurmd_pid "$1")"; }
