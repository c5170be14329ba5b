#include "search/library_guard.h"

#include <cstddef>

namespace ica {

namespace {

struct LibraryRefusal {};

}  // namespace

// Defined here, next to its only catcher, so that linking the separation always brings it in and
// it takes the place of the BLAS library's own. The frames between the throw and the catch are
// the library's C++ and the BLAS routines, which all carry unwind tables.
extern "C" void xerbla_(const char* /*routine*/, const int* /*argument*/,
                        std::size_t /*routine_length*/) {
  throw LibraryRefusal{};
}

bool separate_within_library_limits(itpp::Fast_ICA& solver) {
  try {
    solver.separate();
    return true;
  } catch (const LibraryRefusal&) {
    return false;
  }
}

}  // namespace ica
