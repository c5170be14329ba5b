#!/bin/sh
# Writes the seeds of the biosignal reader's fuzz target into DIR: a first byte that picks the
# format (0 EDF, 1 BDF, 2 GDF, 3 BrainVision), then a small file of it laid out field by field.
# They are binary, so they are made here rather than kept in the repository.
# Usage: sh fuzz/make_biosignal_seeds.sh DIR
set -eu
dir=$1
mkdir -p "$dir"

# edf_header VERSION RESERVED: one signal, two records of a second with four samples each.
edf_header() {
  printf '%-8s%-80s%-80s%-8s%-8s%-8s%-44s%-8s%-8s%-4s' "$1" "X X X X" "Startdate X X X X" \
    "01.02.03" "04.05.06" 512 "$2" 2 1 1
  printf '%-16s%-80s%-8s%-8s%-8s%-8s%-8s%-80s%-8s%-32s' Fp1 "AgAgCl electrode" uV -100 100 \
    "$3" "$4" "" 4 ""
}

{
  printf '\000'
  edf_header 0 "" -32768 32767
  printf '\001\000\377\377\000\200\377\177\012\000\366\377\000\001\000\377'
} >"$dir/edf"
{
  printf '\000'
  edf_header 0 "EDF+C" -32768 32767
  printf '\000\000\001\000\002\000\003\000\004\000\005\000\006\000\007\000'
} >"$dir/edf_plus"
{
  printf '\001'
  edf_header "$(printf '\377')BIOSEMI" "24BIT" -8388608 8388607
  printf '\001\000\000\377\377\377\000\000\200\377\377\177\012\000\000\366\377\377\000\001\000'
  printf '\000\000\001'
} >"$dir/bdf"
# A BrainVision header for the fixed data file beside it: two channels of 16-bit integers.
{
  printf '\003'
  printf 'Brain Vision Data Exchange Header File Version 1.0\r\n\r\n'
  printf '[Common Infos]\r\nDataFile=rec.eeg\r\nMarkerFile=rec.vmrk\r\n'
  printf 'DataFormat=BINARY\r\nDataOrientation=MULTIPLEXED\r\nNumberOfChannels=2\r\n'
  printf 'SamplingInterval=4000\r\n\r\n[Binary Infos]\r\nBinaryFormat=INT_16\r\n\r\n'
  printf '[Channel Infos]\r\nCh1=Fp1,,0.1,uV\r\nCh2=Cz,,0.5,uV\r\n'
} >"$dir/brainvision"
