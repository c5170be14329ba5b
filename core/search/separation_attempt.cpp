#include "search/separation_attempt.h"

#include <algorithm>
#include <utility>

#include <itpp/signal/fastica.h>

#include "search/library_guard.h"
#include "search/library_scale.h"
#include "search/reconstruction_check.h"

namespace ica {

namespace {

// The library can only multiply the results back when it kept at least one component; anything
// else would be handed to BLAS, which ends the whole process on mismatched shapes.
bool forms_product_of_shape(const itpp::mat& mixing, const itpp::mat& components,
                            const itpp::mat& x) {
  return mixing.cols() >= 1 && mixing.rows() == x.rows() && mixing.cols() == components.rows() &&
         components.cols() == x.cols();
}

}  // namespace

CountRange search_count_range(const SearchSettings& settings, int column_count) {
  return {std::max(settings.min_component_count, 1),
          std::min(settings.max_component_count, column_count)};
}

AttemptOutcome separate_and_check(const itpp::mat& x, int component_count,
                                  const InputSettings& settings) {
  const SearchSettings& search = settings.search;
  const InputSpread spread = input_spread(x);
  const int exponent = library_exponent(spread);
  // The scaled matrix becomes the constructor's argument itself, so that no more copies of the
  // input are held than without scaling.
  itpp::Fast_ICA solver(exponent == 0 ? x : scaled_by_power_of_two(x, exponent));
  solver.set_non_linearity(search.nonlinearity);
  const int approach =
      search.approach() == Approach::deflation ? FICA_APPROACH_DEFL : FICA_APPROACH_SYMM;
  solver.set_approach(approach);
  if (search.options.max_iterations) solver.set_max_num_iterations(*search.options.max_iterations);
  if (search.options.tolerance) solver.set_epsilon(*search.options.tolerance);
  if (search.options.fine_tune) solver.set_fine_tune(*search.options.fine_tune);
  if (search.options.stabilization) solver.set_stabilization(*search.options.stabilization);
  if (search.options.step) solver.set_mu(*search.options.step);
  if (search.options.sample_size) solver.set_sample_size(*search.options.sample_size);
  if (search.options.max_fine_tune) solver.set_max_fine_tune(*search.options.max_fine_tune);
  // The library never keeps more components than X has rows, but allocates m x m and
  // m x columns matrices up front; above the row count m changes nothing but that allocation,
  // which for counts in the thousands exhausts memory.
  solver.set_nrof_independent_components(std::min(component_count, x.rows()));
  const Separation separation = separate_within_library_limits(
      solver, approach, search.options.max_iterations.value_or(kLibraryMaxIterations));
  const bool separated = !separation.refused;

  AttemptOutcome outcome;
  outcome.not_converged = separation.not_converged;
  // The search ends at the maximum whatever the attempt found; an attempt that found no
  // component fails by itself, and the next count is tried.
  outcome.ends_search = component_count == search.max_component_count;
  // A separation the library refused part way leaves nothing to read back.
  itpp::mat mixing = separated ? solver.get_mixing_matrix() : itpp::mat();
  itpp::mat components = separated ? solver.get_independent_components() : itpp::mat();
  outcome.kept_count = components.rows();
  if (!forms_product_of_shape(mixing, components, x)) return outcome;
  scale_by_power_of_two(mixing, -exponent);
  outcome.found_component = true;
  outcome.error = check_reconstruction_of_product(x, mixing, components,
                                                  row_thresholds(search, spread.row_deviations));
  outcome.ends_search = outcome.ends_search || outcome.error.error_count == 0;
  if (outcome.ends_search) {
    outcome.mixing = std::move(mixing);
    outcome.components = std::move(components);
    if (settings.output.unmixing) {
      outcome.separating = solver.get_separating_matrix();
      scale_by_power_of_two(outcome.separating, exponent);
    }
  }
  return outcome;
}

AttemptOutcome out_of_memory_outcome() {
  AttemptOutcome outcome;
  outcome.ends_search = true;
  outcome.out_of_memory = true;
  return outcome;
}

}  // namespace ica
