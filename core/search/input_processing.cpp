#include "search/input_processing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <itpp/signal/fastica.h>

#include "files/result_files.h"
#include "files/run_log.h"
#include "search/library_guard.h"

namespace ica {

namespace {

// Opened without blocking, as a FIFO without a writer would block the open itself, and kept
// only when it is a regular file; a directory opens for reading on this platform too.
std::FILE* open_regular_file(const std::string& name) {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* const stream = ::fdopen(descriptor, "r");
  if (stream == nullptr) ::close(descriptor);
  return stream;
}

// The library can only multiply the results back when it kept at least one component; anything
// else would be handed to BLAS, which ends the whole process on mismatched shapes.
bool forms_product_of_shape(const itpp::mat& mixing, const itpp::mat& components,
                            const itpp::mat& x) {
  return mixing.cols() >= 1 && mixing.rows() == x.rows() && mixing.cols() == components.rows() &&
         components.cols() == x.cols();
}

// Shows and logs what the reading found; true when the search goes on.
bool report_loaded_input(const InputNames& names, const InputSettings& settings,
                         const LoadedInput& input, RunLog& log, std::ostream& console) {
  const std::string& input_name = names.input_matrix;
  if (!input.opened) {
    trace_input_missing(log, console, input_name);
  } else {
    trace_input_opened(log, console, input_name, logged_settings(settings));
    if (!input.x.fault.empty()) {
      trace_input_unreadable(log, console, input_name, input.x.fault);
    } else if (!is_separable(input)) {
      trace_input_empty(log, console, input_name);
    }
  }
  flush_reporting(log, console);
  return is_separable(input);
}

// Returns the number of attempts made.
int search_component_count(const LoadedInput& input, const InputNames& names,
                           const InputSettings& settings, RunLog& log, std::ostream& console,
                           const InputWork& work) {
  const CountRange counts = search_count_range(settings.search, input.x.column_count);
  int attempts = 0;
  for (int m = counts.first; m <= counts.last; ++m) {
    trace_attempt_started(log, console, m);
    const SharedOutcome shared = work.attempt(input.x.matrix, m);
    const AttemptOutcome& outcome = *shared;
    ++attempts;
    trace_attempt_separated(log, console);
    if (!outcome.found_component) {
      trace_no_component(log, console);
    } else {
      trace_attempt_totals(log, console, outcome.error, settings.output.show_dots);
    }
    if (outcome.writes_results()) {
      std::vector<ResultFile> results = {{names.mixing_result, &outcome.mixing},
                                         {names.component_result, &outcome.components}};
      if (settings.output.unmixing) {
        results.push_back({names.unmixing_result, &outcome.separating});
      }
      const Status written = write_results(results, settings.output.decimals);
      if (!written.ok()) trace_result_not_written(log, console, written.file);
    }
    flush_reporting(log, console);
    if (outcome.ends_search) break;
    // The loop bound is at most INT_MAX, so stopping here keeps ++m from overflowing.
    if (m == counts.last) break;
  }
  return attempts;
}

}  // namespace

LoadedInput load_input(const std::string& input_name) {
  std::FILE* const stream = open_regular_file(input_name);
  // The matrix is read into its place: the library's matrix has no move, and a copy of a large
  // input would cost about as much time as its reading and its memory once more.
  LoadedInput input{stream != nullptr, stream != nullptr ? read_matrix(stream) : MatrixText()};
  if (stream != nullptr) std::fclose(stream);
  return input;
}

bool is_separable(const LoadedInput& input) {
  return input.opened && input.x.fault.empty() && input.x.matrix.rows() > 0 &&
         input.x.matrix.cols() > 0;
}

LoggedSettings logged_settings(const InputSettings& settings) {
  return {settings.search.nonlinearity, {settings.search.options, settings.output}};
}

CountRange search_count_range(const SearchSettings& settings, int column_count) {
  return {std::max(settings.min_component_count, 1),
          std::min(settings.max_component_count, column_count)};
}

AttemptOutcome separate_and_check(const itpp::mat& x, int component_count,
                                  const InputSettings& settings) {
  const SearchSettings& search = settings.search;
  itpp::Fast_ICA solver(x);
  solver.set_non_linearity(search.nonlinearity);
  solver.set_approach(search.approach() == Approach::deflation ? FICA_APPROACH_DEFL
                                                               : FICA_APPROACH_SYMM);
  if (search.options.max_iterations) solver.set_max_num_iterations(*search.options.max_iterations);
  if (search.options.tolerance) solver.set_epsilon(*search.options.tolerance);
  // The library never keeps more components than X has rows, but allocates m x m and
  // m x columns matrices up front; above the row count m changes nothing but that allocation,
  // which for counts in the thousands exhausts memory.
  solver.set_nrof_independent_components(std::min(component_count, x.rows()));
  const bool separated = separate_within_library_limits(solver);

  AttemptOutcome outcome;
  // The search ends at the maximum whatever the attempt found; an attempt that found no
  // component fails by itself, and the next count is tried.
  outcome.ends_search = component_count == search.max_component_count;
  // A separation the library refused part way leaves nothing to read back.
  itpp::mat mixing = separated ? solver.get_mixing_matrix() : itpp::mat();
  itpp::mat components = separated ? solver.get_independent_components() : itpp::mat();
  outcome.kept_count = components.rows();
  if (!forms_product_of_shape(mixing, components, x)) return outcome;
  outcome.found_component = true;
  outcome.error = check_reconstruction_of_product(x, mixing, components, search.check_threshold());
  outcome.ends_search = outcome.ends_search || outcome.error.error_count == 0;
  if (outcome.ends_search) {
    outcome.mixing = std::move(mixing);
    outcome.components = std::move(components);
    if (settings.output.unmixing) outcome.separating = solver.get_separating_matrix();
  }
  return outcome;
}

InputWork work_on_the_spot(const InputNames& names, const InputSettings& settings) {
  InputWork work;
  work.create_log = [log_name = names.run_log] { return RunLog(log_name); };
  work.load = [input_name = names.input_matrix] {
    // Not make_shared, which would copy the matrix out of the input read.
    return std::shared_ptr<const LoadedInput>(new LoadedInput(load_input(input_name)));
  };
  work.attempt = [settings](const itpp::mat& x, int component_count) {
    return std::make_shared<const AttemptOutcome>(separate_and_check(x, component_count, settings));
  };
  return work;
}

int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console,
                  const InputWork& work) {
  RunLog log = work.create_log();
  if (!log.is_open()) {
    trace_log_not_created(console, names.run_log);
    return 0;
  }
  if (work.unfinished_results) {
    remove_unfinished_results(result_names(names));
  }
  const std::shared_ptr<const LoadedInput> input = work.load();
  if (!report_loaded_input(names, settings, *input, log, console)) return 0;
  return search_component_count(*input, names, settings, log, console, work);
}

int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console) {
  return process_input(names, settings, console, work_on_the_spot(names, settings));
}

}  // namespace ica
