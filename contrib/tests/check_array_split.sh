#!/bin/bash
# How contrib/ica_array.sbatch cuts a range among the tasks of an array, which options it gives
# the program and when it resumes, without Slurm: each case sets the variables Slurm gives an
# array task and runs the script with a stand-in program that prints its arguments.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script="$here/../ica_array.sbatch"
scratch=$(mktemp -d /tmp/ica-array-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
printf '#!/bin/sh\necho "args: $*"\n' >"$scratch/program"
chmod +x "$scratch/program"

# The options of a batch program run, as the stand-in prints them.
answers="--min-components=1 --max-components=4 --nonlinearity=20"
failures=0
# task id, task min, task count, task step, CPUs, restart count, script arguments | expected
# program output (empty: the task runs nothing)
cases=(
  "0|0|3|1|||1 10 1 4 20|args: --jobs 1 --start-index=1 --end-index=3 $answers"
  "1|0|3|1|||1 10 1 4 20|args: --jobs 1 --start-index=4 --end-index=6 $answers"
  "2|0|3|1|||1 10 1 4 20|args: --jobs 1 --start-index=7 --end-index=10 $answers"
  "7|5|3|1|4||-2 0 2 3 10|args: --jobs 4 --start-index=0 --end-index=0 --min-components=2 --max-components=3 --nonlinearity=10"
  "4|0|3|2|||1 3 1 4 20|args: --jobs 1 --start-index=3 --end-index=3 $answers"
  "0|0|4|1|||1 2 1 4 20|"
  "1|0|4|1|||1 2 1 4 20|args: --jobs 1 --start-index=1 --end-index=1 $answers"
  "1|1|2|1|2||--grid 0 1 1 2 1 4 20|args: --jobs 2 --start-index=1 --end-index=1 --start-coord=0 --end-coord=1 $answers"
  "0|0|1|1|||5 3 1 4 20|"
  # A seed and the non-linearity's name pass through, the options in either order.
  "0|0|2|1|||--seed 7 1 4 1 4 tanh|args: --jobs 1 --start-index=1 --end-index=2 --min-components=1 --max-components=4 --nonlinearity=tanh --seed=7"
  "1|0|2|1|||--grid -1 2 --seed 0 1 4 2 3 gauss|args: --jobs 1 --start-index=3 --end-index=4 --start-coord=-1 --end-coord=2 --min-components=2 --max-components=3 --nonlinearity=gauss --seed=0"
  # Only a requeued task resumes.
  "0|0|2|1||0|1 4 1 4 20|args: --jobs 1 --start-index=1 --end-index=2 $answers"
  "0|0|2|1||1|1 4 1 4 20|args: --jobs 1 --start-index=1 --end-index=2 $answers --resume"
  "1|0|2|1|2|3|--seed 9 --grid 0 1 1 4 1 4 skew|args: --jobs 2 --start-index=3 --end-index=4 --start-coord=0 --end-coord=1 --min-components=1 --max-components=4 --nonlinearity=skew --seed=9 --resume"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r id min count step cpus restarts arguments expected <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  output=$(env -u SLURM_CPUS_PER_TASK -u SLURM_RESTART_COUNT SLURM_ARRAY_TASK_ID=$id \
    SLURM_ARRAY_TASK_MIN=$min SLURM_ARRAY_TASK_COUNT=$count SLURM_ARRAY_TASK_STEP=$step \
    ${cpus:+SLURM_CPUS_PER_TASK=$cpus} ${restarts:+SLURM_RESTART_COUNT=$restarts} \
    ICA_PROGRAM="$scratch/program" sh "$script" $arguments </dev/null |
    { grep -v '^task ' || true; } | tr '\n' ' ' | sed 's/ $//')
  if [ "$output" != "$expected" ]; then
    echo "check_array_split: task $id of $count over '$arguments' (restarts '$restarts'): got '$output', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done

# Arguments that are not numbers, a non-linearity or a seed never reach the program.
refused=(
  "1 x 1 4 20" "1 2 1 4" "--grid 0 1;x 1 2 1 4 20" "1 2- 1 4 20" "1 2 1 4 sine" "1 2 1 4 25"
  "1 2 1 4 tanh;x" "--seed -1 1 2 1 4 20" "--seed 1;x 1 2 1 4 20" "--seed" "1 2 1 4 20 --seed 3"
)
for arguments in "${refused[@]}"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  SLURM_ARRAY_TASK_ID=1 ICA_PROGRAM="$scratch/program" sh "$script" $arguments \
    >"$scratch/out" 2>/dev/null </dev/null || status=$?
  if [ "$status" -ne 2 ] || [ -s "$scratch/out" ]; then
    echo "check_array_split: '$arguments' gave exit status $status, not 2 with no run" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check_array_split: passed (${#cases[@]} tasks, ${#refused[@]} refused argument lists)"
