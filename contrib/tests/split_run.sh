# shellcheck shell=bash
# The callers set source_dir, build and scratch before sourcing.
# shellcheck disable=SC2154
# The part both scale-out checks share, sourced after they set `source_dir`, `build`, `scratch`
# and a `fail` function: a sequential reference run, and the comparison of a split run with it.

# Copies the examples into $sequential and $split and runs both programs once over all of them in
# $sequential.
prepare_split_run() {
  sequential="$scratch/sequential"
  split="$scratch/split"
  mkdir -p "$sequential" "$split"
  cp "$source_dir"/examples/X_*.txt "$sequential/"
  cp "$source_dir"/examples/X_*.txt "$split/"
  (cd "$sequential" && printf '1 3 1 4 20\n' | "$build/ica_batch" >/dev/null &&
    printf '1 2 0 1 1 4 20\n' | "$build/ica_coord_batch" >/dev/null)
}

# Fails unless every input of $split has its log and results and ica_summary over them agrees
# with the sequential run in outcome, attempts and flagged count (the CSV columns but the error
# sum); then says, as CHECK_NAME, which logs differ.
compare_split_run() {
  local input file log differing_logs
  for input in 1 2 3 1_0 1_1 2_0 2_1; do
    for file in Log A S; do
      [ -s "$split/${file}_$input.txt" ] || fail "the split run has no ${file}_$input.txt"
    done
  done
  (cd "$sequential" && "$build/ica_summary" --csv) | cut -d, -f1-8 >"$scratch/sequential.csv"
  (cd "$split" && "$build/ica_summary" --csv) | cut -d, -f1-8 >"$scratch/split.csv"
  diff "$scratch/sequential.csv" "$scratch/split.csv" || fail "the summaries differ"
  differing_logs=$(cd "$split" && for log in Log_*.txt; do
    cmp -s "$log" "$sequential/$log" || printf ' %s' "$log"
  done)
  echo "$1: logs that differ from the sequential run's:${differing_logs:- none}"
}
