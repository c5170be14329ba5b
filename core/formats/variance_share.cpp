/*
 * Computes how much of the mixtures' variance each component accounts for, with the sums taken on
 * scaled values. Mixtures, mixing columns and components are each divided by their own power of
 * two, variances are formed from the scaled numbers, and the exponents are put back in one step at
 * the end. The three matrices are indexed without a shape check, so the caller must pass ones that
 * fit together.
 */
#include "formats/variance_share.h"

#include <algorithm>
#include <cmath>

#include <itpp/base/matfunc.h>

namespace ica {

namespace {

double variance_of(const itpp::vec& values) {
  double sum = 0;
  for (int i = 0; i < values.size(); ++i) sum += values[i];
  const double mean = sum / values.size();
  double squares = 0;
  for (int i = 0; i < values.size(); ++i) squares += (values[i] - mean) * (values[i] - mean);
  return squares / values.size();
}

}  // namespace

int scale_exponent(const itpp::vec& values) {
  double largest = 0;
  for (int i = 0; i < values.size(); ++i) largest = std::max(largest, std::fabs(values[i]));
  int exponent = 0;
  // For {3, -6} the largest magnitude is 6 = 0.75 * 2^3, so the exponent is 3 and scaling gives
  // {0.375, -0.75}. All-zero or infinite input keeps exponent 0.
  if (largest > 0 && std::isfinite(largest)) std::frexp(largest, &exponent);
  return exponent;
}

itpp::vec scaled_down(const itpp::vec& values, int exponent) {
  itpp::vec scaled(values.size());
  for (int i = 0; i < values.size(); ++i) scaled[i] = std::ldexp(values[i], -exponent);
  return scaled;
}

VarianceShares variance_shares(const itpp::mat& mixtures, const itpp::mat& mixing,
                               const itpp::mat& components) {
  VarianceShares result;
  // The variances of X and of each component at unit scale, the share scaled back exactly.
  const int x_exponent = scale_exponent(itpp::cvectorize(mixtures));
  double total = 0;
  for (int c = 0; c < mixtures.rows(); ++c) {
    total += variance_of(scaled_down(mixtures.get_row(c), x_exponent));
  }
  // The negated comparison also stops a NaN total from becoming the divisor below.
  if (!(total > 0)) {
    result.fault = "every channel of the mixtures is constant: there is no variance to share";
    return result;
  }
  for (int k = 0; k < components.rows(); ++k) {
    const int mixing_exponent = scale_exponent(mixing.get_col(k));
    const itpp::vec column = scaled_down(mixing.get_col(k), mixing_exponent);
    double weight = 0;
    for (int c = 0; c < mixing.rows(); ++c) weight += column[c] * column[c];
    const itpp::vec component = components.get_row(k);
    const int exponent = scale_exponent(component);
    // Variance grows with the square of a factor, hence the doubled exponent.
    const double share =
        std::ldexp(100 * weight * variance_of(scaled_down(component, exponent)) / total,
                   2 * (mixing_exponent + exponent - x_exponent));
    result.shares.push_back(std::isfinite(share) ? std::optional<double>(share) : std::nullopt);
  }
  return result;
}

}  // namespace ica
