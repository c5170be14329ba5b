// Input processing: one input's run log, its matrix, and the component-count search over it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "files/file_names.h"
#include "files/matrix_file.h"
#include "files/non_convergence.h"
#include "files/run_log.h"
#include "files/settings.h"
#include "search/reconstruction_check.h"

namespace ica {

// How the search over every input goes: the operator's component range and non-linearity, the
// program's own approach, and what the options changed of the rest.
struct SearchSettings {
  int min_component_count = 1;
  int max_component_count = 0;
  int nonlinearity = 0;
  Approach program_approach = Approach::symmetric;
  SearchOptions options;  // recorded in every log; its approach is never the program's own

  Approach approach() const { return options.approach.value_or(program_approach); }
  double check_threshold() const { return options.threshold.value_or(kErrorThreshold); }
};

// Everything the processing of an input goes by: how its search goes, and what is shown and
// written of it.
struct InputSettings {
  SearchSettings search;
  OutputSettings output;
  // Told of an input that reads but looks laid out the wrong way; called from any thread, and
  // never recorded, so that neither the console nor the log change. Empty: nobody is told.
  std::function<void(const std::string& warning)> warn;
};

// The threshold each row of an input is checked against, given the rows' deviations
// (InputSpread): the absolute threshold for every row, or with a relative threshold F, F times
// the row's deviation. A row without spread carries no signal to measure it by and gets F times
// the input's largest deviation, so that a row of zeros reproduced to rounding passes.
std::vector<double> row_thresholds(const SearchSettings& settings,
                                   const std::vector<double>& row_deviations);

// What the log records of `settings`.
LoggedSettings logged_settings(const InputSettings& settings);

// An input as read, before anything about it is shown or logged.
struct LoadedInput {
  // Empty when the file was opened; otherwise it is missing, unreadable, or not a regular file.
  std::string open_fault;
  MatrixText x;  // read only from an opened file
};

// Reads an input. Only a regular file is read: a device, a FIFO or a socket, also behind a link,
// is reported as not opened, as reading it could block or never end.
LoadedInput load_input(const std::string& input_name);

// Reads with `read`, into the input the tasks of its search share; an input whose reading cannot
// get its memory is read with that fault.
std::shared_ptr<const LoadedInput> read_within_memory(
    const std::function<LoadedInput(const InputNames& names)>& read, const InputNames& names);

// Whether the search can run on a loaded input: it opened, read without a fault, and has a value.
bool is_separable(const LoadedInput& input);
// Whether the search runs on the input: it is separable, and a sample size below 1 leaves it
// within the library's sampling.
bool is_searchable(const LoadedInput& input, const InputSettings& settings);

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

// Where the processing of an input gets its matrix and its attempts: a sequential walk reads
// and separates on the spot, the parallel batch hands over what its workers did, verified. Both
// are shown, logged and written by process_input alone, which makes their output the same.
struct InputWork {
  // The input's run log, created or truncated; not open when it could not be, and the input is
  // then skipped.
  std::function<RunLog()> create_log;
  std::function<std::shared_ptr<const LoadedInput>()> load;
  std::function<SharedOutcome(const itpp::mat& x, int component_count)> attempt;
  // False when nothing a killed run left of the results can be there, so there is nothing to look
  // for.
  bool unfinished_results = true;
};

// Creates the log, reads the input and separates with the calling thread's generator, when
// asked.
InputWork work_on_the_spot(const InputNames& names, const InputSettings& settings);

// Creates the run log, reads the input matrix and runs the search, appending each attempt to the
// log and writing the results when the search stops; every fault is reported on `console` and in
// the log, and never ends the batch. Returns the number of attempts made.
int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console,
                  const InputWork& work);
int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console);

// Logs what process_input will log of an input as far as its first `outcomes` (verified, from
// the first count on) tell it, and the start of the attempt after them, so that a long input's
// log grows while its later attempts run. The log is then handed to process_input, which writes
// only what follows. Nothing is shown or written beside the log.
void log_search_so_far(const InputNames& names, const InputSettings& settings,
                       const LoadedInput& input, const std::vector<SharedOutcome>& outcomes,
                       RunLog& log);

}  // namespace ica
