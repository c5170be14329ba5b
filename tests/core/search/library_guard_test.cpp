#include "search/library_guard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/mixtures.h"

namespace ica {

namespace {

// The full-rank mixture of the tests, its values scaled to about `scale` in magnitude.
itpp::mat mixture(double scale) {
  return matrix_of(full_rank_mixture(60)) * (scale / 3.0);
}

struct Separation {
  bool separated;
  itpp::mat mixing;
};

Separation separate(const itpp::mat& x, int component_count) {
  itpp::Fast_ICA solver(x);
  solver.set_nrof_independent_components(component_count);
  const bool separated = separate_within_library_limits(solver);
  return {separated, separated ? solver.get_mixing_matrix() : itpp::mat()};
}

// A matrix BLAS refuses part way through the separation ends that separation only: the process
// goes on, and the next separation works as before.
TEST(SeparateWithinLibraryLimits, ARefusedMatrixEndsOnlyItsSeparation) {
  const Separation first = separate(mixture(1.0), 3);
  ASSERT_TRUE(first.separated);
  EXPECT_EQ(first.mixing.rows(), 3);
  EXPECT_EQ(first.mixing.cols(), 3);

  // Past about 1e8 the library's principal component step keeps no direction for one component,
  // and the product that follows hands BLAS an empty matrix.
  EXPECT_FALSE(separate(mixture(1e9), 1).separated);
  EXPECT_FALSE(separate(mixture(1e37), 1).separated);

  const Separation after = separate(mixture(1.0), 3);
  ASSERT_TRUE(after.separated);
  EXPECT_EQ(after.mixing.rows(), 3);
  EXPECT_EQ(after.mixing.cols(), 3);
}

}  // namespace

}  // namespace ica
