// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include "apps/batch_programs.h"
#include "command_line/standard_output.h"

int main(int argc, char** argv) {
  ica::StandardOutputWatch standard_output;
  return standard_output.checked("ica_coord_batch",
                                 ica::run_batch_program(argc, argv, ica::kIcaCoordBatch));
}
