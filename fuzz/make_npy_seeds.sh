#!/bin/sh
# Writes the seeds of the .npy reader's fuzz target into DIR: small .npy files of each version,
# element type and memory order, and near misses. They are binary, so they are made here rather
# than kept in the repository.
# Usage: sh fuzz/make_npy_seeds.sh DIR
set -eu
dir=$1
mkdir -p "$dir"

octal() { printf '\\%03o' "$1"; }

# seed NAME MAJOR DICTIONARY DATA: DATA is a printf format of the data bytes.
seed() {
  name=$1 major=$2 dictionary=$3 data=$4
  if [ "$major" = 1 ]; then prefix=10; else prefix=12; fi
  pad=$(((64 - (prefix + ${#dictionary} + 1) % 64) % 64))
  length=$((${#dictionary} + pad + 1))
  {
    printf '\223NUMPY'
    printf "$(octal "$major")\\000"
    printf "$(octal $((length % 256)))$(octal $((length / 256)))"
    if [ "$major" != 1 ]; then printf '\000\000'; fi
    printf '%s' "$dictionary"
    printf "%${pad}s\n" ""
    printf "$data"
  } >"$dir/$name"
}

one='\000\000\000\000\000\000\360\077'  # 1.0 as little-endian float64
seed f8_c.npy 1 "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }" \
  "$one$one\000\000\000\000\000\000\000\300$one"
seed f4_fortran_big_endian.npy 1 "{'descr': '>f4', 'fortran_order': True, 'shape': (2, 1), }" \
  '\077\200\000\000\300\000\000\000'
seed i2.npy 1 "{'descr': '<i2', 'fortran_order': False, 'shape': (1, 3), }" \
  '\377\377\001\000\000\200'
seed u1.npy 1 "{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2), }" 'abcd'
seed i8_version2.npy 2 "{'descr': '<i8', 'fortran_order': False, 'shape': (1, 1), }" \
  '\001\000\000\000\000\000\000\000'
seed f8_version3.npy 3 "{'shape': (1, 1), 'fortran_order': False, 'descr': '<f8'}" "$one"
seed empty.npy 1 "{'descr': '<f8', 'fortran_order': False, 'shape': (0, 4), }" ''
seed one_axis.npy 1 "{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }" "$one"
seed complex.npy 1 "{'descr': '<c16', 'fortran_order': False, 'shape': (1, 1), }" "$one$one"
seed truncated_data.npy 1 "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }" "$one"
seed nan.npy 1 "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1), }" \
  '\000\000\000\000\000\000\370\177'
