/*
 * Measuring how far each row of an input spreads, turning that into one power of two, and applying
 * it to the whole matrix are checked here as a chain. input_spread supplies deviations and extreme
 * magnitudes, library_exponent picks the exponent from them, and the scaling functions apply it to
 * a copy or in place. A power of two moves only the exponent of a normal double, which is why
 * several checks demand exact equality.
 */
#include "search/library_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/mixtures.h"

namespace ica {

namespace {

// The deviation of each row, summed plainly: what input_spread must give where nothing overflows.
std::vector<double> plain_deviations(const Rows& rows) {
  // Divides by the value count, not one less. The squares overflow or vanish at extreme
  // magnitudes, so call this only on rows of moderate size.
  std::vector<double> deviations;
  for (const auto& row : rows) {
    double mean = 0.0;
    for (double value : row) mean += value;
    mean /= static_cast<double>(row.size());
    double squares = 0.0;
    for (double value : row) squares += (value - mean) * (value - mean);
    deviations.push_back(std::sqrt(squares / static_cast<double>(row.size())));
  }
  return deviations;
}

TEST(InputSpread, GivesEachRowsDeviationAtAnyMagnitude) {
  const Rows x = mixture(4, 3, 200);
  const std::vector<double> expected = plain_deviations(x);
  for (double factor : {1.0, 1e-300, 1e-13, 1e-5, 1e4, 3e6, 1e300}) {
    SCOPED_TRACE(factor);
    Rows scaled = x;
    for (auto& row : scaled) {
      for (double& value : row) value *= factor;
    }
    const InputSpread spread = input_spread(matrix_of(scaled));
    ASSERT_EQ(spread.row_deviations.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      // The expected deviations come from the unscaled rows, because squaring values near 1e300
      // would overflow and near 1e-300 would give zero. Dividing the factor out makes the results
      // comparable.
      EXPECT_NEAR(spread.row_deviations[r] / factor, expected[r], 1e-12 * expected[r]);
    }
  }
  // A row of equal values has no spread at all, whatever rounding its mean would have.
  const InputSpread constant = input_spread(matrix_of({{0.1, 0.1, 0.1}, {0.0, 0.0, 2.0}}));
  // In doubles 0.1 + 0.1 + 0.1 divided by 3 is slightly above 0.1, so a plain mean would leave a
  // tiny deviation here instead of exact zero.
  EXPECT_EQ(constant.row_deviations[0], 0.0);
  EXPECT_GT(constant.row_deviations[1], 0.0);
  EXPECT_EQ(constant.largest_magnitude, 2.0);
  // The second row holds zeros, yet the smallest magnitude is 0.1: zeros are left out.
  EXPECT_EQ(constant.smallest_magnitude, 0.1);
  EXPECT_TRUE(input_spread(itpp::mat()).row_deviations.empty());
}

TEST(LibraryExponent, BringsTheLargestDeviationToOrderOne) {
  struct Case {
    const char* what;
    Rows x;
    bool unscaled;  // else the largest deviation becomes 1 to 2
  };
  const Rows x = mixture(3, 3, 200);
  auto scaled = [&x](double factor) {
    Rows rows = x;
    for (auto& row : rows) {
      for (double& value : row) value *= factor;
    }
    return rows;
  };
  const std::vector<double> deviations = plain_deviations(x);
  const double largest = *std::max_element(deviations.begin(), deviations.end());
  const Case cases[] = {
      {"order one", x, true},
      {"a deviation just within the lower bound", scaled(0.0625 / largest), true},
      {"a deviation just within the upper bound", scaled(16.0 / largest), true},
      {"tesla", scaled(1e-13), false},
      {"volts", scaled(1e-5), false},
      {"a deviation just below the lower bound", scaled(0.06 / largest), false},
      {"large units", scaled(1e4), false},
      {"larger", scaled(3e6), false},
      {"near the double limit", scaled(1e300), false},
      {"no spread", {{5.0, 5.0}, {1e-20, 1e-20}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InputSpread spread = input_spread(matrix_of(c.x));
    const int exponent = library_exponent(spread);
    if (c.unscaled) {
      EXPECT_EQ(exponent, 0);
      continue;
    }
    // For a deviation of 0.06 the exponent is 5, since 0.06 * 32 = 1.92 while 0.06 * 16 = 0.96
    // falls short of 1.
    const double scaled_deviation = std::ldexp(
        *std::max_element(spread.row_deviations.begin(), spread.row_deviations.end()), exponent);
    EXPECT_GE(scaled_deviation, 1.0);
    EXPECT_LT(scaled_deviation, 2.0);
  }
}

TEST(LibraryExponent, KeepsEveryValueAFiniteNormalNumber) {
  // One value near the largest double beside a tiny one: the deviation asks for a power that
  // would overflow the largest value or flush the smallest.
  struct Case {
    const char* what;
    Rows x;
  };
  // In the first case the largest deviation is about 4.7e-301, which asks for 2^998 and would take
  // 1e300 to infinity. In the second it is about 9.4e299, which asks for 2^-996 and would take
  // 1e-300 to zero.
  const Case cases[] = {
      {"a tiny deviation beside a huge value", {{1e300, 1e300, 1e300}, {0.0, 1e-300, 0.0}}},
      {"a huge deviation beside a tiny value", {{1e300, -1e300, 1e300}, {1e-300, 1e-300, 1e-300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const itpp::mat x = matrix_of(c.x);
    const int exponent = library_exponent(input_spread(x));
    const itpp::mat scaled = scaled_by_power_of_two(x, exponent);
    for (int i = 0; i < x.size(); ++i) {
      // Zero stays zero under any power and isnormal is false for it.
      if (x(i) == 0.0) continue;
      EXPECT_TRUE(std::isnormal(scaled(i))) << i;
      EXPECT_EQ(bits_of(std::ldexp(scaled(i), -exponent)), bits_of(x(i))) << i;
    }
  }
}

TEST(ScaleByPowerOfTwo, ChangesNoDigit) {
  std::mt19937_64 random(17);
  itpp::mat x(4, 50);
  for (int i = 0; i < x.size(); ++i) {
    x(i) = std::uniform_real_distribution<double>(-5.0, 5.0)(random);
  }
  for (int exponent : {-60, -17, 0, 23, 400}) {
    SCOPED_TRACE(exponent);
    itpp::mat scaled = scaled_by_power_of_two(x, exponent);
    for (int i = 0; i < x.size(); ++i) {
      EXPECT_EQ(scaled(i), x(i) * std::ldexp(1.0, exponent));
    }
    // Undoing the power in place must restore the very bits, which holds because no value leaves
    // the normal range on the way.
    scale_by_power_of_two(scaled, -exponent);
    for (int i = 0; i < x.size(); ++i) EXPECT_EQ(bits_of(scaled(i)), bits_of(x(i)));
  }
}

}  // namespace

}  // namespace ica
