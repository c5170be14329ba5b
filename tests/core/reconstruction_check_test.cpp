/*
 * Pins down how a reconstruction is compared with its input: each element's absolute difference
 * goes into a total, and those above a fixed threshold are also counted, summed apart and shown as
 * one dot each on the stream passed in. The cases cover the exact edge of the threshold, NaN,
 * several rows and an empty matrix.
 */
#include "reconstruction_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

itpp::mat row_of(std::initializer_list<double> values) {
  itpp::mat m(1, static_cast<int>(values.size()));
  int c = 0;
  for (double v : values) m(0, c++) = v;
  return m;
}

TEST(ErrorThreshold, IsTheWidenedFloatNearestOneSixth) {
  std::uint64_t bits;
  std::memcpy(&bits, &kErrorThreshold, sizeof bits);
  // The low 29 bits are zero because a float's 23 fraction bits were widened to a double's 52.
  // Rounding to float went upwards, so the threshold lies slightly above 1.0 / 6.0, and a
  // difference of exactly one sixth as a double isn't flagged.
  EXPECT_EQ(bits, 0x3FC5555560000000u);
  EXPECT_NE(kErrorThreshold, 1.0 / 6.0);
}

struct CheckCase {
  const char* what;
  double difference;  // x - reconstruction for a single element
  int flagged;
  double total;  // NaN means "expected NaN"
};

TEST(CheckReconstruction, FlagsByMagnitudeAndNaN) {
  // The smallest double that must be flagged; paired with the threshold itself, it tells a strict
  // comparison from one that includes equality.
  const double above = std::nextafter(kErrorThreshold, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CheckCase cases[] = {
      {"equal", 0.0, 0, 0.0},
      {"exactly the threshold", kErrorThreshold, 0, kErrorThreshold},
      {"next double above the threshold", above, 1, above},
      {"exactly minus the threshold", -kErrorThreshold, 0, kErrorThreshold},
      {"reconstruction far above the input", -0.5, 1, 0.5},
      {"small negative difference", -0.1, 0, 0.1},
      {"large positive difference", 2.0, 1, 2.0},
      {"not a number", nan, 1, nan},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Put the difference on the reconstruction side of a zero input so its sign is exact.
    const itpp::mat x = row_of({0.0});
    const itpp::mat reconstruction = row_of({-c.difference});
    std::ostringstream console;
    const ReconstructionError error = check_reconstruction(x, reconstruction, console);
    EXPECT_EQ(error.error_count, c.flagged);
    EXPECT_EQ(console.str(), std::string(static_cast<size_t>(c.flagged), '.'));
    // NaN compares unequal even to itself, so EXPECT_EQ can't be used; one NaN element makes both
    // sums NaN.
    if (std::isnan(c.total)) {
      EXPECT_TRUE(std::isnan(error.total_error_sum));
      EXPECT_TRUE(std::isnan(error.error_sum));
    } else {
      EXPECT_EQ(error.total_error_sum, c.total);
      EXPECT_EQ(error.error_sum, c.flagged ? c.total : 0.0);
    }
  }
}

TEST(CheckReconstruction, SumsOverAllElementsInRowOrder) {
  itpp::mat x(2, 3), reconstruction(2, 3);
  // 0.5, -1.0 and 0.2 exceed the threshold of about 0.1667 in magnitude and give the three dots;
  // -0.1 and 0.1 add only to the total.
  const double differences[2][3] = {{0.5, -0.1, 0.0}, {-1.0, 0.2, 0.1}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      x(r, c) = 10.0 * r + c;
      reconstruction(r, c) = x(r, c) - differences[r][c];
    }
  }
  std::ostringstream console;
  const ReconstructionError error = check_reconstruction(x, reconstruction, console);
  EXPECT_EQ(error.error_count, 3);
  EXPECT_EQ(console.str(), "...");
  // Subtracting from inputs such as 11.0 rounds, so the recovered differences aren't exact and the
  // sums need a tolerance.
  EXPECT_NEAR(error.error_sum, 0.5 + 1.0 + 0.2, 1e-12);
  EXPECT_NEAR(error.total_error_sum, 0.5 + 0.1 + 1.0 + 0.2 + 0.1, 1e-12);
}

TEST(CheckReconstruction, EmptyInputGivesZeros) {
  std::ostringstream console;
  const ReconstructionError error = check_reconstruction(itpp::mat(), itpp::mat(), console);
  EXPECT_EQ(error.error_count, 0);
  EXPECT_EQ(error.total_error_sum, 0.0);
  EXPECT_EQ(error.error_sum, 0.0);
  EXPECT_EQ(console.str(), "");
}

}  // namespace
