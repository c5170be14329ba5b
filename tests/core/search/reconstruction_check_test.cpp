#include "search/reconstruction_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

namespace ica {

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
    const ReconstructionError error = check_formed_reconstruction(x, reconstruction, console);
    EXPECT_EQ(console.str(), std::string(static_cast<size_t>(c.flagged), '.'));
    // The search checks without forming the product; a 1 x 1 identity mixing reproduces the
    // difference exactly, so both forms must judge it alike.
    const ReconstructionError of_product =
        check_reconstruction_of_product(x, row_of({1.0}), reconstruction);
    for (const ReconstructionError& judged : {error, of_product}) {
      EXPECT_EQ(judged.error_count, c.flagged);
      if (std::isnan(c.total)) {
        EXPECT_TRUE(std::isnan(judged.total_error_sum));
        EXPECT_TRUE(std::isnan(judged.error_sum));
      } else {
        EXPECT_EQ(judged.total_error_sum, c.total);
        EXPECT_EQ(judged.error_sum, c.flagged ? c.total : 0.0);
      }
    }
  }
}

TEST(CheckReconstruction, SumsOverAllElementsInRowOrder) {
  itpp::mat x(2, 3), reconstruction(2, 3);
  const double differences[2][3] = {{0.5, -0.1, 0.0}, {-1.0, 0.2, 0.1}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      x(r, c) = 10.0 * r + c;
      reconstruction(r, c) = x(r, c) - differences[r][c];
    }
  }
  std::ostringstream console;
  const ReconstructionError error = check_formed_reconstruction(x, reconstruction, console);
  EXPECT_EQ(error.error_count, 3);
  EXPECT_EQ(console.str(), "...");
  EXPECT_NEAR(error.error_sum, 0.5 + 1.0 + 0.2, 1e-12);
  EXPECT_NEAR(error.total_error_sum, 0.5 + 0.1 + 1.0 + 0.2 + 0.1, 1e-12);
}

TEST(CheckReconstruction, EmptyInputGivesZeros) {
  std::ostringstream console;
  const ReconstructionError error = check_formed_reconstruction(itpp::mat(), itpp::mat(), console);
  EXPECT_EQ(error.error_count, 0);
  EXPECT_EQ(error.total_error_sum, 0.0);
  EXPECT_EQ(error.error_sum, 0.0);
  EXPECT_EQ(console.str(), "");
}

// The product as the reference BLAS forms it: each element summed over the components in order,
// without fused multiply-adds. Other BLAS builds (OpenBLAS) block and fuse, and their last bits
// differ; the check sums in this order whatever BLAS the library runs with.
itpp::mat product_in_order(const itpp::mat& mixing, const itpp::mat& components) {
  itpp::mat product(mixing.rows(), components.cols());
  for (int r = 0; r < mixing.rows(); ++r) {
    for (int c = 0; c < components.cols(); ++c) {
      double sum = 0.0;
      for (int k = 0; k < mixing.cols(); ++k) sum += mixing(r, k) * components(k, c);
      product(r, c) = sum;
    }
  }
  return product;
}

// Without forming the product, the check must give the very sums of the check of the product
// summed in order, so that printed totals keep every digit with any BLAS; the library's own
// product agrees with it to rounding.
TEST(CheckReconstructionOfProduct, GivesTheTotalsOfTheFullProduct) {
  std::mt19937_64 random(99u);
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  auto filled = [&](int rows, int cols) {
    itpp::mat m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m(i) = value(random);
    return m;
  };
  struct Case {
    const char* what;
    int rows;
    int count;
    int cols;
  };
  const Case cases[] = {{"one component", 3, 1, 50},
                        {"square mixing", 4, 4, 200},
                        {"fewer components than rows", 6, 2, 300},
                        {"one column", 3, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const itpp::mat mixing = filled(c.rows, c.count);
    const itpp::mat components = filled(c.count, c.cols);
    itpp::mat x = mixing * components;
    // Perturb some elements beyond the threshold and some within it, and one to NaN.
    for (int i = 0; i < x.size(); i += 3) x(i) += value(random) * 0.2;
    x(x.size() - 1) = std::numeric_limits<double>::quiet_NaN();
    const itpp::mat library_product = mixing * components;
    const itpp::mat product = product_in_order(mixing, components);
    for (int i = 0; i < product.size(); ++i) {
      ASSERT_NEAR(library_product(i), product(i), 1e-12 * (1.0 + std::fabs(product(i))));
    }
    std::ostringstream console;
    const ReconstructionError expected = check_formed_reconstruction(x, product, console);
    const ReconstructionError actual = check_reconstruction_of_product(x, mixing, components);
    EXPECT_EQ(actual.error_count, expected.error_count);
    EXPECT_GT(actual.error_count, 0);
    EXPECT_TRUE(std::isnan(actual.total_error_sum));
    // The sums without the NaN element, compared bit for bit.
    x(x.size() - 1) = 0.0;
    const ReconstructionError finite = check_formed_reconstruction(x, product, console);
    const ReconstructionError finite_actual =
        check_reconstruction_of_product(x, mixing, components);
    EXPECT_EQ(finite_actual.total_error_sum, finite.total_error_sum);
    EXPECT_EQ(finite_actual.error_sum, finite.error_sum);
    EXPECT_EQ(finite_actual.error_count, finite.error_count);
  }
}

}  // namespace

}  // namespace ica
