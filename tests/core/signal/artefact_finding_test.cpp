// The artefact rules on generated recordings whose components are known: a blink, a heartbeat
// and muscle bursts among rhythms and 1/f activity, mixed into channels with a frontal and an
// ECG channel; and the iterated z-score and the spectrum's slope on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <itpp/base/matfunc.h>

#include "signal/artefact_finding.h"
#include "signal/correlation.h"
#include "support/artefact_recording.h"

namespace ica {

namespace {

constexpr double kRate = kArtefactRecordingRate;

ArtefactSearch eye_heart_and_muscle() {
  ArtefactSearch search;
  search.rules = {{Artefact::eye, {0}}, {Artefact::heart, {19}}, {Artefact::muscle, {}}};
  return search;
}

TEST(ArtefactFinding, TheBlinkTheHeartbeatAndTheMuscleBurstsAreMarked) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const ArtefactRecording recording = artefact_recording(seed, false);
    const ArtefactFinding finding =
        find_artefacts(recording.mixtures, recording.components, kRate, eye_heart_and_muscle());
    ASSERT_EQ(finding.fault, "");
    EXPECT_EQ(finding.warning, "");
    ASSERT_EQ(finding.marks.size(), 20u);
    EXPECT_EQ(finding.marks[0], "eog");
    EXPECT_EQ(finding.marks[1], "ecg");
    EXPECT_EQ(finding.marks[2], "muscle");
    for (int k = 3; k < 20; ++k) EXPECT_EQ(finding.marks[k], "") << k;
    // A score per reference and one for the muscle rule, a value per component.
    ASSERT_EQ(finding.scores.size(), 3u);
    for (const auto& scores : finding.scores) EXPECT_EQ(scores.size(), 20u);
    EXPECT_GT(*finding.scores[0][0], 0.9);
  }
}

// The subject whose blink the raw frontal channel hides under a slow sway and hum.
TEST(ArtefactFinding, AWeakBlinkIsFoundAfterBandPassing) {
  const ArtefactRecording recording = artefact_recording(4, true);
  const std::optional<double> raw =
      correlation(recording.components.get_row(0), recording.mixtures.get_row(0));
  ASSERT_TRUE(raw);
  EXPECT_LT(std::fabs(*raw), 0.7);
  ArtefactSearch search;
  search.rules = {{Artefact::eye, {0}}};
  const ArtefactFinding finding =
      find_artefacts(recording.mixtures, recording.components, kRate, search);
  ASSERT_EQ(finding.fault, "");
  ASSERT_EQ(finding.marks.size(), 20u);
  EXPECT_EQ(finding.marks[0], "eog");
  for (int k = 1; k < 20; ++k) EXPECT_EQ(finding.marks[k], "") << k;
  EXPECT_GT(std::fabs(*finding.scores[0][0]), 0.7);
}

// A component found through two references is marked once; one two rules mark is named by
// both: the ECG channel given as an eye reference too marks the heartbeat for both.
TEST(ArtefactFinding, MarksOfSeveralReferencesAndRules) {
  const ArtefactRecording recording = artefact_recording(5, false);
  ArtefactSearch search;
  search.rules = {{Artefact::eye, {0, 19, 0}}, {Artefact::heart, {19}}};
  const ArtefactFinding finding =
      find_artefacts(recording.mixtures, recording.components, kRate, search);
  ASSERT_EQ(finding.fault, "");
  EXPECT_EQ(finding.scores.size(), 4u);
  ASSERT_EQ(finding.marks.size(), 20u);
  EXPECT_EQ(finding.marks[0], "eog");
  EXPECT_EQ(finding.marks[1], "eog ecg");
  for (int k = 2; k < 20; ++k) EXPECT_EQ(finding.marks[k], "") << k;
}

