// The three figures of a reconstruction check, as the console trace shows them and the run log
// records them.
#pragma once

namespace ica {

struct ReconstructionError {
  double total_error_sum = 0.0;
  double error_sum = 0.0;
  int error_count = 0;
};

}  // namespace ica
