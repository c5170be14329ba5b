#include "search/library_guard.h"

#include <gtest/gtest.h>

#include <cmath>

#include <itpp/base/matfunc.h>
#include <itpp/base/math/min_max.h>
#include <itpp/base/random.h>

#include "files/settings.h"
#include "support/mixtures.h"

namespace ica {

namespace {

// The full-rank mixture of the tests, its values scaled to about `scale` in magnitude.
itpp::mat mixture(double scale) {
  return matrix_of(full_rank_mixture(60)) * (scale / 3.0);
}

struct SeparationResult {
  Separation separation;
  bool library_converged = false;  // what separate() itself returned, from the same start
  itpp::mat mixing;
};

// Separates `x` from the library's default generator state, once through the guard and once
// directly, so that the guard's reading can be held against the library's own answer.
SeparationResult separate(const itpp::mat& x, int component_count,
                          int approach = FICA_APPROACH_SYMM,
                          int iteration_cap = kLibraryMaxIterations) {
  const auto solver_for = [&] {
    itpp::Fast_ICA solver(x);
    solver.set_non_linearity(FICA_NONLIN_TANH);
    solver.set_approach(approach);
    solver.set_nrof_independent_components(component_count);
    solver.set_max_num_iterations(iteration_cap);
    return solver;
  };
  SeparationResult result;
  itpp::RNG_reset(kLibraryDefaultSeed);
  itpp::Fast_ICA solver = solver_for();
  result.separation = separate_within_library_limits(solver, approach, iteration_cap);
  if (!result.separation.refused) result.mixing = solver.get_mixing_matrix();
  itpp::RNG_reset(kLibraryDefaultSeed);
  itpp::Fast_ICA again = solver_for();
  result.library_converged = !result.separation.refused && again.separate();
  return result;
}

// A matrix BLAS refuses part way through the separation ends that separation only: the process
// goes on, and the next separation works as before.
TEST(SeparateWithinLibraryLimits, ARefusedMatrixEndsOnlyItsSeparation) {
  const SeparationResult first = separate(mixture(1.0), 3);
  ASSERT_FALSE(first.separation.refused);
  EXPECT_EQ(first.mixing.rows(), 3);
  EXPECT_EQ(first.mixing.cols(), 3);

  // Past about 1e8 the library's principal component step keeps no direction for one component,
  // and the product that follows hands BLAS an empty matrix.
  EXPECT_TRUE(separate(mixture(1e9), 1).separation.refused);
  EXPECT_TRUE(separate(mixture(1e37), 1).separation.refused);

  const SeparationResult after = separate(mixture(1.0), 3);
  ASSERT_FALSE(after.separation.refused);
  EXPECT_EQ(after.mixing.rows(), 3);
  EXPECT_EQ(after.mixing.cols(), 3);
}

// The library answers false when it stops at its iteration cap, and when it finds nothing to
// separate; only the first is a separation that did not converge. Five Gaussian sources cannot
// be told apart within 20 iterations, one can.
TEST(SeparateWithinLibraryLimits, TellsASeparationCutByTheIterationCap) {
  const itpp::mat five_gaussian = matrix_of(gaussian_sources_mixture(5, 2000));
  const itpp::mat one_gaussian = matrix_of(gaussian_sources_mixture(1, 2000));

  const SeparationResult symmetric = separate(five_gaussian, 8, FICA_APPROACH_SYMM, 20);
  EXPECT_FALSE(symmetric.library_converged);
  EXPECT_EQ(symmetric.separation.not_converged, (NonConvergence{20, 0, 0, 0}));

  // The deflation approach gives up on one component after six starts: those before it were
  // found, it and those after are left at zero.
  const SeparationResult deflation = separate(five_gaussian, 8, FICA_APPROACH_DEFL, 20);
  EXPECT_FALSE(deflation.library_converged);
  ASSERT_TRUE(deflation.separation.not_converged);
  const NonConvergence& failure = *deflation.separation.not_converged;
  EXPECT_EQ(failure.iteration_cap, 20);
  EXPECT_EQ(failure.component_count, 8);
  EXPECT_EQ(failure.starts, 6);
  ASSERT_GE(failure.failed_component, 1);
  ASSERT_LE(failure.failed_component, 8);
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(itpp::max(itpp::abs(deflation.mixing.get_col(c))) > 0,
              c + 1 < failure.failed_component);
  }

  for (int approach : {FICA_APPROACH_SYMM, FICA_APPROACH_DEFL}) {
    SCOPED_TRACE(approach);
    const SeparationResult converged = separate(one_gaussian, 4, approach, 20);
    EXPECT_TRUE(converged.library_converged);
    EXPECT_FALSE(converged.separation.not_converged);
  }

  // Rows without variation: the library stops before any iteration.
  const SeparationResult constant = separate("1 1 1 1; 2 2 2 2; 3 3 3 3", 2);
  EXPECT_FALSE(constant.library_converged);
  EXPECT_FALSE(constant.separation.refused);
  EXPECT_FALSE(constant.separation.not_converged);
  EXPECT_EQ(constant.mixing.cols(), 0);
}

// Whatever the cap, a separation read as converged has the results of one run without a cap
// worth the name, and one read as not converged has others: the cap may fall on the round after
// the iteration converged, where the library says false of a converged result.
TEST(SeparateWithinLibraryLimits, ASeparationIsConvergedWhenItsResultsAreThoseOfALongerOne) {
  const itpp::mat x = matrix_of(gaussian_sources_mixture(1, 2000));
  const itpp::mat converged = separate(x, 4).mixing;
  int converged_though_the_library_said_not = 0;
  int not_converged = 0;
  for (int cap = 1; cap <= 30; ++cap) {
    SCOPED_TRACE(cap);
    const SeparationResult result = separate(x, 4, FICA_APPROACH_SYMM, cap);
    ASSERT_EQ(result.mixing.cols(), 4);
    const double difference = itpp::max(itpp::max(itpp::abs(result.mixing - converged)));
    if (result.separation.not_converged) {
      ++not_converged;
      EXPECT_FALSE(result.library_converged);
      EXPECT_GT(difference, 1e-3);
    } else {
      if (!result.library_converged) ++converged_though_the_library_said_not;
      EXPECT_LT(difference, 1e-9);
    }
  }
  EXPECT_GT(not_converged, 1);
  EXPECT_EQ(converged_though_the_library_said_not, 1);
}

}  // namespace

}  // namespace ica
