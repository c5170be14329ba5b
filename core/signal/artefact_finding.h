// Finding the components of artefacts as MNE-Python's ICA finds them by default: eye and heart
// by the correlation of each band-passed component with band-passed reference channels, marking
// the correlations that stand out by an iterated z-score; muscle by the slope of each
// component's spectrum over 7-45 Hz.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

namespace ica {

// What a rule marks a component as.
enum class Artefact { eye, heart, muscle };

// "eog", "ecg" or "muscle", as the CSV column and the command line name them.
const char* artefact_name(Artefact artefact);

struct ArtefactRule {
  Artefact artefact = Artefact::eye;
  std::vector<int> reference_rows;  // of the mixtures, counted from 0; none for muscle
};

// The band each reference and every component are passed through before they are correlated.
struct ReferenceBand {
  double low;   // hertz
  double high;  // hertz
};
ReferenceBand reference_band(Artefact artefact);

struct ArtefactSearch {
  std::vector<ArtefactRule> rules;
  double threshold = 3.0;  // of the absolute z-score of a correlation
};

struct ArtefactFinding {
  // Per component, in order: what it was marked as, "eog ecg" for two rules; empty for none.
  std::vector<std::string> marks;
  // Per rule and reference, per component: the correlation the z-score was taken of; for
  // muscle, per component, the slope. nullopt where undefined.
  std::vector<std::vector<std::optional<double>>> scores;
  std::string warning;  // when a rule could mark nothing at all
  std::string fault;    // a rule that cannot run at this rate or length
};

// `components` (a row each) of `mixtures` (a channel a row) sampled at `rate` hertz.
ArtefactFinding find_artefacts(const itpp::mat& mixtures, const itpp::mat& components, double rate,
                               const ArtefactSearch& search);

// The indices of `scores` whose absolute z-score exceeds `threshold`, taken twice: the second
// time of the scores the first left (MNE-Python's two rounds). Undefined scores are none.
std::vector<int> outlying_scores(const std::vector<std::optional<double>>& scores,
                                 double threshold);

// The slope of log10 power over log10 frequency, fitted by least squares to the bins from `low`
// to `high` hertz of the Welch spectrum (segments of 2048 samples or the whole signal,
// periodic Hamming window, no overlap, each segment less its mean); nullopt when a bin has no
// power.
std::optional<double> spectrum_slope(const itpp::vec& signal, double rate, double low, double high);

}  // namespace ica
