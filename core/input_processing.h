// Input processing: one input's run log, its matrix, and the component-count search over it.
#pragma once

#include <ostream>
#include <string>

#include <itpp/base/mat.h>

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
