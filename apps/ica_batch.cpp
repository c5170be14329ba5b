// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include "apps/batch_programs.h"
#include "command_line/standard_output.h"

int main(int argc, char** argv) {
  ica::StandardOutputWatch standard_output;
  return standard_output.checked("ica_batch", ica::run_batch_program(argc, argv, ica::kIcaBatch));
}
