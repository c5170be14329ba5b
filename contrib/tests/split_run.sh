# shellcheck shell=bash
# The part both scale-out checks share, sourced after they set `source_dir`, `build`, `scratch`
# and a `fail` function: the sequential reference runs, and the comparison of a split run with
# them.
# shellcheck disable=SC2154

# Every input of the examples, by the part of its file names after the prefix.
split_run_inputs="1 2 3 1_0 1_1 2_0 2_1"
# The seed of the seeded runs.
split_run_seed=41

# Copies the examples into $sequential and $split, and into $seeded_sequential and
# $seeded_split, and runs both programs once over all of them in each sequential directory, the
# second time with --seed.
prepare_split_run() {
  sequential="$scratch/sequential"
  split="$scratch/split"
  seeded_sequential="$scratch/seeded-sequential"
  seeded_split="$scratch/seeded-split"
  local directory
  for directory in "$sequential" "$split" "$seeded_sequential" "$seeded_split"; do
    mkdir -p "$directory"
    cp "$source_dir"/examples/X_*.txt "$directory/"
  done
  # The references take the answers from standard input, as typed; the recipes give them as
  # options, so the comparison covers both ways in.
  (cd "$sequential" && printf '1 3 1 4 20\n' | "$build/ica_batch" >/dev/null &&
    printf '1 2 0 1 1 4 20\n' | "$build/ica_coord_batch" >/dev/null)
  (cd "$seeded_sequential" &&
    printf '1 3 1 4 20\n' | "$build/ica_batch" --seed="$split_run_seed" >/dev/null &&
    printf '1 2 0 1 1 4 20\n' | "$build/ica_coord_batch" --seed="$split_run_seed" >/dev/null)
}

# Fails unless every input of $split has its log and results and ica_summary over them agrees
# with the sequential run in outcome, attempts and flagged count (the CSV columns but the error
# sum); then says, as CHECK_NAME, which logs differ.
compare_split_run() {
  local input file differing_logs
  for input in $split_run_inputs; do
    for file in Log A S; do
      [ -s "$split/${file}_$input.txt" ] || fail "the split run has no ${file}_$input.txt"
    done
  done
  (cd "$sequential" && "$build/ica_summary" --csv) | cut -d, -f1-8 >"$scratch/sequential.csv"
  (cd "$split" && "$build/ica_summary" --csv) | cut -d, -f1-8 >"$scratch/split.csv"
  diff "$scratch/sequential.csv" "$scratch/split.csv" || fail "the summaries differ"
  differing_logs=$(differing_files "$sequential" "$split" Log)
  echo "$1: logs that differ from the sequential run's:${differing_logs:- none}"
}

# Prints, each after a space, the files PREFIX_*.txt of ACTUAL that differ from those of the
# same name in REFERENCE.
differing_files() {
  local reference=$1 actual=$2 prefix=$3
  (cd "$actual" && for file in "${prefix}"_*.txt; do
    cmp -s "$file" "$reference/$file" || printf ' %s' "$file"
  done)
}

# Fails unless ACTUAL holds the files of REFERENCE, no more, and the Log, A and S of each of
# INPUTS equal the reference's byte for byte; WHAT and WHAT_REFERENCE name the two runs in the
# messages.
expect_same_files() {
  local reference=$1 actual=$2 inputs=$3 what=$4 what_reference=$5 input file
  diff <(cd "$reference" && ls) <(cd "$actual" && ls) ||
    fail "$what left other files than $what_reference"
  for input in $inputs; do
    for file in Log A S; do
      cmp "$reference/${file}_$input.txt" "$actual/${file}_$input.txt" ||
        fail "${file}_$input.txt of $what differs from $what_reference's"
    done
  done
}

# Fails unless the seeded split run left the files of the seeded sequential run, no more, and
# each equal to the sequential one byte for byte: an input's A and S depend only on the seed
# and the input, never on the run it was part of.
compare_seeded_split_run() {
  expect_same_files "$seeded_sequential" "$seeded_split" "$split_run_inputs" \
    "the seeded split run" "the seeded sequential run"
  echo "$1: seeded with $split_run_seed, every Log, A and S equals the sequential run's"
}
