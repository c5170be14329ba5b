// Guessing ahead: the generator state a separation leaves behind, and where the search over an
// input stops. The parallel batch starts attempts from these guesses before the attempts they
// follow are done; a guess only steers the work, as every attempt is verified before it counts.
#pragma once

#include <memory>
#include <vector>

#include <itpp/base/mat.h>

#include "search/generator.h"
#include "search/library_scale.h"
#include "search/reconstruction_check.h"

namespace ica {

// What reading an input tells ahead about its search.
struct SearchForecast {
  int stop_count = 0;  // where the search is expected to stop, within its count range
  // The principal directions the library keeps: those whose variance exceeds its tolerance. An
  // attempt asking for more components keeps this many.
  int rank = 0;
};

// A state shared by whoever holds it: one is a few kilobytes.
using SharedGeneratorState = std::shared_ptr<const GeneratorState>;

struct SearchPrediction {
  // The state a separation that keeps `kept_count` components leaves when it starts from `start`.
  SharedGeneratorState (*state_after_attempt)(const GeneratorState& start, int kept_count);
  // The forecast for the search over `x`, of `spread` (library_scale.h), from `first` to `last`
  // components (first <= last), with the elements of row r flagged beyond `row_thresholds[r]`.
  SearchForecast (*forecast)(const itpp::mat& x, const InputSpread& spread, int first, int last,
                             const std::vector<double>& row_thresholds);
};

// The library draws one uniform number per element of its k x k initial guess, k being the
// components it kept; the deflation approach draws the same k columns one at a time, and more only
// when a component fails to converge.
SharedGeneratorState state_after_uniform_draws(const GeneratorState& start, int kept_count);

// The first count whose principal-component projection reproduces every element of `x` within
// its row's threshold, which is what the reconstruction of a converged separation is (`last`
// when none does), and the rank the library sees in `x` as it is handed `x`, scaled
// (library_scale.h). A count above the rank projects onto the rank's directions only, as the
// library keeps no more.
SearchForecast principal_component_forecast(const itpp::mat& x, const InputSpread& spread,
                                            int first, int last,
                                            const std::vector<double>& row_thresholds);

inline constexpr SearchPrediction kDefaultPrediction = {state_after_uniform_draws,
                                                        principal_component_forecast};

}  // namespace ica