TEST(ArtefactFinding, FewComponentsAndLowRatesAreSaid) {
  const ArtefactRecording recording = artefact_recording(6, false);
  const itpp::mat few = recording.components.get_rows(0, 5);
  ArtefactSearch search;
  search.rules = {{Artefact::eye, {0}}};
  const ArtefactFinding finding = find_artefacts(recording.mixtures, few, kRate, search);
  EXPECT_EQ(finding.fault, "");
  EXPECT_EQ(finding.warning,
            "no z-score of 6 correlations can exceed 2.24, and the threshold is 3: --find=eog "
            "and --find=ecg mark nothing (fit more components, or lower --threshold)");
  search.threshold = 2;
  EXPECT_EQ(find_artefacts(recording.mixtures, few, kRate, search).warning, "");

  const ArtefactFinding muscle =
      find_artefacts(recording.mixtures, recording.components, 80, {{{Artefact::muscle, {}}}, 3});
  EXPECT_EQ(muscle.fault,
            "--find=muscle fits the spectrum up to 45 Hz, which needs a sample rate above 90 Hz "
            "(this one is 80 Hz)");
  const ArtefactFinding eye =
      find_artefacts(recording.mixtures, recording.components, 20, {{{Artefact::eye, {0}}}, 3});
  EXPECT_EQ(eye.fault,
            "--find=eog passes the references through 1-10 Hz: a low-pass at 10 Hz is not below "
            "the Nyquist frequency, 10 Hz");
}

// The values were checked against MNE-Python's own iterated z-score.
TEST(OutlyingScores, TwoRoundsOfZScores) {
  const auto alternating = [](int pairs, double value, std::vector<double> tail) {
    std::vector<std::optional<double>> scores;
    for (int i = 0; i < pairs; ++i) {
      scores.push_back(value);
      scores.push_back(-value);
    }
    for (double t : tail) scores.push_back(t);
    return scores;
  };
  const struct {
    const char* name;
    std::vector<std::optional<double>> scores;
    double threshold;
    std::vector<int> outlying;
  } cases[] = {
      {"one stands out at once, the other once it is left out",
       alternating(9, 0.05, {0.5, 3.0}),
       3,
       {18, 19}},
      {"a third that would stand out in a third round is not taken",
       alternating(8, 0.01, {0.1, 0.5, 3.0}),
       3,
       {17, 18}},
      {"a negative correlation stands out by its size",
       {-0.9,  0.05, -0.05, 0.05, -0.05, 0.05, -0.05, 0.05, -0.05, 0.05,
        -0.05, 0.05, -0.05, 0.05, -0.05, 0.05, -0.05, 0.05, -0.05, 0.04},
       3,
       {0}},
      {"a higher threshold", alternating(9, 0.05, {0.5, 3.0}), 5, {}},
      {"all alike", std::vector<std::optional<double>>(10, 0.2), 3, {}},
      {"undefined scores are none",
       [&alternating] {
         auto scores = alternating(9, 0.05, {0.5, 3.0});
         scores.insert(scores.begin(), std::nullopt);
         return scores;
       }(),
       3,
       {19, 20}},
      {"one score", {0.9}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outlying_scores(c.scores, c.threshold), c.outlying);
  }
}

// White noise is flat, its difference rises by 2 in log power over log frequency at low
// frequencies, AR(1) noise falls by nearly 2 above its corner; a constant has no slope.
TEST(SpectrumSlope, SlopesOfKnownSpectra) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0, 1);
  const int count = 8192;
  itpp::vec white(count), rising(count), falling(count), constant(count);
  double previous = 0, state = 0;
  for (int n = 0; n < count; ++n) {
    white[n] = gauss(random);
    rising[n] = white[n] - previous;
    previous = white[n];
    falling[n] = state = 0.95 * state + white[n];
    constant[n] = 4;
  }
  EXPECT_NEAR(*spectrum_slope(white, kRate, 7, 45), 0, 0.15);
  // |1 - e^{-i w}|^2 = 4 sin^2(w / 2), whose log slope over 7-45 Hz at 256 Hz is near 1.9.
  EXPECT_NEAR(*spectrum_slope(rising, kRate, 7, 45), 1.9, 0.15);
  EXPECT_LT(*spectrum_slope(falling, kRate, 7, 45), -1.3);
  EXPECT_FALSE(spectrum_slope(constant, kRate, 7, 45));
  EXPECT_FALSE(spectrum_slope(itpp::vec(1), kRate, 7, 45));
}

}  // namespace

}  // namespace ica
