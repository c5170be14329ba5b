#!/bin/bash
# Runs contrib/ica_array.sbatch on a one-node Slurm cluster started here for the purpose, over a
# copy of examples/, and checks that every input has its log and results and that ica_summary
# over them agrees with a sequential run in outcome, attempts and flagged counts; over another
# copy with --seed, that every file equals the one of a sequential run with the same seed, byte
# for byte. A task requeued halfway through its block must resume from its checkpoint and end
# with the files of a sequential run.
# Usage: check_slurm.sh BUILD_DIRECTORY (with ica_batch, ica_coord_batch and ica_summary)
# Needs root, slurm-wlm and munge. Every daemon is started and stopped by this script.
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "check_slurm: the one-node cluster needs root" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: check_slurm.sh BUILD_DIRECTORY}" && pwd)
# Every wait is bounded: a cluster that does not come up or a job that hangs fails the check.
daemon_timeout=60
job_timeout=240

scratch=$(mktemp -d /tmp/ica-slurm-XXXXXX)
daemon_pids=()
submitted_jobs=""
passed=0

stop_daemons() {
  local pid
  # Newest first: the node daemon, then the controller, then munge.
  for ((i = ${#daemon_pids[@]} - 1; i >= 0; i--)); do
    pid=${daemon_pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemon_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  daemon_pids=()
}

finish() {
  # Jobs still queued or running when a check failed are cancelled before their node goes.
  if [ -n "$submitted_jobs" ] && [ "$passed" -ne 1 ]; then
    # shellcheck disable=SC2086 # one argument per job
    timeout 20 scancel $submitted_jobs 2>/dev/null || true
    for _ in $(seq 20); do
      [ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  stop_daemons
  if [ "$passed" -ne 1 ]; then
    echo "check_slurm: FAILED; daemon logs follow" >&2
    for log in "$scratch"/*.log "$scratch"/out/*; do
      # Lines cut short: a trace's line of dots can be long.
      [ -f "$log" ] && { echo "== $log" >&2; tail -n 30 "$log" | cut -c1-300 >&2; }
    done
  fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' INT TERM

fail() {
  echo "check_slurm: $*" >&2
  exit 1
}

# A TCP port nobody listens on, from the kernel's table of listening sockets.
free_port() {
  local port
  for port in $(shuf -i 20000-40000 -n 50); do
    if ! awk 'NR > 1 && $4 == "0A" { print $2 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
      grep -qi ":$(printf '%04X' "$port")$"; then
      echo "$port"
      return
    fi
  done
  fail "no free TCP port"
}

wait_for() {
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq $((seconds * 2))); do
    "$@" && return 0
    sleep 0.5
  done
  fail "timed out after ${seconds}s waiting for $what"
}

mkdir -p "$scratch/munge" "$scratch/state" "$scratch/spool" "$scratch/out"
chmod 700 "$scratch/munge"

# munge, on its own socket and key, so a munge the machine may run is not touched.
dd if=/dev/urandom of="$scratch/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge/munge.key"
munged --foreground --force --socket="$scratch/munge/munge.socket" \
  --key-file="$scratch/munge/munge.key" --pid-file="$scratch/munge/munged.pid" \
  --log-file="$scratch/munged.log" --seed-file="$scratch/munge/munged.seed" \
  >"$scratch/munged.console.log" 2>&1 &
daemon_pids+=($!)
wait_for "munged" "$daemon_timeout" test -S "$scratch/munge/munge.socket"

host=$(hostname -s)
# More CPUs than the machine may have: the tasks are small, and more at once keep the check short.
cpus=4
cat >"$scratch/slurm.conf" <<CONF
ClusterName=ica-check
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
# A container: no cgroups, processes tracked through /proc, no task binding.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdParameters=config_overrides
MinJobAge=600
NodeName=ica-node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=ica Nodes=ica-node Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF="$scratch/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >"$scratch/slurmctld.console.log" 2>&1 &
daemon_pids+=($!)
slurmd -D -N ica-node -f "$SLURM_CONF" >"$scratch/slurmd.console.log" 2>&1 &
daemon_pids+=($!)
# Client commands get their own bound, as a controller that died would keep them waiting.
node_idle() { [ "$(timeout 20 sinfo -h -N -n ica-node -o %t 2>/dev/null)" = "idle" ]; }
wait_for "the node to be idle" "$daemon_timeout" node_idle
echo "check_slurm: one-node cluster up ($(sinfo -V), node ica-node with $cpus CPUs)"

# The sequential references: one run of each program over all of its inputs, without and with a
# seed.
# shellcheck source=contrib/tests/split_run.sh
. "$here/split_run.sh"
prepare_split_run

# Inputs that each take a while, so that a task can be requeued halfway: five copies of eight
# rows of uniform noise, which the search separates only at eight components.
requeue="$scratch/requeue"
requeue_sequential="$scratch/requeue-sequential"
mkdir -p "$requeue" "$requeue_sequential"
awk -v rows=8 -v columns=50000 'BEGIN {
  state = 1
  printf "%d %d\n", rows, columns
  for (row = 0; row < rows; row++) {
    for (column = 0; column < columns; column++) {
      # The minimal standard generator: its products stay exact in double precision.
      state = state * 16807 % 2147483647
      printf "%f\t", state / 2147483647 - 0.5
    }
    printf "\n"
  }
}' >"$requeue/X_1.txt"
for index in 2 3 4 5; do cp "$requeue/X_1.txt" "$requeue/X_$index.txt"; done
cp "$requeue"/X_*.txt "$requeue_sequential/"

array_script="$source_dir/contrib/ica_array.sbatch"
# Submits the array script for PROGRAM in DIRECTORY, its console text in out/NAME-<job>_<task>.out;
# the rest are sbatch's options, the script and its arguments. Prints the job id.
submit() {
  local name=$1 program=$2 directory=$3
  shift 3
  ICA_PROGRAM="$build/$program" timeout 20 sbatch --parsable --chdir="$directory" \
    --output="$scratch/out/$name-%A_%a.out" "$@"
}

# One task per index for ica_batch; for the grid a task per index over both coordinates, with
# two CPUs each, which the script hands on as --jobs 2. Seeded, ica_batch in blocks of one and
# two indices. The requeued task's console text of both tries stays in its file.
requeue_job=$(submit requeue ica_batch "$requeue" --array=0 --cpus-per-task=1 --requeue \
  --open-mode=append "$array_script" 1 5 1 8 20)
submitted_jobs="$requeue_job"
batch_job=$(submit batch ica_batch "$split" --array=1-3 --cpus-per-task=1 "$array_script" 1 3 1 4 20)
submitted_jobs="$submitted_jobs $batch_job"
grid_job=$(submit grid ica_coord_batch "$split" --array=0-1 --cpus-per-task=2 \
  "$array_script" --grid 0 1 1 2 1 4 20)
submitted_jobs="$submitted_jobs $grid_job"
seeded_batch_job=$(submit seeded-batch ica_batch "$seeded_split" --array=0-1 --cpus-per-task=1 \
  "$array_script" --seed "$split_run_seed" 1 3 1 4 tanh)
submitted_jobs="$submitted_jobs $seeded_batch_job"
seeded_grid_job=$(submit seeded-grid ica_coord_batch "$seeded_split" --array=0-1 --cpus-per-task=2 \
  "$array_script" --grid 0 1 --seed "$split_run_seed" 1 2 1 4 tanh)
submitted_jobs="$submitted_jobs $seeded_grid_job"
echo "check_slurm: submitted arrays $batch_job and $seeded_batch_job (ica_batch, 3 and 2 tasks)," \
  "$grid_job and $seeded_grid_job (ica_coord_batch, 2 tasks each), $requeue_job (to requeue)"

# Requeued once its first try has a checkpoint: that is after an input, with at least one more to
# go, each of which takes far longer than the requeue does to reach the task.
wait_for "a checkpoint of the task to requeue" "$job_timeout" test -e "$requeue/Checkpoint_1_5.txt"
first_input_files=$(stat -c '%n %i %y' "$requeue"/A_1.txt "$requeue"/S_1.txt "$requeue"/Log_1.txt)
timeout 20 scontrol requeue "${requeue_job}_0" || fail "scontrol requeue ${requeue_job}_0 failed"
echo "check_slurm: requeued task 0 of $requeue_job after: $(tr '\n' ' ' <"$requeue/Checkpoint_1_5.txt" |
  grep -o 'next input : [0-9]*')"
# Slurm holds a requeued job back for two minutes, by its begin time; here it may start at once.
requeued_task_pending() {
  [ "$(timeout 20 squeue -h -j "${requeue_job}_0" -o %T 2>/dev/null)" = PENDING ]
}
wait_for "the requeued task to be pending" "$daemon_timeout" requeued_task_pending
timeout 20 scontrol update JobId="${requeue_job}_0" StartTime=now ||
  fail "the requeued task's begin time could not be moved"
(cd "$requeue_sequential" && printf '1 5 1 8 20\n' | "$build/ica_batch" --jobs 1 >/dev/null)

# shellcheck disable=SC2086 # one job id each
all_jobs=$(echo $submitted_jobs | tr ' ' ,)
jobs_done() {
  local queued
  queued=$(timeout 20 squeue -h -j "$all_jobs" -o %i 2>/dev/null) && [ -z "$queued" ]
}
wait_for "the arrays to finish" "$job_timeout" jobs_done

states=$(for job in $submitted_jobs; do timeout 20 scontrol -o show job "$job"; done)
echo "$states" |
  sed -E 's/.*ArrayJobId=([0-9]+) ArrayTaskId=([0-9]+) .*JobState=([A-Z]+) .*Restarts=([0-9]+) .*ExitCode=([0-9:]+) .*/check_slurm: task \2 of job \1: \3, exit \5, \4 restarts/' |
  sort -k6,6n -k3,3n
task_count=$(echo "$states" | grep -c 'JobState=')
completed=$(echo "$states" | grep -c 'JobState=COMPLETED .*ExitCode=0:0')
if [ "$task_count" -ne 10 ] || [ "$completed" -ne 10 ]; then
  fail "$completed of $task_count tasks completed with exit 0, 10 expected"
fi

answers="--min-components=1 --max-components=4 --nonlinearity=20"
for task in 1 2 3; do
  grep -q "^task $task: indices $task..$task with .*/ica_batch --jobs 1 --start-index=$task --end-index=$task $answers\$" \
    "$scratch/out/batch-${batch_job}_$task.out" || fail "task $task of $batch_job ran otherwise"
done
for task in 0 1; do
  index=$((task + 1))
  grep -q "^task $task: indices $index..$index with .*/ica_coord_batch --jobs 2 --start-index=$index --end-index=$index --start-coord=0 --end-coord=1 $answers\$" \
    "$scratch/out/grid-${grid_job}_$task.out" || fail "task $task of $grid_job ran otherwise"
done

compare_split_run check_slurm
echo "check_slurm: summary of the split run, equal to the sequential run's:"
(cd "$split" && "$build/ica_summary")
differing=$(differing_files "$sequential" "$split" A)
echo "check_slurm: A files that differ from the sequential run's:${differing:- none}"
grep -q "^task 1: indices 2..3 with .* --seed=$split_run_seed\$" \
  "$scratch/out/seeded-batch-${seeded_batch_job}_1.out" || fail "the seeded tasks ran otherwise"
compare_seeded_split_run check_slurm

# The requeued task: its second try resumed, left input 1 as the first try wrote it, and ended
# with the files of a run never stopped.
# The line of each try's command, which may follow the unfinished last line of the try before.
tries=$(grep -o 'task 0: indices .*' "$scratch/out/requeue-${requeue_job}_0.out")
[ "$(echo "$tries" | wc -l)" -eq 2 ] || fail "the requeued task did not run twice: $tries"
echo "$tries" | head -n 1 | grep -qv -- '--resume$' || fail "the first try of the requeued task resumed"
echo "$tries" | tail -n 1 | grep -q -- '--resume$' ||
  fail "the second try of the requeued task did not resume"
[ "$(stat -c '%n %i %y' "$requeue"/A_1.txt "$requeue"/S_1.txt "$requeue"/Log_1.txt)" = \
  "$first_input_files" ] || fail "the second try of the requeued task wrote input 1 again"
expect_same_files "$requeue_sequential" "$requeue" "1 2 3 4 5" "the requeued task" \
  "the sequential run"
echo "check_slurm: the requeued task resumed from its checkpoint; every Log, A and S equals the sequential run's"
passed=1
echo "check_slurm: passed"
