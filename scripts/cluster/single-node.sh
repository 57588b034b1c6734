#!/usr/bin/env bash
# A Slurm of one machine, for trying the recipe (and for its tests), run as root without
# systemd: munged, slurmctld and slurmd with every key, socket, port, spool, log and pid file
# in one scratch folder.
#   scripts/cluster/single-node.sh start DIR   starts the daemons, waits until the node is
#                                              idle, and writes DIR/env (source it: SLURM_CONF)
#   scripts/cluster/single-node.sh stop DIR    stops every daemon by its pid file
# Start exits non-zero, with the daemons' logs on standard error, when Slurm does not come up;
# it stops what it started first.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
(($# == 2)) || usage
command=$1
dir=$(realpath -m "$2")

# stop_daemons: each daemon in turn, by its pid file, waiting until it is gone.
stop_daemons() {
  local pidfile pid
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munged.pid"; do
    [ -s "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    if kill "$pid" 2>/dev/null; then
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

# free_port: a TCP port on which nothing listens.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

# fail MESSAGE: says why, shows the logs, stops what was started.
fail() {
  echo "single-node Slurm: $1" >&2
  for log in "$dir"/*.log; do
    [ -f "$log" ] || continue
    echo "--- $log" >&2
    tail -n 20 "$log" >&2
  done
  stop_daemons
  exit 1
}

case "$command" in
stop)
  stop_daemons
  exit 0
  ;;
start) ;;
*) usage ;;
esac

[ "$(id -u)" -eq 0 ] || fail "needs root (the daemons run as root)"
for program in munged slurmctld slurmd sinfo sbatch; do
  command -v "$program" >/dev/null || fail "$program is missing (Debian packages munge, slurm-wlm)"
done
mkdir -p "$dir/spool/ctld" "$dir/spool/d"
chmod 700 "$dir"

# munge: its own key, socket and seed.
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
chmod 600 "$dir/munge.key"
socket="$dir/munge.socket"
munged --force --key-file="$dir/munge.key" --socket="$socket" --pid-file="$dir/munged.pid" \
  --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" ||
  fail "munged did not start"

node=$(hostname -s)
cpus=$(nproc)
memory=$(awk '/MemTotal/ { print int($2 / 1024 * 0.8) }' /proc/meminfo)
ctld_port=$(free_port) || fail "no free port"
d_port=$(free_port) || fail "no free port"
cat >"$dir/slurm.conf" <<CONF
ClusterName=vandrel
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$dir/spool/ctld
SlurmdSpoolDir=$dir/spool/d
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=2
ReturnToService=2
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"
echo "export SLURM_CONF=$dir/slurm.conf" >"$dir/env"

slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"

# The node registers with the controller within seconds.
for _ in $(seq 60); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && exit 0
  sleep 0.5
done
fail "the node did not become idle (state: ${state:-unknown})"
