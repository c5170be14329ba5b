#include "search/reconstruction_check.h"

#include <cmath>
#include <cstddef>

namespace ica {

namespace {

// Adds one element's difference to the sums; true when the element is flagged.
bool add_difference(ReconstructionError& error, double difference, double threshold) {
  const double magnitude = std::fabs(difference);
  error.total_error_sum += magnitude;
  if (!is_flagged(difference, threshold)) return false;
  ++error.error_count;
  error.error_sum += magnitude;
  return true;
}

}  // namespace

ReconstructionError check_reconstruction(const itpp::mat& x, const itpp::mat& reconstruction,
                                         std::ostream& console, double threshold) {
  ReconstructionError error;
  for (int r = 0; r < x.rows(); ++r) {
    for (int c = 0; c < x.cols(); ++c) {
      if (add_difference(error, x(r, c) - reconstruction(r, c), threshold)) console << '.';
    }
  }
  return error;
}

ReconstructionError check_reconstruction_of_product(const itpp::mat& x, const itpp::mat& mixing,
                                                    const itpp::mat& components, double threshold) {
  return check_reconstruction_of_product(
      x, mixing, components, std::vector<double>(static_cast<std::size_t>(x.rows()), threshold));
}

ReconstructionError check_reconstruction_of_product(const itpp::mat& x, const itpp::mat& mixing,
                                                    const itpp::mat& components,
                                                    const std::vector<double>& row_thresholds) {
  ReconstructionError error;
  const int rows = x.rows();
  const int cols = x.cols();
  const int count = mixing.cols();
  const double* const x_data = x._data();
  const double* const mixing_data = mixing._data();
  const double* const component_data = components._data();
  // Row by row keeps the summation order of the sums, and so their printed digits, unchanged.
  for (int r = 0; r < rows; ++r) {
    const double threshold = row_thresholds[static_cast<std::size_t>(r)];
    for (int c = 0; c < cols; ++c) {
      const double* const column = component_data + static_cast<std::size_t>(c) * count;
      double reconstruction = 0.0;
      for (int k = 0; k < count; ++k) {
        reconstruction += mixing_data[static_cast<std::size_t>(k) * rows + r] * column[k];
      }
      add_difference(error, x_data[static_cast<std::size_t>(c) * rows + r] - reconstruction,
                     threshold);
    }
  }
  return error;
}

}  // namespace ica
