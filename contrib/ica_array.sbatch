#!/bin/sh
# A Slurm job array over an index range of ica_batch (or, with --grid, ica_coord_batch).
# Submit from the directory that holds the inputs; every task works in it and gives the program
# its answers as options. The array's size sets the split: the range is cut into as many
# consecutive blocks as the array has tasks, so --array=1-1000 over 1000 indices runs one
# index per task and --array=0-9 runs blocks of 100.
#
#   sbatch --array=1-3 ica_array.sbatch 1 3 1 4 tanh              # X_1..X_3, one task each
#   sbatch --array=0-1 ica_array.sbatch --grid 0 1 1 2 1 4 20     # X_1_0..X_2_1, a task per index
#   sbatch --array=0-1 ica_array.sbatch --seed 7 1 3 1 4 tanh     # A and S as one run with --seed=7
#
# Arguments: [--seed N] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT NONLINEARITY,
# where NONLINEARITY is pow3, tanh, gauss or skew, or its code 10, 20, 30 or 40.
# Environment: ICA_PROGRAM overrides the program (default ica_batch or ica_coord_batch from
# PATH). The program gets --jobs with the CPUs Slurm granted (SLURM_CPUS_PER_TASK, default 1),
# --seed=N with --seed, and --resume when the task was requeued (SLURM_RESTART_COUNT above 0):
# it then goes on from the checkpoint its index block left, Checkpoint_<start>_<end>.txt.
#
#SBATCH --job-name=ica_batch
#SBATCH --cpus-per-task=1
#SBATCH --output=ica_array-%A_%a.out
# shellcheck disable=SC2015 # "checks || usage": usage runs when any check fails, as meant
set -eu

usage() {
  echo "usage: sbatch --array=... ica_array.sbatch [--seed N] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT NONLINEARITY" >&2
  exit 2
}

# Everything that reaches the program is checked here, so a bad argument fails before any task
# runs a program.
is_integer() {
  case "$1" in
    '' | *[!0-9-]* | ?*-*) return 1 ;;
  esac
  [ "$1" != "-" ]
}
is_whole_number() {
  case "$1" in
    '' | *[!0-9]*) return 1 ;;
  esac
}
is_nonlinearity() {
  case "$1" in
    pow3 | tanh | gauss | skew | 10 | 20 | 30 | 40) return 0 ;;
  esac
  return 1
}

seed=""
grid=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seed)
      [ $# -ge 2 ] && is_whole_number "$2" || usage
      seed=$2
      shift 2
      ;;
    --grid)
      [ $# -ge 3 ] && is_integer "$2" && is_integer "$3" || usage
      grid=yes start_coord=$2 end_coord=$3
      shift 3
      ;;
    *) break ;;
  esac
done
[ $# -eq 5 ] || usage
for count in "$1" "$2" "$3" "$4"; do is_integer "$count" || usage; done
is_nonlinearity "$5" || usage
start=$1 end=$2 min_count=$3 max_count=$4 nonlinearity=$5

if [ -n "$grid" ]; then
  program=${ICA_PROGRAM:-ica_coord_batch}
else
  program=${ICA_PROGRAM:-ica_batch}
fi
jobs=${SLURM_CPUS_PER_TASK:-1}

: "${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=...}"
task_count=${SLURM_ARRAY_TASK_COUNT:-1}
task_min=${SLURM_ARRAY_TASK_MIN:-$SLURM_ARRAY_TASK_ID}
task_step=${SLURM_ARRAY_TASK_STEP:-1}
ordinal=$(((SLURM_ARRAY_TASK_ID - task_min) / task_step))

size=$((end - start + 1))
if [ "$size" -le 0 ]; then
  echo "task $SLURM_ARRAY_TASK_ID: empty range $start..$end"
  exit 0
fi
block_start=$((start + ordinal * size / task_count))
block_end=$((start + (ordinal + 1) * size / task_count - 1))
if [ "$block_end" -lt "$block_start" ]; then
  echo "task $SLURM_ARRAY_TASK_ID: no index left for this task"
  exit 0
fi

# The program's arguments, in the positional parameters.
set -- --jobs "$jobs" --start-index="$block_start" --end-index="$block_end"
if [ -n "$grid" ]; then
  set -- "$@" --start-coord="$start_coord" --end-coord="$end_coord"
fi
set -- "$@" --min-components="$min_count" --max-components="$max_count" \
  --nonlinearity="$nonlinearity"
if [ -n "$seed" ]; then
  set -- "$@" --seed="$seed"
fi
# A requeued task's earlier try may have stopped halfway through its block; without a
# checkpoint the program starts from the block's beginning.
if is_integer "${SLURM_RESTART_COUNT:-}" && [ "$SLURM_RESTART_COUNT" -gt 0 ]; then
  set -- "$@" --resume
fi

echo "task $SLURM_ARRAY_TASK_ID: indices $block_start..$block_end with $program $*"
exec "$program" "$@"
