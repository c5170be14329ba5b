// The library's separation, run so that it can end only itself, and read for how it ended. BLAS
// and LAPACK report arguments they refuse through xerbla_, whose default prints a line on
// standard output and stops the program with exit status 0; this replaces it, so that a refused
// matrix ends only its own separation.
#pragma once

#include <optional>

#include <itpp/signal/fastica.h>

#include "files/non_convergence.h"

namespace ica {

// How a separation ended. It converged unless `not_converged` says otherwise; when the library
// found no principal direction to separate, neither is set and it holds no mixing matrix.
struct Separation {
  // A BLAS or LAPACK routine refused its arguments on the way: nothing to read back.
  bool refused = false;
  // The library stopped at its iteration cap and holds its last iterate.
  std::optional<NonConvergence> not_converged;
};

// Runs the solver's separation. The solver does not tell the approach and the iteration cap it
// was set up with, which its end is read by: they are passed as set.
Separation separate_within_library_limits(itpp::Fast_ICA& solver, int approach, int iteration_cap);

}  // namespace ica
