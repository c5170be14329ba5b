#!/bin/bash
# Runs contrib/ica_parallel.sh over a copy of examples/ and checks that every input has its log
# and results and that ica_summary over them agrees with a sequential run in outcome, attempts
# and flagged counts; then, over another copy with --seed, that every file equals the one of a
# sequential run with the same seed, byte for byte.
# Usage: check_parallel.sh BUILD_DIRECTORY (with ica_batch, ica_coord_batch and ica_summary)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: check_parallel.sh BUILD_DIRECTORY}" && pwd)
recipe="$source_dir/contrib/ica_parallel.sh"

scratch=$(mktemp -d /tmp/ica-parallel-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check_parallel: $*" >&2
  exit 1
}

# shellcheck source=contrib/tests/split_run.sh
. "$here/split_run.sh"
prepare_split_run

# Bounded: a run that hangs fails the check instead of holding CI.
(cd "$split" && ICA_PROGRAM="$build/ica_batch" timeout 120 "$recipe" -j 2 1 3 1 4 20 \
  >"$scratch/batch.console") || fail "the ica_batch runs failed"
(cd "$split" && ICA_PROGRAM="$build/ica_coord_batch" timeout 120 "$recipe" -j 2 --grid 0 1 1 2 1 4 20 \
  >"$scratch/grid.console") || fail "the ica_coord_batch runs failed"
[ "$(grep -c 'End' "$scratch/batch.console")" -eq 3 ] || fail "not three ica_batch runs"
[ "$(grep -c 'End' "$scratch/grid.console")" -eq 2 ] || fail "not two ica_coord_batch runs"
# Kept in index order: each run's trace names its input after the last question.
[ "$(grep -o '\[ X_[0-9_]*\.txt \]' "$scratch/batch.console" | tr '\n' ' ')" = \
  "[ X_1.txt ] [ X_2.txt ] [ X_3.txt ] " ] || fail "the console text is not in index order"

compare_split_run check_parallel

# Seeded, with the non-linearity by name: the files of a sequential run, whatever the split.
(cd "$seeded_split" && ICA_PROGRAM="$build/ica_batch" timeout 120 "$recipe" -j 2 \
  --seed "$split_run_seed" 1 3 1 4 tanh >/dev/null) || fail "the seeded ica_batch runs failed"
(cd "$seeded_split" && ICA_PROGRAM="$build/ica_coord_batch" timeout 120 "$recipe" -j 2 \
  --grid 0 1 --seed "$split_run_seed" 1 2 1 4 tanh >/dev/null) ||
  fail "the seeded ica_coord_batch runs failed"
compare_seeded_split_run check_parallel

# Arguments that are not numbers, a non-linearity or a seed never reach a program.
for arguments in "1 2;x 1 4 20" "1 2 1 4 sine" "--seed 1;x 1 2 1 4 20"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$split" && ICA_PROGRAM=/bin/false "$recipe" $arguments 2>/dev/null) || status=$?
  [ "$status" -eq 2 ] || fail "'$arguments' gave exit status $status, not 2"
done

echo "check_parallel: passed (3 ica_batch runs and 2 ica_coord_batch runs, summaries agree; seeded, files equal)"
