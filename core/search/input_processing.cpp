#include "search/input_processing.h"

#include <new>
#include <vector>

#include "files/result_files.h"
#include "files/result_recovery.h"

namespace ica {

namespace {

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
    if (!work.attempts_done) log.flush();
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
      for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].leftovers_known_absent = work.absent.leftovers;
        results[i].known_absent = work.absent.results.at(i);
      }
      const Status written = write_results(results, settings.output.decimals);
      if (!written.ok()) trace_result_not_written(log, console, written.file);
      if (is_no_longer_written(written) && settings.warn) {
        settings.warn(names.input_matrix + ": " + written.fault + "; its results are not written");
      }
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

void trace_attempt_outcome(const AttemptOutcome& outcome, const InputSettings& settings,
                           RunLog& log, std::ostream& console) {
  trace_attempt_separated(log, console, outcome.not_converged);
  if (!outcome.found_component) {
    trace_no_component(log, console);
  } else {
    trace_attempt_totals(log, console, outcome.error, settings.output.show_dots);
  }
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

int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console) {
  return process_input(names, settings, console, work_on_the_spot(names, settings));
}

}  // namespace ica
