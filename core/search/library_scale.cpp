/*
 * Measures how widely an input's values spread and derives from that the power of two that brings
 * its largest row deviation near one. The spread comes first, as the exponent is chosen from its
 * deviations and bounded by its largest and smallest magnitudes. The scaling then applies that
 * exponent to a matrix, and the negated exponent undoes it as long as the elements stay normal.
 */
#include "search/library_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ica {

namespace {

// The exponent e of a finite nonzero `value` with 2^(e-1) <= |value| < 2^e.
int binary_exponent(double value) {
  int exponent = 0;
  std::frexp(value, &exponent);
  return exponent;
}

}  // namespace

InputSpread input_spread(const itpp::mat& x) {
  const int rows = x.rows();
  const int cols = x.cols();
  InputSpread spread;
  spread.row_deviations.assign(static_cast<std::size_t>(rows), 0.0);
  if (rows == 0 || cols == 0) return spread;
  const double* const data = x._data();
  // The matrix is stored column by column, so the loops below keep the row index innermost to walk
  // memory in order.
  auto value = [&](int r, int c) { return data[static_cast<std::size_t>(c) * rows + r]; };

  std::vector<double> largest(static_cast<std::size_t>(rows), 0.0);
  std::vector<char> varies(static_cast<std::size_t>(rows), 0);
  double smallest = 0.0;
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      const double v = value(r, c);
      const double magnitude = std::fabs(v);
      largest[r] = std::max(largest[r], magnitude);
      // Compared exactly with the row's first value, so that a constant row keeps a deviation of
      // exactly 0 rather than the rounding residue of its mean.
      if (v != value(r, 0)) varies[r] = 1;
      if (magnitude > 0.0 && (smallest == 0.0 || magnitude < smallest)) smallest = magnitude;
    }
  }
  spread.largest_magnitude = *std::max_element(largest.begin(), largest.end());
  spread.smallest_magnitude = smallest;

  // Each row is summed divided by a power of two near its largest value, so that neither the
  // sum nor the squares overflow or underflow whatever its magnitude; the bounds keep the divisor
  // a normal number.
  std::vector<int> exponent(static_cast<std::size_t>(rows), 0);
  std::vector<double> unit(static_cast<std::size_t>(rows), 1.0);
  for (int r = 0; r < rows; ++r) {
    if (!varies[r]) continue;
    // A row whose largest value is 6 gets exponent 3 and is summed in eighths, 6 becoming 0.75.
    exponent[r] = std::clamp(binary_exponent(largest[r]), -1000, 1000);
    unit[r] = std::ldexp(1.0, -exponent[r]);
  }
  std::vector<double> mean(static_cast<std::size_t>(rows), 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) mean[r] += value(r, c) * unit[r];
  }
  for (double& sum : mean) sum /= cols;
  std::vector<double> squares(static_cast<std::size_t>(rows), 0.0);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      const double difference = value(r, c) * unit[r] - mean[r];
      squares[r] += difference * difference;
    }
  }
  for (int r = 0; r < rows; ++r) {
    if (varies[r]) spread.row_deviations[r] = std::ldexp(std::sqrt(squares[r] / cols), exponent[r]);
  }
  return spread;
}

int library_exponent(const InputSpread& spread) {
  const double deviation =
      spread.row_deviations.empty()
          ? 0.0
          : *std::max_element(spread.row_deviations.begin(), spread.row_deviations.end());
  // Negated so that a NaN deviation also leaves the input unscaled.
  if (!(deviation > 0.0)) return 0;
  if (deviation >= kSmallestUnscaledDeviation && deviation <= kLargestUnscaledDeviation) return 0;
  // A deviation of 100 lies below 2^7, which gives -6 and a scaled deviation of 100/64 = 1.5625.
  const int wanted = 1 - binary_exponent(deviation);
  // Every value v, 2^(e-1) <= |v| < 2^e, stays below 2^1024 and at or above 2^-1022.
  const int highest = 1024 - binary_exponent(spread.largest_magnitude);
  const int lowest = -1021 - binary_exponent(spread.smallest_magnitude);
  // Values spread over nearly the whole range of a double leave no exponent that suits both ends;
  // std::clamp must not be called with crossed bounds.
  if (lowest > highest) return 0;
  return std::clamp(wanted, lowest, highest);
}

void scale_by_power_of_two(itpp::mat& matrix, int exponent) {
  if (exponent == 0) return;
  double* const data = matrix._data();
  const int size = matrix.size();
  for (int i = 0; i < size; ++i) data[i] = std::ldexp(data[i], exponent);
}

itpp::mat scaled_by_power_of_two(const itpp::mat& matrix, int exponent) {
  itpp::mat scaled = matrix;
  scale_by_power_of_two(scaled, exponent);
  return scaled;
}

}  // namespace ica
