// The power of two an input is multiplied by before the library separates it, so that the
// library's absolute limits act on data in any units as they do on data of order one.
//
// The library keeps a principal direction only when its variance exceeds 1e-9 (FICA_TOL), and
// picks its directions between limits 1 below the smallest and 1 above the largest variance; in
// volts or tesla it drops directions, or all of them, and from variances of 2^53 on (values of
// about 1e8) the leading one. Multiplying by a power of two changes no digit, and the library's
// arithmetic follows it exactly: its mixing matrix comes out multiplied by the power, its
// separating matrix divided by it, and its components unchanged.
#pragma once

#include <vector>

#include <itpp/base/mat.h>

namespace ica {

// How the values of an input spread.
struct InputSpread {
  // The population standard deviation of each row: the root of the mean squared difference from
  // the row's mean, over the column count. Exactly 0 for a row whose values are all equal.
  std::vector<double> row_deviations;
  double largest_magnitude = 0.0;
  double smallest_magnitude = 0.0;  // of the values that are not zero; 0 when none is
};

InputSpread input_spread(const itpp::mat& x);

// The largest row deviation within which an input is handed to the library as it is, and the
// smallest: inputs of order one, such as the examples and every benchmark shape, keep their bytes.
inline constexpr double kLargestUnscaledDeviation = 16.0;
inline constexpr double kSmallestUnscaledDeviation = 1.0 / 16.0;

// The exponent p for which the library is handed x * 2^p. 0 when the largest row deviation lies
// between the two above, or when no row varies; otherwise the p that brings that deviation to
// between 1 and 2, as far as every value of x stays a finite normal number.
int library_exponent(const InputSpread& spread);

// `matrix` times 2^exponent, element by element; exact for any element that stays normal.
itpp::mat scaled_by_power_of_two(const itpp::mat& matrix, int exponent);
void scale_by_power_of_two(itpp::mat& matrix, int exponent);

}  // namespace ica
