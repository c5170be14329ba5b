#include "signal/correlation.h"

#include <algorithm>
#include <cmath>

namespace ica {

namespace {

// `values` with the largest magnitude brought into [0.5, 1) by a power of two.
itpp::vec unit_scaled(const itpp::vec& values) {
  double largest = 0;
  for (int i = 0; i < values.size(); ++i) largest = std::max(largest, std::fabs(values[i]));
  int exponent = 0;
  if (largest > 0 && std::isfinite(largest)) std::frexp(largest, &exponent);
  itpp::vec scaled(values.size());
  for (int i = 0; i < values.size(); ++i) scaled[i] = std::ldexp(values[i], -exponent);
  return scaled;
}

double mean_of(const itpp::vec& values) {
  double sum = 0;
  for (int i = 0; i < values.size(); ++i) sum += values[i];
  return sum / values.size();
}

}  // namespace

std::optional<double> correlation(const itpp::vec& unscaled_first,
                                  const itpp::vec& unscaled_second) {
  if (unscaled_first.size() != unscaled_second.size()) return std::nullopt;
  const itpp::vec first = unit_scaled(unscaled_first), second = unit_scaled(unscaled_second);
  const double mean_first = mean_of(first), mean_second = mean_of(second);
  double product = 0, first_square = 0, second_square = 0;
  for (int i = 0; i < first.size(); ++i) {
    const double a = first[i] - mean_first, b = second[i] - mean_second;
    product += a * b;
    first_square += a * a;
    second_square += b * b;
  }
  if (!(first_square > 0) || !(second_square > 0)) return std::nullopt;
  const double r = product / std::sqrt(first_square * second_square);
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

}  // namespace ica
