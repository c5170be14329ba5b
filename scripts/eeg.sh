#!/bin/sh
# From EEG recordings to cleaned recordings, for a few subjects: each recording (generated here,
# with eye blinks, mains hum at 50 Hz and a pulse over a background rhythm and a slow drift) is
# written as EDF, converted raw and high-passed at 1 Hz, separated by ica_batch on the
# high-passed copy, reported by ica_components on the raw recording through the unmixing
# matrix, which marks the blink component by its band-passed correlation with Fp1 and Fp2, and
# written back as EDF without it. Works in BUILD/eeg/, made anew each time; needs the programs
# built in BUILD and awk, and draws with gnuplot when there.
#
#   sh scripts/eeg.sh BUILD        (make run-eeg)
set -eu

fail() {
  echo "eeg: $*" >&2
  exit 1
}

if [ $# -ne 1 ]; then
  echo "usage: sh scripts/eeg.sh BUILD_DIRECTORY" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || fail "no build directory $1: run make build first"
shown=${1%/}/eeg
for program in ica_batch ica_convert ica_components ica_clean; do
  [ -x "$build/$program" ] || fail "$build/$program is missing: run make build first"
done
command -v awk >/dev/null 2>&1 || fail "awk is missing"

work=$build/eeg
rm -rf "$work"
mkdir -p "$work"
cd "$work"

subjects=3
rate=256
seconds=20

# A recording as CSV: a time column (which gives the rate) and six channels in microvolts. The
# sources: blinks (a bump of 0.1 s every 3 to 5 s, strongest at the front), 50 Hz hum, a pulse
# at 66 to 78 beats a minute, a waxing 10 Hz rhythm (strongest at the back), a slow drift of
# each electrode and its noise. Each subject has its own timing and its own weights.
generate() {  # SUBJECT
  awk -v subject="$1" -v rate="$rate" -v seconds="$seconds" 'BEGIN {
    srand(subject)
    pi = atan2(0, -1)
    split("1.0 0.92 0.35 0.3 0.06 0.05", blink_weight, " ")
    split("0.8 1.0 0.9 1.1 1.0 0.7", hum_weight, " ")
    split("0.4 -0.3 0.9 -0.6 0.5 -0.2", pulse_weight, " ")
    split("0.05 0.05 0.4 0.45 1.0 0.95", rhythm_weight, " ")
    for (c = 1; c <= 6; c++) {
      blink_weight[c] *= 0.9 + 0.2 * rand()
      pulse_weight[c] *= 0.8 + 0.4 * rand()
    }
    count = rate * seconds
    blinks = 0
    for (t = 1 + 2 * rand(); t < seconds - 0.5; t += 3 + 2 * rand()) blink_at[++blinks] = t
    beat = 60 / (66 + 12 * rand())
    print "time,Fp1,Fp2,C3,C4,O1,O2"
    for (n = 0; n < count; n++) {
      t = n / rate
      blink = 0
      for (b = 1; b <= blinks; b++) {
        d = (t - blink_at[b]) / 0.1
        if (d > -5 && d < 5) blink += 150 * exp(-d * d / 2)
      }
      hum = 8 * sin(2 * pi * 50 * t + subject)
      phase = (t % beat) / beat
      pulse = 25 * exp(-((phase - 0.2) / 0.015) ^ 2) - 5 * exp(-((phase - 0.5) / 0.06) ^ 2)
      rhythm = 20 * (0.6 + 0.4 * sin(2 * pi * 0.3 * t)) * sin(2 * pi * 10 * t)
      line = sprintf("%.6f", t)
      for (c = 1; c <= 6; c++) {
        noise = 3 * (rand() + rand() + rand() - 1.5)
        drift = 10 * sin(2 * pi * (0.05 + 0.01 * c) * t + c)
        value = blink_weight[c] * blink + hum_weight[c] * hum + pulse_weight[c] * pulse \
          + rhythm_weight[c] * rhythm + drift + noise
        line = line sprintf(",%.3f", value)
      }
      print line
    }
  }'
}

echo "eeg: recording $subjects subjects in $shown/ (rec_<i>.edf, $seconds s at $rate Hz)"
i=1
while [ "$i" -le "$subjects" ]; do
  generate "$i" >"recording_$i.csv"
  "$build/ica_convert" --unit=uV "recording_$i.csv" "rec_$i.edf" >/dev/null ||
    fail "ica_convert could not write rec_$i.edf"
  rm -f "recording_$i.csv"
  i=$((i + 1))
done

