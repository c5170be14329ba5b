// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include <iostream>

#include <itpp/signal/fastica.h>

#include "command_line.h"
#include "dialogue.h"
#include "input_processing.h"
#include "parallel_batch.h"
#include "text.h"

namespace {

InputNames input_names(int index, int coord) {
  return {format_text("X_%d_%d.txt", index, coord), format_text("Log_%d_%d.txt", index, coord),
          format_text("A_%d_%d.txt", index, coord), format_text("S_%d_%d.txt", index, coord)};
}

// Set once from the command line before the dialogue starts the walk.
int walk_jobs = 1;

void walk_grid(const RunParameters& parameters, std::ostream& console) {
  if (walk_jobs > 1) {
    long long index = parameters.start_file_index;
    long long coord = parameters.start_coord;
    const InputSource next_input = [&](InputNames& names) {
      if (coord > parameters.end_coord) {
        coord = parameters.start_coord;
        ++index;
      }
      if (index > parameters.end_file_index || coord > parameters.end_coord) return false;
      names = input_names(static_cast<int>(index), static_cast<int>(coord++));
      return true;
    };
    run_parallel_batch(next_input, parameters, FICA_APPROACH_DEFL, console, walk_jobs);
    return;
  }
  // 64-bit so that an end of INT_MAX still ends either loop.
  for (long long index = parameters.start_file_index; index <= parameters.end_file_index; ++index) {
    for (long long coord = parameters.start_coord; coord <= parameters.end_coord; ++coord) {
      process_input(input_names(static_cast<int>(index), static_cast<int>(coord)), parameters,
                    FICA_APPROACH_DEFL, console);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command_line;
  const int status = parse_command_line(argc, argv, "ica_coord_batch", command_line);
  if (status >= 0) return status;
  walk_jobs = command_line.jobs;
  reuse_freed_matrix_memory();
  const std::vector<Question> questions = {
      {"start file index : ", &RunParameters::start_file_index},
      {"end file endex : ", &RunParameters::end_file_index},
      {"start coord : ", &RunParameters::start_coord},
      {"end coord : ", &RunParameters::end_coord},
      {"min component count : ", &RunParameters::min_component_count},
      {"max component count : ", &RunParameters::max_component_count},
  };
  return run_dialogue(std::cin, std::cout, questions, walk_grid);
}
