#!/bin/sh
# A cocktail party to listen to: two voices and a hum are mixed into three microphones, ica_batch
# separates them again, and the components are written as sound. Works in BUILD/cocktail/, made
# anew each time; needs the programs built in BUILD, espeak-ng, sox and awk.
#
#   sh scripts/cocktail.sh BUILD        (make run-cocktail)
set -eu

fail() {
  echo "cocktail: $*" >&2
  exit 1
}

if [ $# -ne 1 ]; then
  echo "usage: sh scripts/cocktail.sh BUILD_DIRECTORY" >&2
  exit 2
fi
scripts=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" 2>/dev/null && pwd) || fail "no build directory $1: run make build first"
shown=${1%/}/cocktail
for program in ica_batch ica_convert ica_plot; do
  [ -x "$build/$program" ] || fail "$build/$program is missing: run make build first"
done
for tool in espeak-ng sox awk; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is missing: sh scripts/setup.sh espeak-ng sox installs it"
done

work=$build/cocktail
rm -rf "$work"
mkdir -p "$work"
cd "$work"

rate=16000
samples=64000  # four seconds
voice_1="The quick brown fox jumps over the lazy dog, twice."
voice_2="She sells sea shells by the sea shore on sunny days."
# Microphone by source (voice_1, voice_2, hum): each microphone hears its nearest source best.
# Every row sums to 1 and no source peaks above -1 dBFS, so no mixture can clip.
mixing="0.6 0.25 0.15
0.2 0.6 0.2
0.25 0.15 0.6"

# sox -D everywhere: sox dithers 16-bit output by default; without, every run gives the same files.
to_source() {  # IN OUT: 16 kHz mono 16-bit, exactly $samples long, peak at -1 dBFS
  # -V1: the padding, cut short by the trim, would warn that it was not applied in full.
  sox -V1 -D "$1" -b 16 "$2" channels 1 rate "$rate" pad 0 4 trim 0 "${samples}s" gain -n -1 ||
    fail "sox could not turn $1 into $2"
}

echo "cocktail: speaking, humming and mixing in $shown/"
espeak-ng -v en-us -w voice_1.espeak.wav "$voice_1" </dev/null ||
  fail "espeak-ng could not speak with the voice en-us"
to_source voice_1.espeak.wav voice_1.wav
espeak-ng -v en+f3 -s 150 -w voice_2.espeak.wav "$voice_2" </dev/null ||
  fail "espeak-ng could not speak with the voice en+f3"
to_source voice_2.espeak.wav voice_2.wav
rm -f voice_1.espeak.wav voice_2.espeak.wav
# A mains hum, 120 Hz with its first harmonic, at -10 dBFS: louder, it would drown the voices in
# the mixtures.
sox -D -r "$rate" -n -c 1 -b 16 hum.wav synth "${samples}s" sine 120 synth sine mix 240 \
  gain -n -10 || fail "sox could not make the hum"

sox -D -M voice_1.wav voice_2.wav hum.wav sources.wav || fail "sox could not merge the sources"
# One remix output channel per row of the matrix: "1v0.6,2v0.25,3v0.15 ...".
remix=$(echo "$mixing" | awk '{
  channel = ""
  for (i = 1; i <= NF; i++) channel = channel (i > 1 ? "," : "") i "v" $i
  print channel
}')
# shellcheck disable=SC2086 # one argument per microphone
sox -D sources.wav mixtures.wav remix -m $remix 2>sox-mix.log ||
  fail "sox could not mix the sources: $(cat sox-mix.log)"
if grep -qi clip sox-mix.log; then fail "the mixtures clip: $(cat sox-mix.log)"; fi
rm -f sox-mix.log

"$build/ica_convert" mixtures.wav X_1.txt >/dev/null ||
  fail "ica_convert could not read mixtures.wav"
"$build/ica_convert" sources.wav sources.txt >/dev/null ||
  fail "ica_convert could not read sources.wav"

echo "cocktail: separating X_1.txt with ica_batch (three components, tanh)"
# Index 1 only, tanh, and three components straight away: there are three sources, and the
# reconstruction check's threshold is absolute, so quieter microphones could pass it with fewer.
# The wait for Enter at the end ends with the piped input.
printf '1 1 3 3 20\n' | "$build/ica_batch" --jobs 1 >ica_batch.txt 2>&1 ||
  fail "ica_batch failed, see $shown/ica_batch.txt"
if ! { [ -f S_1.txt ] && [ -f A_1.txt ]; }; then
  fail "ica_batch wrote no components, see $shown/ica_batch.txt and $shown/Log_1.txt"
fi

"$build/ica_convert" S_1.txt components.wav --rate="$rate" >/dev/null ||
  fail "ica_convert could not write components.wav"
component_count=$(awk 'NR == 1 { print $1; exit }' S_1.txt)
component_files=""
i=1
while [ "$i" -le "$component_count" ]; do
  # Each component at its own full scale, as its level in S is arbitrary.
  sox -D components.wav "component_$i.wav" remix "$i" gain -n -1 ||
    fail "sox could not write component_$i.wav"
  component_files="$component_files component_$i.wav"
  i=$((i + 1))
done

"$build/ica_plot" S_1.txt X_1.txt --plot=cocktail.svg || fail "ica_plot could not draw cocktail.svg"

if ! awk -v names="voice_1 voice_2 hum" -f "$scripts/separation_check.awk" sources.txt S_1.txt \
  >correlations.txt 2>separation-fault.txt; then
  cat correlations.txt >&2
  fail "the separation did not work: $(sed "s/^separation check: //" separation-fault.txt)"
fi
rm -f separation-fault.txt
first_voice=$(awk '$NF == "voice_1" { print $2 }' correlations.txt)

cat <<EOF

The cocktail party, in $shown/:
  sources     voice_1.wav (en-us: "$voice_1")
              voice_2.wav (en+f3: "$voice_2")
              hum.wav (120 Hz and 240 Hz); all three in sources.wav and sources.txt
  mixtures    mixtures.wav (three microphones) and X_1.txt, mixed by the rows of
$(echo "$mixing" | sed 's/^/                /')
  components  S_1.txt and A_1.txt from ica_batch; components.wav, and a file each:
             $component_files
  picture     cocktail.svg (mixtures above, components below)

Correlation r of each component with each source (correlations.txt):
$(sed 's/^/  /' correlations.txt)

Listen with sox: play $shown/mixtures.wav, then play $shown/component_$first_voice.wav
EOF
