// Input processing: one input's run log, its matrix, and the component-count search over it.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include <itpp/base/mat.h>

#include "matrix_file.h"
#include "reconstruction_check.h"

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

// The four file names of one input, all relative to the working directory.
struct InputNames {
  std::string input_matrix;
  std::string run_log;
  std::string mixing_result;
  std::string component_result;
};

// Creates the run log, reads the input matrix and runs the search; every fault is reported on
// `console` and in the log, and never ends the batch.
void process_input(const InputNames& names, const RunParameters& parameters, int approach,
                   std::ostream& console);

// Separates `x` with a growing component count, appending each attempt to the (closed) run log
// and writing the results when the search stops. `column_count` is the count as read, which
// bounds the search.
void search_component_count(const itpp::mat& x, int column_count, const InputNames& names,
                            const RunParameters& parameters, int approach, std::ostream& console);

// Creates the input's run log and clears the partial results a killed run may have left behind;
// nullptr, with nothing touched, when the log cannot be created.
std::FILE* begin_input(const InputNames& names);

// An input as read, before anything about it is shown or logged.
struct LoadedInput {
  bool opened = false;  // false: missing, unreadable or a directory
  MatrixText x;
};

LoadedInput load_input(const std::string& input_name);

// Whether the search can run on a loaded input: it opened, read without a fault, and has a
// value. Decided ahead of the report, which says why not.
bool is_separable(const LoadedInput& input);

// Shows and logs what the reading found in the created, open log, and closes it. True, as
// is_separable, when the search over the input's component counts goes on.
bool report_loaded_input(const InputNames& names, const RunParameters& parameters,
                         const LoadedInput& input, std::FILE* log, std::ostream& console);

void report_missing_log(const std::string& log_name, std::ostream& console);

// Closes the log and, when what was written to it did not reach the file, says so on the console;
// the processing goes on, as the results do not depend on the log.
void close_log_reporting(std::FILE* log, const std::string& log_name, std::ostream& console);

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

// The opening lines of an attempt's block, shown before it is computed.
void write_attempt_heading(int component_count, std::FILE* log, std::ostream& console);

// The rest of the block, and the results when the attempt ends the search. Does not close the
// log.
void write_attempt_outcome(const AttemptOutcome& outcome, const InputNames& names, std::FILE* log,
                           std::ostream& console);

}  // namespace ica
