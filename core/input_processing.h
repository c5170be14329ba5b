// Input processing: one input's run log, its matrix, and the component-count search over it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <itpp/base/mat.h>

#include "file_names.h"
#include "matrix_file.h"
#include "reconstruction_check.h"
#include "run_log.h"

namespace ica {

// The operator's answers; the coordinate range is asked by the grid program only.
struct RunParameters {
  int start_file_index = 0;
  int end_file_index = 0;
  int start_coord = 0;
  int end_coord = 0;
  int min_component_count = 0;
  int max_component_count = 0;
  int nonlinearity = 0;
};

// An input as read, before anything about it is shown or logged.
struct LoadedInput {
  bool opened = false;  // false: missing, unreadable, or not a regular file
  MatrixText x;
};

// Reads an input. Only a regular file is read: a device, a FIFO or a socket, also behind a link,
// is reported as not opened, as reading it could block or never end.
LoadedInput load_input(const std::string& input_name);

// Whether the search can run on a loaded input: it opened, read without a fault, and has a value.
bool is_separable(const LoadedInput& input);

// The component counts the search over an input of `column_count` columns may try; empty when
// first > last.
struct CountRange {
  int first = 1;
  int last = 0;
};
CountRange search_count_range(const RunParameters& parameters, int column_count);

// One attempt of the search, computed but not yet shown, logged or written.
struct AttemptOutcome {
  bool found_component = false;  // false: "no independent component found"
  ReconstructionError error;
  int kept_count = 0;  // the components the library kept
  bool ends_search = false;
  itpp::mat mixing;  // both kept only when the attempt ends the search with results
  itpp::mat components;
};

// Separates `x` with `component_count` components, using the calling thread's generator.
AttemptOutcome separate_and_check(const itpp::mat& x, int component_count,
                                  const RunParameters& parameters, int approach);

// Where the processing of an input gets its matrix and its attempts: a sequential walk reads
// and separates on the spot, the parallel batch hands over what its workers did, verified. Both
// are shown, logged and written by process_input alone, which makes their output the same.
struct InputWork {
  // The input's run log, created or truncated; not open when it could not be, and the input is
  // then skipped.
  std::function<RunLog()> create_log;
  std::function<std::shared_ptr<const LoadedInput>()> load;
  std::function<AttemptOutcome(const itpp::mat& x, int component_count)> attempt;
};

// Creates the log, reads the input and separates with the calling thread's generator, when
// asked.
InputWork work_on_the_spot(const InputNames& names, const RunParameters& parameters, int approach);

// Creates the run log, reads the input matrix and runs the search, appending each attempt to the
// log and writing the results when the search stops; every fault is reported on `console` and in
// the log, and never ends the batch.
void process_input(const InputNames& names, const RunParameters& parameters, std::ostream& console,
                   const InputWork& work);
void process_input(const InputNames& names, const RunParameters& parameters, int approach,
                   std::ostream& console);

}  // namespace ica
