#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for tests: munged, slurmctld and slurmd run as root
# with every configuration, state, log, socket and pid file inside STATE_DIR.
#
#   slurm-cluster.sh start STATE_DIR   generate the configuration, start the three daemons and
#                                      wait until the node takes jobs; then STATE_DIR/env holds
#                                      the variables the client commands need (source it)
#   slurm-cluster.sh stop STATE_DIR    stop the daemons that start recorded in STATE_DIR/pids
#
# start exits 0 when the node is idle, 77 when the cluster cannot run here (a program missing,
# not root, a daemon that does not come up), with the reason on standard error, after stopping
# what it started. No accounting database: jobs are followed with squeue and scontrol.
set -euo pipefail

prog=slurm-cluster.sh
# Bounds of the waits, in seconds.
start_timeout=${SLURM_CLUSTER_START_TIMEOUT:-60}
stop_timeout=10

usage() {
  echo "usage: $prog start|stop STATE_DIR" >&2
  exit 2
}
(($# == 2)) || usage
action=$1
state=$2
[[ -d $state ]] || {
  echo "$prog: no such folder: $state" >&2
  exit 2
}
state=$(cd "$state" && pwd)
pids=$state/pids

# The command line a recorded pid must still have before it is signalled: a pid the system has
# since given to another program is left alone.
is_ours() {
  local pid=$1 exe=$2 cmdline
  cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || return 1
  [[ $cmdline == *"$exe"* ]]
}

stop() {
  [[ -f $pids ]] || return 0
  local name pid exe waited
  # Last started, first stopped: slurmd, slurmctld, munged.
  tac "$pids" | while read -r name pid exe; do
    if is_ours "$pid" "$exe"; then
      kill -TERM "$pid" 2>/dev/null || true
      waited=0
      while is_ours "$pid" "$exe" && ((waited < stop_timeout * 10)); do
        sleep 0.1
        waited=$((waited + 1))
      done
      if is_ours "$pid" "$exe"; then
        echo "$prog: $name (pid $pid) did not stop in ${stop_timeout} s; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
      fi
    fi
  done
  rm -f -- "$pids"
}

# give_up REASON [LOG]: print the reason (and the end of a daemon's log), stop what was started,
# and report the cluster as unavailable.
give_up() {
  echo "$prog: Slurm cannot start here: $1" >&2
  if [[ -n ${2:-} && -s $2 ]]; then
    echo "--- last lines of $2:" >&2
    tail -n 15 -- "$2" >&2
  fi
  stop
  exit 77
}

# wait_for SECONDS COMMAND...: run COMMAND every 0.2 s until it succeeds or the time is up.
wait_for() {
  local limit=$(($1 * 5)) n=0
  shift
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    ((n < limit)) || return 1
    sleep 0.2
  done
}

# A TCP port that nothing listens on (as far as ss, where installed, tells), from a range the
# system does not hand out by itself.
free_port() {
  local port tries=0
  while ((tries < 200)); do
    port=$((20000 + (RANDOM % 12000)))
    if [[ -z $(ss -Htln "sport = :$port" 2>/dev/null) ]]; then
      echo "$port"
      return
    fi
    tries=$((tries + 1))
  done
  return 1
}

# start_daemon NAME LOG EXE ARGS...: start a daemon in the foreground mode of its own, in the
# background of this script, cut off from the caller's terminal and pipes, and record its pid.
start_daemon() {
  local name=$1 log=$2 exe=$3
  shift 3
  "$exe" "$@" </dev/null >>"$log" 2>&1 &
  echo "$name $! $exe" >>"$pids"
}

alive() {
  local name=$1 pid
  pid=$(awk -v n="$name" '$1 == n { print $2 }' "$pids")
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null
}

start() {
  [[ ! -f $pids ]] || {
    echo "$prog: $state already has a running cluster (pids); stop it first" >&2
    exit 2
  }
  ((EUID == 0)) || give_up "the daemons run as root and this is user $(id -un)"
  local exe
  for exe in munged mungekey munge unmunge slurmctld slurmd sbatch squeue scontrol sinfo; do
    command -v "$exe" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin command -v "$exe" \
      >/dev/null 2>&1 || give_up "$exe is not installed (Debian: munge, slurmctld, slurmd, slurm-client)"
  done
  export PATH=$PATH:/usr/sbin:/sbin

  local host cpus mem ctld_port d_port sock
  host=$(uname -n)
  host=${host%%.*}
  cpus=$(nproc)
  # Memory in MiB as slurmd counts it (what free -m shows as total); a node that reports less
  # than its configuration is drained.
  mem=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
  ctld_port=$(free_port) || give_up "no free TCP port"
  d_port=$(free_port) || give_up "no free TCP port"
  [[ $d_port != "$ctld_port" ]] || d_port=$((ctld_port + 1))
  mkdir -p "$state/munge" "$state/ctld" "$state/spool" "$state/log" "$state/run"
  chmod 0700 "$state/munge"
  sock=$state/munge/munge.socket

  # munge: a fresh key, its own socket.
  mungekey --create --keyfile="$state/munge/munge.key" --force 2>/dev/null ||
    give_up "mungekey could not write a key"
  chmod 0400 "$state/munge/munge.key"
  start_daemon munged "$state/log/munged.out" "$(command -v munged)" --foreground --force \
    --socket="$sock" --key-file="$state/munge/munge.key" --pid-file="$state/run/munged.pid" \
    --log-file="$state/log/munged.log" --seed-file="$state/munge/munged.seed"
  munge_works() { munge -n -S "$sock" | unmunge -S "$sock"; }
  wait_for 15 munge_works || give_up "munged does not answer on $sock" "$state/log/munged.log"

  cat >"$state/slurm.conf" <<EOF
# Generated by $prog for a one-node test cluster; every path is inside $state.
ClusterName=smfreqtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/run/slurmctld.pid
SlurmdPidFile=$state/run/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MaxArraySize=10001
MailProg=/bin/true
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  cat >"$state/env" <<EOF
export SLURM_CONF=$state/slurm.conf
EOF
  export SLURM_CONF=$state/slurm.conf

  start_daemon slurmctld "$state/log/slurmctld.out" "$(command -v slurmctld)" -D -i \
    -f "$SLURM_CONF"
  wait_for "$start_timeout" scontrol ping ||
    give_up "slurmctld does not answer" "$state/log/slurmctld.log"
  alive slurmctld || give_up "slurmctld stopped" "$state/log/slurmctld.log"

  start_daemon slurmd "$state/log/slurmd.out" "$(command -v slurmd)" -D -N "$host" \
    -f "$SLURM_CONF"
  node_idle() { [[ $(sinfo -h -n "$host" -o %t) == idle ]]; }
  if ! wait_for "$start_timeout" node_idle; then
    alive slurmd || give_up "slurmd stopped" "$state/log/slurmd.log"
    give_up "node $host is '$(sinfo -h -n "$host" -o '%t %E' 2>&1)' after ${start_timeout} s" \
      "$state/log/slurmd.log"
  fi
  echo "$prog: node $host idle ($cpus CPUs, $mem MiB), SLURM_CONF=$SLURM_CONF"
}

case $action in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
