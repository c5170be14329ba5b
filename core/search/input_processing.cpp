#include "search/input_processing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include <itpp/signal/fastica.h>

#include "files/result_files.h"
#include "files/result_recovery.h"
#include "files/run_log.h"
#include "search/library_guard.h"
#include "search/library_scale.h"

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
  if (!input.open_fault.empty()) {
    trace_input_missing(log, console, input_name);
  } else {
    trace_input_opened(log, console, input_name, logged_settings(settings));
    if (!input.x.fault.empty()) {
      trace_input_unreadable(log, console, input_name, input.x.fault);
    } else if (!is_separable(input)) {
      trace_input_empty(log, console, input_name);
    } else if (!is_searchable(input, settings)) {
      trace_input_too_long_to_sample(log, console, input_name);
    }
  }
  return is_searchable(input, settings);
}

// The lines of an attempt after its start, as far as the separation and the check tell them.
void trace_attempt_outcome(const AttemptOutcome& outcome, const InputSettings& settings,
                           RunLog& log, std::ostream& console) {
  trace_attempt_separated(log, console, outcome.not_converged);
  if (!outcome.found_component) {
    trace_no_component(log, console);
  } else {
    trace_attempt_totals(log, console, outcome.error, settings.output.show_dots);
  }
}

// Samples as rows, numpy's and pandas' layout, make every sample a channel: the search then runs
// far longer and needs far more memory than the data warrant. A single column turned round would
// be a single channel, which is nothing to separate either: no advice to give.
void warn_of_transposed_input(const std::string& input_name, const InputSettings& settings,
                              const LoadedInput& input) {
  const itpp::mat& x = input.x.matrix;
  if (is_separable(input) && settings.warn && x.rows() > x.cols() && x.cols() > 1) {
    settings.warn(input_name + ": " + std::to_string(x.rows()) + " channels x " +
                  std::to_string(x.cols()) +
                  " samples: more channels than samples; if its rows are samples (as numpy and "
                  "pandas lay them out), convert it with ica_convert --transpose");
  }
}

// Returns the number of attempts made.
int search_component_count(const LoadedInput& input, const InputNames& names,
                           const InputSettings& settings, RunLog& log, std::ostream& console,
                           const InputWork& work) {
  const CountRange counts = search_count_range(settings.search, input.x.column_count);
  int attempts = 0;
  for (int m = counts.first; m <= counts.last; ++m) {
    trace_attempt_started(log, console, m);
    // Before the separation, which may run for long: a run stopped in it leaves a log that says
    // which attempt it was in. A failure is told once the attempt is done.
    log.flush();
    SharedOutcome shared;
    try {
      shared = work.attempt(input.x.matrix, m);
    } catch (const std::bad_alloc&) {
      // An input that is too large for this machine fails alone; the batch goes on.
      shared = std::make_shared<const AttemptOutcome>(out_of_memory_outcome());
    }
    const AttemptOutcome& outcome = *shared;
    ++attempts;
    if (outcome.out_of_memory) {
      trace_attempt_out_of_memory(log, console, names.input_matrix);
      flush_reporting(log, console);
      break;
    }
    trace_attempt_outcome(outcome, settings, log, console);
    // Before the results: a run stopped while it writes them leaves the attempt logged.
    log.flush();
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
    // A console sent to a file holds every attempt shown when the run is stopped.
    console.flush();
    if (outcome.ends_search) break;
    // The loop bound is at most INT_MAX, so stopping here keeps ++m from overflowing.
    if (m == counts.last) break;
  }
  return attempts;
}

}  // namespace

LoadedInput load_input(const std::string& input_name) {
  std::FILE* const stream = open_regular_file(input_name);
  if (stream == nullptr) return LoadedInput{"cannot open " + input_name, MatrixText()};
  // The matrix is read into its place: the library's matrix has no move, and a copy of a large
  // input would cost about as much time as its reading and its memory once more.
  LoadedInput input{std::string(), read_matrix(stream)};
  std::fclose(stream);
  return input;
}

