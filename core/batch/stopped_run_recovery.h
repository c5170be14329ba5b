// At a batch's start, what killed runs left of the results of its own inputs, of either program,
// is put back whole and told on the console. The batch's lock holds those inputs, so no running
// batch is writing them; what is left of other indices is left to a batch over them.
#pragma once

#include <ostream>

namespace ica {

// Puts back what is left of the results of the inputs of file indices `first_index` to
// `last_index`, which the caller's lock holds.
void recover_stopped_runs(int first_index, int last_index, std::ostream& console);

}  // namespace ica
