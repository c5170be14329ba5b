// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include "apps/batch_programs.h"

int main(int argc, char** argv) {
  return ica::run_batch_program(argc, argv, ica::kIcaBatch);
}
