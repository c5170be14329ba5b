// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include <iostream>

#include <itpp/signal/fastica.h>

#include "dialogue.h"
#include "input_processing.h"
#include "text.h"

namespace {

InputNames input_names(int index, int coord) {
  return {format_text("X_%d_%d.txt", index, coord), format_text("Log_%d_%d.txt", index, coord),
          format_text("A_%d_%d.txt", index, coord), format_text("S_%d_%d.txt", index, coord)};
}

void walk_grid(const RunParameters& parameters, std::ostream& console) {
  // 64-bit so that an end of INT_MAX still ends either loop.
  for (long long index = parameters.start_file_index; index <= parameters.end_file_index; ++index) {
    for (long long coord = parameters.start_coord; coord <= parameters.end_coord; ++coord) {
      process_input(input_names(static_cast<int>(index), static_cast<int>(coord)), parameters,
                    FICA_APPROACH_DEFL, console);
    }
  }
}

}  // namespace

int main() {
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
