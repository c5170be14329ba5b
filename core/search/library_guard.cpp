#include "search/library_guard.h"

#include <cmath>
#include <cstddef>

namespace ica {

namespace {

struct LibraryRefusal {};

// The deflation approach gives up on a component after this many starts from a random guess,
// each of them run to the iteration cap (fpica's failureLimit of 5 retries).
constexpr int kDeflationStarts = 6;

// W times A of an orthonormal iterate departs from the identity by the rounding of the
// whitening times the square root of the largest over the smallest variance kept: about 1e-10
// when they span the twelve orders of magnitude the library's variance floor allows. An iterate
// the cap cut between its update and its normalisation departs by a large fraction of 1.
constexpr double kOrthonormalTolerance = 1e-6;

bool is_identity(const itpp::mat& product) {
  for (int r = 0; r < product.rows(); ++r) {
    for (int c = 0; c < product.cols(); ++c) {
      const double expected = r == c ? 1.0 : 0.0;
      // Written so that a NaN is not taken for a match.
      if (!(std::fabs(product(r, c) - expected) <= kOrthonormalTolerance)) return false;
    }
  }
  return true;
}

// The components before the first the deflation approach left at zero.
int found_components(const itpp::mat& mixing) {
  int found = 0;
  while (found < mixing.cols()) {
    bool zero = true;
    for (int r = 0; r < mixing.rows() && zero; ++r) zero = mixing(r, found) == 0.0;
    if (zero) break;
    ++found;
  }
  return found;
}

}  // namespace

// Defined here, next to its only catcher, so that linking the separation always brings it in and
// it takes the place of the BLAS library's own. The frames between the throw and the catch are
// the library's C++ and the BLAS or LAPACK routine that refused, which must carry unwind tables
// and check on the calling thread: without them the throw ends in std::terminate. Tried with
// Debian's OpenBLAS 0.3.21 OpenMP build (the refusal comes from its LAPACK's dgesvd_) and with
// the reference BLAS and LAPACK 3.11.0 (LD_LIBRARY_PATH at their blas/ and lapack/ folders; the
// refusal comes from dgemm_): it reaches the catch with both (library_guard_test).
extern "C" void xerbla_(const char* /*routine*/, const int* /*argument*/,
                        std::size_t /*routine_length*/) {
  throw LibraryRefusal{};
}

Separation separate_within_library_limits(itpp::Fast_ICA& solver, int approach, int iteration_cap) {
  Separation separation;
  bool converged = false;
  try {
    converged = solver.separate();
  } catch (const LibraryRefusal&) {
    separation.refused = true;
    return separation;
  }
  if (converged) return separation;
  // False too when no principal direction passed the library's variance floor: it then stops
  // before any iteration and never sets a mixing matrix.
  const itpp::mat mixing = solver.get_mixing_matrix();
  if (mixing.cols() == 0) return separation;
  if (approach == FICA_APPROACH_DEFL) {
    separation.not_converged = NonConvergence{iteration_cap, found_components(mixing) + 1,
                                              mixing.cols(), kDeflationStarts};
    return separation;
  }
  // The symmetric approach checks its cap at the top of each round, before it normalises the
  // iterate B; W times A is B'B. Once the iteration has converged, the library runs one more
  // round, of fine tuning (on by default), which leaves B as it is in this release: when the cap
  // falls on that round, B is the converged one and orthonormal, and the results are those of a
  // converged separation. At a cap of 1 the orthonormal B is the random start.
  if (iteration_cap >= 2 && is_identity(solver.get_separating_matrix() * mixing)) {
    return separation;
  }
  separation.not_converged = NonConvergence{iteration_cap, 0, 0, 0};
  return separation;
}

}  // namespace ica