std::shared_ptr<const LoadedInput> read_within_memory(
    const std::function<LoadedInput(const InputNames& names)>& read, const InputNames& names) {
  try {
    // Read into its place: the library's matrix has no move, so make_shared would copy it.
    return std::shared_ptr<const LoadedInput>(new LoadedInput(read(names)));
  } catch (const std::bad_alloc&) {
    auto input = std::make_shared<LoadedInput>();
    input->x.fault = "not enough memory";
    return input;
  }
}

bool is_separable(const LoadedInput& input) {
  return input.open_fault.empty() && input.x.fault.empty() && input.x.matrix.rows() > 0 &&
         input.x.matrix.cols() > 0;
}

bool is_searchable(const LoadedInput& input, const InputSettings& settings) {
  const std::optional<double>& sample_size = settings.search.options.sample_size;
  return is_separable(input) &&
         !(sample_size && *sample_size < 1 && input.x.matrix.cols() > kMostSampledColumns);
}

LoggedSettings logged_settings(const InputSettings& settings) {
  return {settings.search.nonlinearity, {settings.search.options, settings.output}};
}

CountRange search_count_range(const SearchSettings& settings, int column_count) {
  return {std::max(settings.min_component_count, 1),
          std::min(settings.max_component_count, column_count)};
}

std::vector<double> row_thresholds(const SearchSettings& settings,
                                   const std::vector<double>& row_deviations) {
  if (!settings.options.relative_threshold) {
    return std::vector<double>(row_deviations.size(), settings.check_threshold());
  }
  const double factor = *settings.options.relative_threshold;
  const double largest = row_deviations.empty()
                             ? 0.0
                             : *std::max_element(row_deviations.begin(), row_deviations.end());
  std::vector<double> thresholds;
  thresholds.reserve(row_deviations.size());
  for (double deviation : row_deviations) {
    thresholds.push_back(factor * (deviation > 0.0 ? deviation : largest));
  }
  return thresholds;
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

InputWork work_on_the_spot(const InputNames& names, const InputSettings& settings) {
  InputWork work;
  work.create_log = [log_name = names.run_log] { return RunLog(log_name); };
  work.load = [names] {
    const auto read = [](const InputNames& input) { return load_input(input.input_matrix); };
    return read_within_memory(read, names);
  };
  work.attempt = [settings](const itpp::mat& x, int component_count) {
    return std::make_shared<const AttemptOutcome>(separate_and_check(x, component_count, settings));
  };
  return work;
}

int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console,
                  const InputWork& work) {
  RunLog log = work.create_log();
  if (!log.fault().empty()) {
    trace_log_not_created(console, names.run_log);
    return 0;
  }
  if (work.unfinished_results) {
    recover_results(result_names(names));
  }
  // What was logged ahead of the processing is the start of what it logs.
  log.write_again();
  const std::shared_ptr<const LoadedInput> input = work.load();
  const bool separable = report_loaded_input(names, settings, *input, log, console);
  flush_reporting(log, console);
  warn_of_transposed_input(names.input_matrix, settings, *input);
  const int attempts =
      separable ? search_component_count(*input, names, settings, log, console, work) : 0;
  end_search(log, console);
  return attempts;
}

void log_search_so_far(const InputNames& names, const InputSettings& settings,
                       const LoadedInput& input, const std::vector<SharedOutcome>& outcomes,
                       RunLog& log) {
  log.write_again();
  // Nothing is shown: the console text of the input comes whole, in walk order.
  std::ostream nowhere(nullptr);
  if (report_loaded_input(names, settings, input, log, nowhere)) {
    const CountRange counts = search_count_range(settings.search, input.x.column_count);
    int m = counts.first;
    bool goes_on = true;
    for (const SharedOutcome& outcome : outcomes) {
      trace_attempt_started(log, nowhere, m);
      if (outcome->out_of_memory) {
        trace_attempt_out_of_memory(log, nowhere, names.input_matrix);
        goes_on = false;
        break;
      }
      trace_attempt_outcome(*outcome, settings, log, nowhere);
      if (outcome->ends_search || m == counts.last) {
        goes_on = false;
        break;
      }
      ++m;
    }
    // The start of the attempt that runs now.
    if (goes_on) trace_attempt_started(log, nowhere, m);
  }
  log.flush();
}

int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console) {
  return process_input(names, settings, console, work_on_the_spot(names, settings));
}

}  // namespace ica
