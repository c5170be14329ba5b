// Zero-phase FIR filters of recordings: high-pass, low-pass, band-pass and notch, designed as
// MNE-Python designs them by default (windowed sinc with a Hamming window, its transition bands
// and length from the cut-off frequencies) and applied without delay, the edges padded by
// reflection.
#pragma once

#include <string>
#include <vector>

#include <itpp/base/mat.h>
#include <itpp/base/vec.h>

namespace ica {

// The band edges of a high-, low- or band-pass: a pass band from `highpass` to `lowpass` hertz,
// either 0 for none. A transition of 0 takes the usual width: min(max(f / 4, 2 Hz), f) below
// the pass band, min(max(f / 4, 2 Hz), Nyquist - f) above it.
struct PassBand {
  double highpass = 0;
  double lowpass = 0;
  double highpass_transition = 0;
  double lowpass_transition = 0;
};

struct FirFilter {
  itpp::vec taps;  // odd length, symmetric about the middle one
  double sample_rate = 0;
  std::string kind;         // "band-pass 1-40 Hz", "notch 50, 100 Hz"
  std::string description;  // the kind, band edges, transition bands and length, for the console
  std::string fault;        // why no such filter exists at this rate; empty when designed
};

// The pass band at `sample_rate` hertz. At least one of its edges is given.
FirFilter design_pass_band(const PassBand& band, double sample_rate);

// One filter that stops every frequency of `frequencies` (hertz, ascending): a stop band of
// f / 200 around each, with transition bands of 0.5 Hz on either side.
FirFilter design_notch(const std::vector<double>& frequencies, double sample_rate);

// `signal` through `filter` without delay: the signal is extended at each end by its reflection
// about the end sample (as long as the filter, or the signal, whichever is shorter) and the
// output is the middle of the convolution.
itpp::vec zero_phase_filtered(const itpp::vec& signal, const FirFilter& filter);

// A line for standard error when `filter` is longer than the `samples` it is to filter, whose
// ends it then distorts (MNE-Python warns so too); empty when it is not longer.
std::string length_warning(const FirFilter& filter, int samples);

// Every row of `channels` through `filter`.
void filter_channels(itpp::mat& channels, const FirFilter& filter);

}  // namespace ica
