// Pearson's correlation at any scale of its series, and where it has no value.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <itpp/base/specmat.h>
#include <itpp/base/vec.h>

#include "signal/correlation.h"

namespace ica {

namespace {

// Two series of 64 samples that correlate partly: a sine, and the sine with a square wave.
itpp::vec sine() {
  itpp::vec values(64);
  for (int n = 0; n < 64; ++n) values[n] = std::sin(2 * M_PI * 3 * n / 64.0);
  return values;
}

itpp::vec sine_and_square() {
  itpp::vec values = sine();
  for (int n = 0; n < 64; ++n) values[n] += n % 2 ? -0.5 : 0.5;
  return values;
}

itpp::vec times_power_of_two(const itpp::vec& values, int exponent) {
  itpp::vec scaled(values.size());
  for (int i = 0; i < values.size(); ++i) scaled[i] = std::ldexp(values[i], exponent);
  return scaled;
}

}  // namespace

// Scaling by a power of two is exact, so the correlation is the same to the last digit; without
// the scaling inside, the squares of 2^600 overflow and those of 2^-600 vanish.
TEST(Correlation, TheSameAtEveryScaleOfEitherSeries) {
  const std::optional<double> unit = correlation(sine(), sine_and_square());
  ASSERT_TRUE(unit);
  // The sine carries 0.5 of the variance 0.5 + 0.25.
  EXPECT_NEAR(*unit, std::sqrt(0.5 / 0.75), 1e-12);
  for (const auto& [first, second] : {std::pair{600, 0}, std::pair{-600, 0}, std::pair{0, 900},
                                      std::pair{-1000, 1000}, std::pair{500, -500}}) {
    SCOPED_TRACE(std::to_string(first) + ", " + std::to_string(second));
    const std::optional<double> r = correlation(times_power_of_two(sine(), first),
                                                times_power_of_two(sine_and_square(), second));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *unit);
  }
}

TEST(Correlation, NoneWithoutVarianceOrOfSeriesOfDifferentLengths) {
  itpp::vec constant(64);
  constant = 3;
  itpp::vec with_infinity = sine();
  with_infinity[5] = INFINITY;
  struct Case {
    const char* what;
    itpp::vec first;
    itpp::vec second;
  };
  const Case cases[] = {
      {"a constant", sine(), constant},
      {"zeros", itpp::zeros(64), sine()},
      {"different lengths", sine(), itpp::vec("1 2 3")},
      {"empty", itpp::vec(), itpp::vec()},
      {"an infinite sample", with_infinity, sine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(correlation(c.first, c.second).has_value());
  }
}

}  // namespace ica
