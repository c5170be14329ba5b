#!/bin/sh
# GNU parallel recipe: one ica_batch run per index of a range (with --grid, one ica_coord_batch
# run per index over the whole coordinate range), all in the working directory, which holds the
# inputs. Each run writes its own X, A, S and Log files, so runs never share a file.
#
#   contrib/ica_parallel.sh 1 3 1 4 tanh                   # X_1..X_3, as many runs at once as cores
#   contrib/ica_parallel.sh -j 2 --grid 0 1 1 2 1 4 20     # X_1_0..X_2_1, two runs at a time
#   contrib/ica_parallel.sh --seed 7 1 3 1 4 tanh          # A and S equal to one run with --seed=7
#
# Arguments: [-j JOBS] [--seed N] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT
# NONLINEARITY, where NONLINEARITY is pow3, tanh, gauss or skew, or its code 10, 20, 30 or 40.
# Each run gets the answers as options (--start-index=I --end-index=I ...), and --seed=N with
# --seed. Environment: ICA_PROGRAM overrides the program (default ica_batch or ica_coord_batch
# from PATH). Each run's console text is printed in index order; the exit status is parallel's:
# the number of runs that failed.
# shellcheck disable=SC2015 # "checks || usage": usage runs when any check fails, as meant
set -eu

usage() {
  echo "usage: ica_parallel.sh [-j JOBS] [--seed N] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT NONLINEARITY" >&2
  exit 2
}

# Everything that reaches a program is checked here, so a bad argument fails once, not per run.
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

jobs=""
seed=""
grid=""
while [ $# -gt 0 ]; do
  case "$1" in
    -j)
      [ $# -ge 2 ] && is_integer "$2" && [ "$2" -ge 1 ] || usage
      jobs=$2
      shift 2
      ;;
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

# The options every run shares, after its own --start-index and --end-index.
set -- --min-components="$min_count" --max-components="$max_count" --nonlinearity="$nonlinearity"
if [ -n "$grid" ]; then
  ICA_PROGRAM=${ICA_PROGRAM:-ica_coord_batch}
  set -- --start-coord="$start_coord" --end-coord="$end_coord" "$@"
else
  ICA_PROGRAM=${ICA_PROGRAM:-ica_batch}
fi
if [ -n "$seed" ]; then
  set -- "$@" --seed="$seed"
fi
export ICA_PROGRAM

command -v parallel >/dev/null 2>&1 || {
  echo "ica_parallel.sh: GNU parallel is not installed (Debian package parallel)" >&2
  exit 1
}

[ "$end" -ge "$start" ] || exit 0
# Each index is the start and the end of its run's range. -q quotes every word for the shell
# that parallel starts; the program's path comes from the environment, so that nothing in it is
# taken for one of parallel's replacement strings.
# shellcheck disable=SC2016 # expanded by the shell that parallel starts for each run
seq -- "$start" "$end" |
  parallel --will-cite --keep-order ${jobs:+--jobs "$jobs"} -q \
    sh -c 'exec "$ICA_PROGRAM" "$@"' sh --start-index={} --end-index={} "$@"
