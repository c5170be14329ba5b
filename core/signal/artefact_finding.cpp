#include "signal/artefact_finding.h"

#include <cmath>
#include <cstdio>

#include <itpp/signal/transforms.h>

#include "signal/correlation.h"
#include "signal/fir_filter.h"

namespace ica {

namespace {

// The band of the spectrum the muscle rule fits its slope to, and the slope above which a
// component's spectrum counts as flat or rising, as EMG's is: MNE-Python's logistic of the
// slope is 0.5 there, where the 1/f spectra of brain rhythms fall by 1 to 2.
constexpr double kMuscleLow = 7, kMuscleHigh = 45;
constexpr double kMuscleSlope = -0.5;
// The segment of the Welch spectrum, in samples.
constexpr int kSpectrumSegment = 2048;
// Transition bands of the references' band-pass, as MNE-Python scores with.
constexpr double kReferenceTransition = 0.5;

double mean_of(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

std::string hertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const char* artefact_name(Artefact artefact) {
  switch (artefact) {
    case Artefact::eye:
      return "eog";
    case Artefact::heart:
      return "ecg";
    case Artefact::muscle:
      return "muscle";
  }
  return "";
}

ReferenceBand reference_band(Artefact artefact) {
  return artefact == Artefact::heart ? ReferenceBand{8, 16} : ReferenceBand{1, 10};
}

std::vector<int> outlying_scores(const std::vector<std::optional<double>>& scores,
                                 double threshold) {
  std::vector<bool> outlying(scores.size(), false);
  for (int round = 0; round < 2; ++round) {
    std::vector<double> kept;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      if (scores[i] && !outlying[i]) kept.push_back(*scores[i]);
    }
    if (kept.size() < 2) break;
    const double mean = mean_of(kept);
    double square = 0;
    for (double value : kept) square += (value - mean) * (value - mean);
    const double deviation = std::sqrt(square / static_cast<double>(kept.size()));
    if (!(deviation > 0)) break;
    bool found = false;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      if (scores[i] && !outlying[i] && std::fabs(*scores[i] - mean) / deviation > threshold) {
        outlying[i] = true;
        found = true;
      }
    }
    if (!found) break;
  }
  std::vector<int> indices;
  for (std::size_t i = 0; i < outlying.size(); ++i) {
    if (outlying[i]) indices.push_back(static_cast<int>(i));
  }
  return indices;
}

std::optional<double> spectrum_slope(const itpp::vec& signal, double rate, double low,
                                     double high) {
  const int length = std::min(signal.size(), kSpectrumSegment);
  if (length < 2) return std::nullopt;
  const int segments = signal.size() / length;
  itpp::vec window(length);
  for (int n = 0; n < length; ++n) window[n] = 0.54 - 0.46 * std::cos(2 * M_PI * n / length);
  const int bins = length / 2 + 1;
  std::vector<double> power(bins, 0);
  for (int s = 0; s < segments; ++s) {
    itpp::vec segment = signal.mid(s * length, length);
    double mean = 0;
    for (int n = 0; n < length; ++n) mean += segment[n];
    mean /= length;
    for (int n = 0; n < length; ++n) segment[n] = (segment[n] - mean) * window[n];
    const itpp::cvec spectrum = itpp::fft_real(segment);
    for (int k = 0; k < bins; ++k) power[k] += std::norm(spectrum[k]);
  }
  std::vector<double> x, y;
  for (int k = 0; k < bins; ++k) {
    const double frequency = k * (rate / length);
    if (frequency < low || frequency > high) continue;
    if (!(power[k] > 0) || !std::isfinite(power[k])) return std::nullopt;
    x.push_back(std::log10(frequency));
    y.push_back(std::log10(power[k] / segments));
  }
  if (x.size() < 2) return std::nullopt;
  const double mean_x = mean_of(x), mean_y = mean_of(y);
  double product = 0, square = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    product += (x[i] - mean_x) * (y[i] - mean_y);
    square += (x[i] - mean_x) * (x[i] - mean_x);
  }
  return product / square;
}

ArtefactFinding find_artefacts(const itpp::mat& mixtures, const itpp::mat& components, double rate,
                               const ArtefactSearch& search) {
  ArtefactFinding finding;
  const int count = components.rows();
  // Per component, whether each artefact's rule marked it, in the order of Artefact.
  std::vector<std::vector<bool>> marked(count, std::vector<bool>(3, false));
  const auto mark = [&marked](int k, Artefact artefact) {
    marked[k][static_cast<int>(artefact)] = true;
  };
  for (const ArtefactRule& rule : search.rules) {
    const std::string name = artefact_name(rule.artefact);
    if (rule.artefact == Artefact::muscle) {
      if (!(kMuscleHigh < rate / 2)) {
        finding.fault = "--find=muscle fits the spectrum up to " + hertz(kMuscleHigh) +
                        " Hz, which needs a sample rate above " + hertz(2 * kMuscleHigh) +
                        " Hz (this one is " + hertz(rate) + " Hz)";
        return finding;
      }
      std::vector<std::optional<double>> slopes;
      for (int k = 0; k < count; ++k) {
        slopes.push_back(spectrum_slope(components.get_row(k), rate, kMuscleLow, kMuscleHigh));
        if (slopes.back() && *slopes.back() > kMuscleSlope) mark(k, rule.artefact);
      }
      finding.scores.push_back(std::move(slopes));
      continue;
    }
    const ReferenceBand band = reference_band(rule.artefact);
    const FirFilter filter =
        design_pass_band({band.low, band.high, kReferenceTransition, kReferenceTransition}, rate);
    if (!filter.fault.empty()) {
      finding.fault = "--find=" + name + " passes the references through " + hertz(band.low) + "-" +
                      hertz(band.high) + " Hz: " + filter.fault;
      return finding;
    }
    itpp::mat passed = components;
    filter_channels(passed, filter);
    for (int row : rule.reference_rows) {
      const itpp::vec reference = zero_phase_filtered(mixtures.get_row(row), filter);
      std::vector<std::optional<double>> correlations;
      for (int k = 0; k < count; ++k)
        correlations.push_back(correlation(passed.get_row(k), reference));
      for (int k : outlying_scores(correlations, search.threshold)) mark(k, rule.artefact);
      finding.scores.push_back(std::move(correlations));
    }
  }
  for (int k = 0; k < count; ++k) {
    std::string marks;
    for (Artefact artefact : {Artefact::eye, Artefact::heart, Artefact::muscle}) {
      if (marked[k][static_cast<int>(artefact)]) {
        marks += (marks.empty() ? "" : " ") + std::string(artefact_name(artefact));
      }
    }
    finding.marks.push_back(marks);
  }
  // No z-score of K values exceeds sqrt(K - 1): below that, nothing can stand out.
  const double reach = std::sqrt(std::max(count - 1, 0));
  bool correlating = false;
  for (const ArtefactRule& rule : search.rules) correlating |= rule.artefact != Artefact::muscle;
  if (correlating && !(reach > search.threshold)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "no z-score of %d correlations can exceed %.3g, and the threshold is %g: "
                  "--find=eog and --find=ecg mark nothing (fit more components, or lower "
                  "--threshold)",
                  count, reach, search.threshold);
    finding.warning = text;
  }
  return finding;
}

}  // namespace ica
