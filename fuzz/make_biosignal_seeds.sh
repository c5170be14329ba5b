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
# two_signal_header VERSION RESERVED LABEL2 DIGITAL_MIN DIGITAL_MAX SAMPLES2: Fp1 of four samples
# a record and a second signal, two records of a second.
two_signal_header() {
  printf '%-8s%-80s%-80s%-8s%-8s%-8s%-44s%-8s%-8s%-4s' "$1" "X X X X" "Startdate X X X X" \
    "01.02.03" "04.05.06" 768 "$2" 2 1 2
  printf '%-16s%-16s%-80s%-80s%-8s%-8s%-8s%-8s%-8s%-8s' Fp1 "$3" "" "" uV "" -100 -1 100 1
  printf '%-8s%-8s%-8s%-8s%-80s%-80s%-8s%-8s%-32s%-32s' "$4" "$4" "$5" "$5" "" "" 4 "$6" "" ""
}
# EDF+C with its annotation signal: the time-keeping list of each record and an event.
{
  printf '\000'
  two_signal_header 0 "EDF+C" "EDF Annotations" -32768 32767 12
  printf '\001\000\377\377\000\200\377\177'
  printf '+0\024\024\000+0.5\0250.25\024Blink\024\000\000\000'
  printf '\012\000\366\377\000\001\000\377'
  printf '+1\024\024\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
} >"$dir/edf_plus_annotations"
# EDF+D whose second record starts after a gap.
{
  printf '\000'
  two_signal_header 0 "EDF+D" "EDF Annotations" -32768 32767 4
  printf '\001\000\377\377\000\200\377\177+0\024\024\000\000\000\000'
  printf '\012\000\366\377\000\001\000\377+5\024\024\000\000\000\000'
} >"$dir/edf_plus_gap"
# BioSemi's BDF with Status: trigger codes under the amplifier's status bits.
{
  printf '\001'
  two_signal_header "$(printf '\377')BIOSEMI" "24BIT" Status -8388608 8388607 4
  printf '\001\000\000\377\377\377\000\000\200\377\377\177'
  printf '\000\000\360\000\000\360\005\000\360\005\000\360'
  printf '\012\000\000\366\377\377\000\001\000\000\000\001'
  printf '\000\000\361\014\000\360\014\000\360\000\000\360'
} >"$dir/bdf_status"
# A BrainVision header for the fixed data file beside it: two channels of 16-bit integers.
{
  printf '\003'
  printf 'Brain Vision Data Exchange Header File Version 1.0\r\n\r\n'
  printf '[Common Infos]\r\nDataFile=rec.eeg\r\nMarkerFile=rec.vmrk\r\n'
  printf 'DataFormat=BINARY\r\nDataOrientation=MULTIPLEXED\r\nNumberOfChannels=2\r\n'
  printf 'SamplingInterval=4000\r\n\r\n[Binary Infos]\r\nBinaryFormat=INT_16\r\n\r\n'
  printf '[Channel Infos]\r\nCh1=Fp1,,0.1,uV\r\nCh2=Cz,,0.5,uV\r\n'
} >"$dir/brainvision"