# The recipe itself, as the README shows it: convert the raw recording and a copy high-passed at
# 1 Hz, separate the copy, find the blink on the raw recording through W, clean the raw one.
for recording in rec_*.edf; do
  i=${recording#rec_}
  i=${i%.edf}
  "$build/ica_convert" --labels="labels_$i.txt" "$recording" "raw_$i.txt" >/dev/null ||
    fail "ica_convert could not read $recording"
  "$build/ica_convert" --highpass=1 "$recording" "X_$i.txt" ||
    fail "ica_convert could not filter $recording"
done

# Each channel is measured by its own spread: the electrodes' noise reaches up to a third of the
# standard deviation of the quietest channel, so an element counts as missed beyond half of it.
echo "eeg: separating X_1.txt to X_$subjects.txt with ica_batch"
"$build/ica_batch" --start-index=1 --end-index="$subjects" --min-components=1 \
  --max-components=6 --nonlinearity=tanh --relative-threshold=0.5 --decimals=9 --seed=1 --unmixing \
  --quiet \
  >ica_batch.txt 2>&1 || fail "ica_batch failed, see $shown/ica_batch.txt"

i=1
while [ "$i" -le "$subjects" ]; do
  [ -f "W_$i.txt" ] || fail "ica_batch wrote no unmixing matrix for X_$i.txt, see $shown/Log_$i.txt"
  # Four components cannot reach a z-score of 3 (at most the root of 3): 1.5 marks one that
  # stands out as a blink does.
  "$build/ica_components" --csv --rate="$rate" --labels="labels_$i.txt" --reference=Fp1 \
    --find=eog:Fp1,Fp2 --threshold=1.5 --unmixing="W_$i.txt" "raw_$i.txt" "A_$i.txt" \
    >"components_$i.csv" 2>"components_$i.txt" ||
    fail "ica_components could not report on raw_$i.txt, see $shown/components_$i.txt"
  "$build/ica_clean" --exclude-from="components_$i.csv" --unmixing="W_$i.txt" \
    --like="rec_$i.edf" "raw_$i.txt" "A_$i.txt" "clean_$i.edf" >"clean_$i.txt" ||
    fail "ica_clean could not write clean_$i.edf"
  blink=$(sed -n 's/.* less components\{0,1\} \([0-9,]*\) (marked.*/\1/p' "clean_$i.txt")
  if [ -z "$blink" ]; then
    echo "eeg: subject $i: no component is marked as a blink; clean_$i.edf is rec_$i.edf"
  else
    "$build/ica_convert" "clean_$i.edf" "cleaned_$i.txt" >/dev/null ||
      fail "ica_convert could not read clean_$i.edf back"
    # Fp1's largest excursion from its mean, before and after.
    swing() {
      awk 'NR == 2 {
        for (n = 1; n <= NF; n++) sum += $n
        mean = sum / NF
        for (n = 1; n <= NF; n++) { d = $n - mean; if (d < 0) d = -d; if (d > top) top = d }
        printf "%.0f", top
        exit
      }' "$1"
    }
    before=$(swing "raw_$i.txt")
    after=$(swing "cleaned_$i.txt")
    echo "eeg: subject $i: component $blink is marked eog; Fp1 swings $before uV in rec_$i.edf," \
      "$after uV in clean_$i.edf"
    [ "$after" -lt $((before * 2 / 3)) ] || fail "subject $i: the blink is still in clean_$i.edf"
  fi
  i=$((i + 1))
done

if command -v gnuplot >/dev/null 2>&1; then
  "$build/ica_components" --plot=components_1.svg --rate="$rate" --labels=labels_1.txt \
    --reference=Fp1 --unmixing=W_1.txt raw_1.txt A_1.txt >/dev/null ||
    fail "ica_components could not draw components_1.svg"
  picture="the components of subject 1 with their figures: components_1.svg"
else
  picture="no picture: gnuplot is not installed (sh scripts/setup.sh gnuplot-nox)"
fi

cat <<END

The recordings, in $shown/:
  rec_<i>.edf         as recorded: Fp1 Fp2 C3 C4 O1 O2 in uV, $rate Hz
  raw_<i>.txt         converted; labels_<i>.txt the channel names
  X_<i>.txt           high-passed at 1 Hz, for the separation
  A_<i>.txt W_<i>.txt separated by ica_batch (ica_batch.txt, Log_<i>.txt)
  components_<i>.csv  ica_components on raw_<i>.txt through W: variance share,
                      kurtosis, peak frequency, correlation with Fp1, marked
  clean_<i>.edf       raw_<i>.txt less the marked component, with the header of
                      rec_<i>.edf
  $picture
END
