#include "search/reconstruction_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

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

ReconstructionError check_formed_reconstruction(const itpp::mat& x, const itpp::mat& reconstruction,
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
  const std::size_t rows = static_cast<std::size_t>(x.rows());
  const std::size_t cols = static_cast<std::size_t>(x.cols());
  const std::size_t count = static_cast<std::size_t>(mixing.cols());
  const double* const x_data = x._data();
  const double* const mixing_data = mixing._data();
  const double* const component_data = components._data();
  // The differences are formed column by column, one pass over the components, and summed row by
  // row, which keeps the order of the sums and so their printed digits: a pass for every row took
  // a tenth of an attempt on 64 rows. Each reconstruction still adds its terms in the order of k.
  const std::unique_ptr<double[]> differences(new double[rows * cols]);
  std::vector<double> reconstruction(rows);
  for (std::size_t c = 0; c < cols; ++c) {
    const double* const column = component_data + c * count;
    std::fill(reconstruction.begin(), reconstruction.end(), 0.0);
    for (std::size_t k = 0; k < count; ++k) {
      const double* const mixing_column = mixing_data + k * rows;
      const double component = column[k];
      for (std::size_t r = 0; r < rows; ++r) reconstruction[r] += mixing_column[r] * component;
    }
    const double* const x_column = x_data + c * rows;
    for (std::size_t r = 0; r < rows; ++r) {
      differences[r * cols + c] = x_column[r] - reconstruction[r];
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const double threshold = row_thresholds[r];
    const double* const row = differences.get() + r * cols;
    for (std::size_t c = 0; c < cols; ++c) add_difference(error, row[c], threshold);
  }
  return error;
}

}  // namespace ica
