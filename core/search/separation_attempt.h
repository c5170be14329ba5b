// One attempt of the search: a separation with a given component count, and its check.
#pragma once

#include <memory>
#include <optional>

#include <itpp/base/mat.h>

#include "files/non_convergence.h"
#include "files/reconstruction_error.h"
#include "search/search_settings.h"

namespace ica {

// The component counts the search over an input of `column_count` columns may try; empty when
// first > last.
struct CountRange {
  int first = 1;
  int last = 0;
};
CountRange search_count_range(const SearchSettings& settings, int column_count);

// One attempt of the search, computed but not yet shown, logged or written.
struct AttemptOutcome {
  bool found_component = false;  // false: "no independent component found"
  // Set when the library stopped the separation at its iteration cap; the results are then its
  // last iterate, shown and checked like any other.
  std::optional<NonConvergence> not_converged;
  ReconstructionError error;
  int kept_count = 0;  // the components the library kept
  bool ends_search = false;
  // The library could not get the memory it asked for: the attempt ends the search, and the
  // input fails.
  bool out_of_memory = false;
  // Kept only when the attempt ends the search with results; the separating matrix only when
  // it is to be written.
  itpp::mat mixing;
  itpp::mat components;
  itpp::mat separating;

  bool writes_results() const { return ends_search && found_component; }
};

// An attempt that ran out of memory.
AttemptOutcome out_of_memory_outcome();

// An outcome handed on without copying its matrices.
using SharedOutcome = std::shared_ptr<const AttemptOutcome>;

// Separates `x` with `component_count` components, using the calling thread's generator. The
// library is handed `x` scaled by a power of two (library_scale.h); the results, the check and
// its sums are in the units of `x`.
AttemptOutcome separate_and_check(const itpp::mat& x, int component_count,
                                  const InputSettings& settings);

}  // namespace ica
