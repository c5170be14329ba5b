// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include <itpp/signal/fastica.h>

#include "batch_main.h"

namespace ica {

namespace {

const ProgramText kProgramText = {
    "ica_coord_batch",
    "",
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
    kBatchExitStatuses,
    "",
};

// Index outer, coordinate inner, the coordinate range restarted for every index.
InputSource grid(const RunParameters& parameters) {
  // 64-bit so that an end of INT_MAX still ends either range.
  return [index = static_cast<long long>(parameters.start_file_index),
          coord = static_cast<long long>(parameters.start_coord),
          parameters](InputNames& names) mutable {
    if (coord > parameters.end_coord) {
      coord = parameters.start_coord;
      ++index;
    }
    if (index > parameters.end_file_index || coord > parameters.end_coord) return false;
    names = input_names({static_cast<int>(index), static_cast<int>(coord++)});
    return true;
  };
}

}  // namespace

}  // namespace ica

int main(int argc, char** argv) {
  const ica::BatchProgram program = {ica::kProgramText,
                                     {ica::kStartFileIndexQuestion,
                                      ica::kEndFileIndexQuestion,
                                      {"start coord : ", &ica::RunParameters::start_coord},
                                      {"end coord : ", &ica::RunParameters::end_coord},
                                      ica::kMinComponentCountQuestion,
                                      ica::kMaxComponentCountQuestion},
                                     ica::grid,
                                     FICA_APPROACH_DEFL};
  return ica::run_batch_program(argc, argv, program);
}
