// Matrix text files at full precision: the shortest exact text, and reading it back bit for bit.
#include "formats/matrix_text.h"
#include "support/mixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

namespace ica {

namespace {

TEST(MatrixText, WritesTheShortestExactText) {
  itpp::mat matrix(2, 3);
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so it exposes a detour
  // through float. The smallest subnormal needs one digit and DBL_MAX seventeen, so no fixed
  // precision gives this text.
  const double values[] = {0.1, -0.0, 1e300, 16777217, 5e-324, -DBL_MAX};
  for (int i = 0; i < 6; ++i) matrix(i / 3, i % 3) = values[i];
  EXPECT_EQ(format_matrix_text(matrix),
            "2 3\n0.1 -0 1e+300\n16777217 5e-324 -1.7976931348623157e+308\n");
}

TEST(MatrixText, RoundTripIsBitExact) {
  std::mt19937_64 random(3);
  itpp::mat matrix(7, 300);
  for (int i = 0; i < matrix.size(); ++i) {
    const double value = random_finite_double(random, i % 2 ? 0 : 12);  // subnormals among them
    // Every third value, starting with the first, is negated so that the round trip covers both
    // signs. The fixed seed makes a failing index repeatable.
    matrix._data()[i] = i % 3 ? value : -value;
  }
  const MatrixText got = parse_matrix_text(format_matrix_text(matrix));
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), 7);
  ASSERT_EQ(got.matrix.cols(), 300);
  for (int i = 0; i < matrix.size(); ++i) {
    ASSERT_EQ(bits_of(got.matrix._data()[i]), bits_of(matrix._data()[i])) << i;
  }
}

TEST(MatrixText, ReadsWithTheBatchReadersFaults) {
  EXPECT_EQ(parse_matrix_text("2 2\n1 2\n3 x\n").fault,
            "value 4 (row 2, column 2) is not a number");
  // 1e39 lies beyond the largest float, about 3.4e38, and 0.1 as a float would differ from the
  // double; both must arrive as doubles.
  const MatrixText got = parse_matrix_text("1 2\n0.1 1e39\n");
  ASSERT_EQ(got.fault, "");
  EXPECT_EQ(got.matrix(0, 0), 0.1);
  EXPECT_EQ(got.matrix(0, 1), 1e39);
}

}  // namespace

}  // namespace ica
