// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include "apps/batch_programs.h"

int main(int argc, char** argv) {
  return ica::run_batch_program(argc, argv, ica::kIcaCoordBatch);
}
