/*
 * Builds the source signals row by row, mixes them through a random matrix whose first two columns
 * are shaped by hand, then adds sensor noise. One seeded generator feeds every random draw in
 * sequence, so moving, adding or dropping a draw changes all the later ones for the same seed.
 */
#include "support/artefact_recording.h"

#include <cmath>
#include <random>

namespace ica {

ArtefactRecording artefact_recording(unsigned seed, bool weak_blink) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, 1);
  const int count = static_cast<int>(30 * kArtefactRecordingRate);
  const int sources = 20;
  ArtefactRecording recording;
  itpp::mat& s = recording.components;
  // The blink row is summed with +=, so it has to start from zero.
  s.set_size(sources, count);
  s.zeros();
  for (double t = 1.3; t < 29; t += 3 + 2 * std::uniform_real_distribution<double>(0, 1)(random)) {
    for (int n = 0; n < count; ++n)
      s(0, n) += std::exp(-std::pow((n / kArtefactRecordingRate - t) / 0.1, 2) / 2);
  }
  for (int n = 0; n < count; ++n) {
    const double t = n / kArtefactRecordingRate;
    // Position within the beat, from 0 to 1: a beat lasts 60 / 72 = 0.833 s, so t = 1 s gives
    // phase 0.2, the top of the sharp peak.
    const double phase = std::fmod(t, 60.0 / 72) / (60.0 / 72);
    s(1, n) = std::exp(-std::pow((phase - 0.2) / 0.012, 2)) -
              0.2 * std::exp(-std::pow((phase - 0.5) / 0.06, 2));
    s(3, n) = (0.6 + 0.4 * std::sin(2 * M_PI * 0.3 * t)) * std::sin(2 * M_PI * 10 * t);
  }
  double previous = 0;
  for (int n = 0; n < count; ++n) {
    const double white = gauss(random);
    const bool burst = std::fmod(n / kArtefactRecordingRate, 4) < 1;
    s(2, n) = burst ? white - previous : 0.05 * (white - previous);
    previous = white;
  }
  for (int k = 4; k < sources; ++k) {
    // The factor 0.3122 is sqrt(1 - 0.95 * 0.95), which cancels the variance gain of the
    // recursion.
    double state = 0;
    // Of unit variance.
    for (int n = 0; n < count; ++n) s(k, n) = 0.3122 * (state = 0.95 * state + gauss(random));
  }
  itpp::mat a(sources, sources);
  for (int c = 0; c < sources; ++c) {
    for (int k = 0; k < sources; ++k) a(c, k) = 0.3 * gauss(random);
    a(c, c) += 1;
  }
  // The blink is strongest at the front, the heart at the ECG electrode.
  for (int c = 0; c < sources; ++c) {
    // Replaces the random weights of column 0: 40, 13.3, 8 and so on down the channels, or half of
    // that for a weak blink.
    a(c, 0) = (weak_blink ? 20 : 40) / (1.0 + 2 * c);
    a(c, 1) = c == sources - 1 ? 40 : 0.3 * a(c, 1);
  }
  itpp::mat& x = recording.mixtures;
  x = a * s;
  for (int n = 0; n < count; ++n) {
    for (int c = 0; c < sources; ++c) x(c, n) += 0.05 * gauss(random);
    if (weak_blink) {
      const double t = n / kArtefactRecordingRate;
      x(0, n) += 8 * std::sin(2 * M_PI * 0.15 * t) + 4 * std::sin(2 * M_PI * 50 * t);
    }
  }
  return recording;
}

}  // namespace ica
