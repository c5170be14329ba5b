// The two batch programs, what sets each apart: ica_batch over an index range with the symmetric
// approach, ica_coord_batch over a grid of indices and coordinates with the deflation approach.
#pragma once

#include "apps/batch_main.h"

namespace ica {

extern const BatchProgram kIcaBatch;
extern const BatchProgram kIcaCoordBatch;

}  // namespace ica
