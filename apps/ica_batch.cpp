// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include <iostream>

#include <itpp/signal/fastica.h>

#include "dialogue.h"
#include "input_processing.h"
#include "text.h"

namespace {

InputNames input_names(int index) {
  return {format_text("X_%d.txt", index), format_text("Log_%d.txt", index),
          format_text("A_%d.txt", index), format_text("S_%d.txt", index)};
}

void walk_file_indices(const RunParameters& parameters, std::ostream& console) {
  // 64-bit so that an end index of INT_MAX still ends the walk.
  for (long long index = parameters.start_file_index; index <= parameters.end_file_index; ++index) {
    process_input(input_names(static_cast<int>(index)), parameters, FICA_APPROACH_SYMM, console);
  }
}

}  // namespace

int main() {
  const std::vector<Question> questions = {
      {"start file index : ", &RunParameters::start_file_index},
      {"end file endex : ", &RunParameters::end_file_index},
      {"min component count : ", &RunParameters::min_component_count},
      {"max component count : ", &RunParameters::max_component_count},
  };
  return run_dialogue(std::cin, std::cout, questions, walk_file_indices);
}
