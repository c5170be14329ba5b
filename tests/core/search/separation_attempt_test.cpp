#include "search/separation_attempt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "support/mixtures.h"

namespace ica {

namespace {

// The search hands the library at most the row count, which must not change what it finds.
TEST(FastICA, ACountAboveTheRowCountSeparatesLikeTheRowCount) {
  const itpp::mat x = "1 2 3 4 0 2; 2 1 0 5 1 1; 0 3 1 1 4 2";
  for (int approach : {FICA_APPROACH_SYMM, FICA_APPROACH_DEFL}) {
    SCOPED_TRACE(approach);
    itpp::mat components[2];
    const int counts[2] = {3, 6};
    for (int i = 0; i < 2; ++i) {
      itpp::RNG_reset(kLibraryDefaultSeed);
      itpp::Fast_ICA solver(x);
      solver.set_non_linearity(FICA_NONLIN_TANH);
      solver.set_approach(approach);
      solver.set_nrof_independent_components(counts[i]);
      solver.separate();
      components[i] = solver.get_independent_components();
    }
    ASSERT_EQ(components[0].rows(), 3);
    EXPECT_EQ(components[0], components[1]);
  }
}

double largest_difference(const itpp::mat& a, const itpp::mat& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
  double largest = 0.0;
  for (int i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a(i) - b(i)));
  return largest;
}

// The library is handed an input in volts or tesla at order one: it finds the components it
// finds at scale one, the mixing matrix comes back in the input's units and the separating
// matrix the other way, so that A times S and W times the input hold in those units.
TEST(SeparateAndCheck, ResultsAreInTheInputsUnits) {
  const itpp::mat x = matrix_of(mixture(5, 4, 400));
  InputSettings settings;
  settings.search.max_component_count = 5;
  settings.search.nonlinearity = FICA_NONLIN_TANH;
  settings.output.unmixing = true;
  const double threshold = 0.08;
  // 2^-20 keeps every digit, so the library is handed exactly what it is handed at scale one;
  // the others are handed the same digits but for the input's own rounding.
  for (double factor : {std::ldexp(1.0, -20), 1e-13, 1e-5, 1.0, 1e4, 3e6}) {
    SCOPED_TRACE(factor);
    settings.search.options.threshold = threshold;
    itpp::RNG_reset(kLibraryDefaultSeed);
    const AttemptOutcome reference = separate_and_check(x, 4, settings);
    ASSERT_TRUE(reference.ends_search);
    settings.search.options.threshold = threshold * factor;
    const itpp::mat scaled = x * factor;
    itpp::RNG_reset(kLibraryDefaultSeed);
    const AttemptOutcome outcome = separate_and_check(scaled, 4, settings);
    ASSERT_TRUE(outcome.found_component);
    ASSERT_TRUE(outcome.ends_search);
    EXPECT_EQ(outcome.error.error_count, 0);
    ASSERT_EQ(outcome.components.rows(), 4);
    EXPECT_LE(largest_difference(outcome.components, reference.components), 1e-9);
    EXPECT_LE(largest_difference(outcome.mixing / factor, reference.mixing), 1e-9);
    EXPECT_LE(largest_difference(outcome.separating * factor, reference.separating), 1e-9);
    EXPECT_LE(largest_difference(outcome.mixing * outcome.components, scaled), threshold * factor);
    if (factor == std::ldexp(1.0, -20)) {
      EXPECT_EQ(outcome.components, reference.components);
      EXPECT_EQ(outcome.mixing, reference.mixing * factor);
      EXPECT_EQ(outcome.separating, reference.separating / factor);
    }
  }
}

}  // namespace

}  // namespace ica
