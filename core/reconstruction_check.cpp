#include "reconstruction_check.h"

#include <cmath>

ReconstructionError check_reconstruction(const itpp::mat& x, const itpp::mat& reconstruction,
                                         std::ostream& console) {
  ReconstructionError error;
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) {
      const double difference = x(r, c) - reconstruction(r, c);
      const double magnitude = std::fabs(difference);
      // A NaN difference means the separation broke down; it must never pass as a match.
      if (magnitude > kErrorThreshold || std::isnan(difference)) {
        console << '.';
        ++error.error_count;
        error.error_sum += magnitude;
      }
      error.total_error_sum += magnitude;
    }
  }
  return error;
}
