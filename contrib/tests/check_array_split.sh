#!/bin/bash
# How contrib/ica_array.sbatch cuts a range among the tasks of an array, and which answers it
# pipes, without Slurm: each case sets the variables Slurm gives an array task and runs the
# script with a stand-in program that records its arguments and its answers.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script="$here/../ica_array.sbatch"
scratch=$(mktemp -d /tmp/ica-array-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
printf '#!/bin/sh\necho "args: $*"\necho "answers: $(cat)"\n' >"$scratch/program"
chmod +x "$scratch/program"

failures=0
# task id, task min, task count, task step, CPUs, script arguments | expected program output
cases=(
  "0|0|3|1||1 10 1 4 20|args: --jobs 1 answers: 1 3 1 4 20"
  "1|0|3|1||1 10 1 4 20|args: --jobs 1 answers: 4 6 1 4 20"
  "2|0|3|1||1 10 1 4 20|args: --jobs 1 answers: 7 10 1 4 20"
  "7|5|3|1|4|-2 0 2 3 10|args: --jobs 4 answers: 0 0 2 3 10"
  "4|0|3|2||1 3 1 4 20|args: --jobs 1 answers: 3 3 1 4 20"
  "0|0|4|1||1 2 1 4 20|"
  "1|0|4|1||1 2 1 4 20|args: --jobs 1 answers: 1 1 1 4 20"
  "1|1|2|1|2|--grid 0 1 1 2 1 4 20|args: --jobs 2 answers: 1 1 0 1 1 4 20"
  "0|0|1|1||5 3 1 4 20|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r id min count step cpus arguments expected <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  output=$(env -u SLURM_CPUS_PER_TASK SLURM_ARRAY_TASK_ID=$id SLURM_ARRAY_TASK_MIN=$min SLURM_ARRAY_TASK_COUNT=$count \
    SLURM_ARRAY_TASK_STEP=$step ${cpus:+SLURM_CPUS_PER_TASK=$cpus} ICA_PROGRAM="$scratch/program" \
    sh "$script" $arguments | { grep -v '^task ' || true; } | tr '\n' ' ' | sed 's/ $//')
  if [ "$output" != "$expected" ]; then
    echo "check_array_split: task $id of $count over '$arguments': got '$output', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done

# Answers that are not numbers never reach the program.
for arguments in "1 x 1 4 20" "1 2 1 4" "--grid 0 1;x 1 2 1 4 20" "1 2- 1 4 20"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  SLURM_ARRAY_TASK_ID=1 ICA_PROGRAM="$scratch/program" sh "$script" $arguments \
    >"$scratch/out" 2>/dev/null || status=$?
  if [ "$status" -ne 2 ] || [ -s "$scratch/out" ]; then
    echo "check_array_split: '$arguments' gave exit status $status, not 2 with no run" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "check_array_split: passed (${#cases[@]} splits, 4 refused answer lists)"
