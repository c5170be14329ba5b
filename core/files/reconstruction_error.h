// The three figures of a reconstruction check, as the console trace shows them and the run log
// records them, and the threshold the check flags by unless a setting gives another.
#pragma once

namespace ica {

// The single-precision number nearest to one sixth, widened: the threshold the stored results
// have always been judged by, so it must not become the double nearest to 1/6.
inline constexpr double kErrorThreshold = static_cast<double>(1.0f / 6.0f);

struct ReconstructionError {
  double total_error_sum = 0.0;
  double error_sum = 0.0;
  int error_count = 0;
};

}  // namespace ica
