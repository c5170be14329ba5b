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

const ProgramText kProgramText = {
    "ica_coord_batch",
    "Separate the mixture matrices X_<index>_<coord>.txt of a grid of indices and\n"
    "coordinates in the working directory with the FastICA algorithm of IT++\n"
    "(deflation approach). For each input the component count grows from the\n"
    "minimum until the mixing matrix times the components reproduces every element\n"
    "within 0.1666666716337204, or until the maximum; then the mixing matrix and the\n"
    "components are written.\n",
    "Without options the program asks on standard input, in this order:\n"
    "  start file index :     first index of the range\n"
    "  end file endex :       last index, included\n"
    "  start coord :          first coordinate of every index\n"
    "  end coord :            last coordinate, included\n"
    "  min component count :  first component count tried (below 1 starts at 1)\n"
    "  max component count :  last component count tried\n"
    "  select :               non-linearity: 10 pow3, 20 tanh, 30 gauss, 40 skew\n"
    "Answers may stand on one line, separated by blanks. At the end the program\n"
    "waits for Enter.\n"
    "\n"
    "Files, in the working directory:\n"
    "  X_<index>_<coord>.txt    input matrix, read\n"
    "  A_<index>_<coord>.txt    mixing matrix, written\n"
    "  S_<index>_<coord>.txt    independent components, one per row, written\n"
    "  Log_<index>_<coord>.txt  run log of the input, created anew\n"
    "\n"
    "Example: indices 1 and 2, coordinates 0 and 1, one to four components, tanh:\n"
    "  printf '1 2 0 1 1 4 20\\n' | ica_coord_batch\n",
};

InputNames input_names(int index, int coord) {
  return {format_text("X_%d_%d.txt", index, coord), format_text("Log_%d_%d.txt", index, coord),
          format_text("A_%d_%d.txt", index, coord), format_text("S_%d_%d.txt", index, coord)};
}

void walk_grid(const RunParameters& parameters, int jobs, std::ostream& console) {
  if (jobs > 1) {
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
    run_parallel_batch(next_input, parameters, FICA_APPROACH_DEFL, console, jobs);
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
  const CommandLine command_line =
      parse_command_line(argc, argv, kProgramText, std::cout, std::cerr);
  if (command_line.exit_now) return command_line.exit_status;
  reuse_freed_matrix_memory();
  const std::vector<Question> questions = {
      {"start file index : ", &RunParameters::start_file_index},
      {"end file endex : ", &RunParameters::end_file_index},
      {"start coord : ", &RunParameters::start_coord},
      {"end coord : ", &RunParameters::end_coord},
      {"min component count : ", &RunParameters::min_component_count},
      {"max component count : ", &RunParameters::max_component_count},
  };
  return run_dialogue(std::cin, std::cout, questions,
                      [&](const RunParameters& parameters, std::ostream& console) {
                        walk_grid(parameters, command_line.jobs, console);
                      });
}
