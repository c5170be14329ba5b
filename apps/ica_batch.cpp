// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include <iostream>

#include <itpp/signal/fastica.h>

#include "command_line.h"
#include "dialogue.h"
#include "input_processing.h"
#include "parallel_batch.h"
#include "text.h"

namespace {

InputNames input_names(int index) {
  return {format_text("X_%d.txt", index), format_text("Log_%d.txt", index),
          format_text("A_%d.txt", index), format_text("S_%d.txt", index)};
}

// Set once from the command line before the dialogue starts the walk.
int walk_jobs = 1;

void walk_file_indices(const RunParameters& parameters, std::ostream& console) {
  if (walk_jobs > 1) {
    long long index = parameters.start_file_index;
    const InputSource next_input = [&](InputNames& names) {
      if (index > parameters.end_file_index) return false;
      names = input_names(static_cast<int>(index++));
      return true;
    };
    run_parallel_batch(next_input, parameters, FICA_APPROACH_SYMM, console, walk_jobs);
    return;
  }
  // 64-bit so that an end index of INT_MAX still ends the walk.
  for (long long index = parameters.start_file_index; index <= parameters.end_file_index; ++index) {
    process_input(input_names(static_cast<int>(index)), parameters, FICA_APPROACH_SYMM, console);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command_line;
  const int status = parse_command_line(argc, argv, "ica_batch", command_line);
  if (status >= 0) return status;
  walk_jobs = command_line.jobs;
  reuse_freed_matrix_memory();
  const std::vector<Question> questions = {
      {"start file index : ", &RunParameters::start_file_index},
      {"end file endex : ", &RunParameters::end_file_index},
      {"min component count : ", &RunParameters::min_component_count},
      {"max component count : ", &RunParameters::max_component_count},
  };
  return run_dialogue(std::cin, std::cout, questions, walk_file_indices);
}
