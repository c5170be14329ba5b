// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include <itpp/signal/fastica.h>

#include "batch_main.h"

namespace ica {

namespace {

const ProgramText kProgramText = {
    "ica_batch",
    "",
    "Separate the mixture matrices X_<index>.txt of an index range in the working\n"
    "directory with the FastICA algorithm of IT++ (symmetric approach). For each\n"
    "input the component count grows from the minimum until the mixing matrix times\n"
    "the components reproduces every element within 0.1666666716337204, or until\n"
    "the maximum; then the mixing matrix and the components are written.\n",
    "Without options the program asks on standard input, in this order:\n"
    "  start file index :     first index of the range\n"
    "  end file endex :       last index, included\n"
    "  min component count :  first component count tried (below 1 starts at 1)\n"
    "  max component count :  last component count tried\n"
    "  select :               non-linearity: 10 pow3, 20 tanh, 30 gauss, 40 skew\n"
    "Answers may stand on one line, separated by blanks. At the end the program\n"
    "waits for Enter.\n"
    "\n"
    "Files, in the working directory:\n"
    "  X_<index>.txt    input matrix, read\n"
    "  A_<index>.txt    mixing matrix, written\n"
    "  S_<index>.txt    independent components, one per row, written\n"
    "  Log_<index>.txt  run log of the input, created anew\n"
    "\n"
    "Example: indices 1 to 3, one to four components, tanh, unattended:\n"
    "  printf '1 3 1 4 20\\n' | ica_batch\n",
    kBatchExitStatuses,
    "",
};

InputSource file_indices(const RunParameters& parameters) {
  // 64-bit so that an end index of INT_MAX still ends the walk.
  return [index = static_cast<long long>(parameters.start_file_index),
          end = parameters.end_file_index](InputNames& names) mutable {
    if (index > end) return false;
    names = input_names({static_cast<int>(index++), std::nullopt});
    return true;
  };
}

}  // namespace

}  // namespace ica

int main(int argc, char** argv) {
  const ica::BatchProgram program = {
      ica::kProgramText,
      {ica::kStartFileIndexQuestion, ica::kEndFileIndexQuestion, ica::kMinComponentCountQuestion,
       ica::kMaxComponentCountQuestion},
      ica::file_indices,
      FICA_APPROACH_SYMM};
  return ica::run_batch_program(argc, argv, program);
}
