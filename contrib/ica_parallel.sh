#!/bin/sh
# GNU parallel recipe: one ica_batch run per index of a range (with --grid, one ica_coord_batch
# run per index over the whole coordinate range), all in the working directory, which holds the
# inputs. Each run writes its own X, A, S and Log files, so runs never share a file.
#
#   contrib/ica_parallel.sh 1 3 1 4 20                # X_1..X_3, as many runs at once as cores
#   contrib/ica_parallel.sh -j 2 --grid 0 1 1 2 1 4 20 # X_1_0..X_2_1, two runs at a time
#
# Arguments: [-j JOBS] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT NONLINEARITY
# Environment: ICA_PROGRAM overrides the program (default ica_batch or ica_coord_batch from
# PATH). Each run's console text is printed in index order; the exit status is parallel's: the
# number of runs that failed.
set -eu

usage() {
  echo "usage: ica_parallel.sh [-j JOBS] [--grid START_COORD END_COORD] START END MIN_COUNT MAX_COUNT NONLINEARITY" >&2
  exit 2
}

# Answers are numbers only: anything else would reach the program's dialogue as text.
is_integer() {
  case "$1" in
    '' | *[!0-9-]* | ?*-*) return 1 ;;
  esac
  [ "$1" != "-" ]
}

jobs=""
grid=""
while [ $# -gt 0 ]; do
  case "$1" in
    -j)
      [ $# -ge 2 ] && is_integer "$2" && [ "$2" -ge 1 ] || usage
      jobs=$2
      shift 2
      ;;
    --grid)
      [ $# -ge 3 ] && is_integer "$2" && is_integer "$3" || usage
      grid="$2 $3"
      shift 3
      ;;
    *) break ;;
  esac
done
[ $# -eq 5 ] || usage
for answer in "$@"; do is_integer "$answer" || usage; done
start=$1 end=$2

if [ -n "$grid" ]; then
  ICA_PROGRAM=${ICA_PROGRAM:-ica_coord_batch}
  ICA_ANSWERS_AFTER_INDEX="$grid $3 $4 $5"
else
  ICA_PROGRAM=${ICA_PROGRAM:-ica_batch}
  ICA_ANSWERS_AFTER_INDEX="$3 $4 $5"
fi
export ICA_PROGRAM ICA_ANSWERS_AFTER_INDEX

command -v parallel >/dev/null 2>&1 || {
  echo "ica_parallel.sh: GNU parallel is not installed (Debian package parallel)" >&2
  exit 1
}

[ "$end" -ge "$start" ] || exit 0
# The index is the start and the end of each run's range; parallel quotes it, and the rest of
# the command reads only the two exported variables.
# shellcheck disable=SC2016 # expanded by the shell that parallel starts for each run
seq -- "$start" "$end" |
  parallel --will-cite --keep-order ${jobs:+--jobs "$jobs"} \
    'printf "%s %s %s\n" {} {} "$ICA_ANSWERS_AFTER_INDEX" | "$ICA_PROGRAM"'
