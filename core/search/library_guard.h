// The one way the library can end the whole process: BLAS and LAPACK report arguments they
// refuse through xerbla_, whose default prints a line on standard output and stops the program
// with exit status 0. This replaces it, so that a refused matrix ends only its own separation.
#pragma once

#include <itpp/signal/fastica.h>

namespace ica {

// Runs the solver's separation; false when a BLAS or LAPACK routine refused its arguments on
// the way (the library then holds no usable results).
bool separate_within_library_limits(itpp::Fast_ICA& solver);

}  // namespace ica
