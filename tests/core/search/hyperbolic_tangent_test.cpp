#include "search/hyperbolic_tangent.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ica {

namespace {

using Tangent = double (*)(double) noexcept;

struct Way {
  const char* name;
  Tangent tangent;
};

// The ways this processor can take; the fused one only where it has the instruction.
std::vector<Way> ways() {
  std::vector<Way> taken = {
      {"without fused multiply-add", &hyperbolic_tangent_without_fused_multiply_add}};
  if (processor_has_fused_multiply_add()) {
    taken.push_back({"with fused multiply-add", &hyperbolic_tangent_with_fused_multiply_add});
  }
  return taken;
}

// How far `computed` lies from the exact tanh(x), in units in the last place of the exact value.
class ExactTangent {
 public:
  ExactTangent() {
    mpfr_init2(exact_, 256);
    mpfr_init2(difference_, 256);
  }
  ~ExactTangent() {
    mpfr_clear(exact_);
    mpfr_clear(difference_);
  }
  ExactTangent(const ExactTangent&) = delete;
  ExactTangent& operator=(const ExactTangent&) = delete;

  double error_in_ulps(double x, double computed) {
    mpfr_set_d(exact_, x, MPFR_RNDN);
    mpfr_tanh(exact_, exact_, MPFR_RNDN);
    int exponent = 0;
    std::frexp(mpfr_get_d(exact_, MPFR_RNDZ), &exponent);
    const double ulp = std::ldexp(1.0, std::max(exponent - 53, -1074));
    mpfr_sub_d(difference_, exact_, computed, MPFR_RNDN);
    return std::fabs(mpfr_get_d(difference_, MPFR_RNDN)) / ulp;
  }

 private:
  mpfr_t exact_;
  mpfr_t difference_;
};

double next_up(double x) {
  return std::nextafter(x, std::numeric_limits<double>::infinity());
}

// The arguments where the computation changes its way: the ends of its range, and the points
// 2x = k ln 2 / 256 with k odd, where the power of two it starts from changes.
std::vector<double> switch_points() {
  std::vector<double> points = {0x1p-28, 22.0};
  for (int k = 1; k < 2 * 8192; k += 2) {
    const double point = k * 0.6931471805599453 / 512.0;
    if (point < 22.0) points.push_back(point);
  }
  return points;
}

TEST(HyperbolicTangent, LiesWithinHalfAnUlpAndAHundredthOfTheExactValue) {
  ExactTangent exact;
  std::mt19937_64 generator(29);
  std::normal_distribution<double> unit_normal(0.0, 1.0);
  std::uniform_int_distribution<int> binade(-32, 4);
  std::vector<double> arguments;
  // Whitened data as the separation hands it over, and every binade of the range at random.
  for (int i = 0; i < 60000; ++i) {
    arguments.push_back(unit_normal(generator));
    arguments.push_back(
        std::ldexp(1.0 + std::generate_canonical<double, 53>(generator), binade(generator)));
  }
  for (double point : switch_points()) {
    double around = point;
    for (int step = 0; step < 3; ++step) around = std::nextafter(around, 0.0);
    for (int step = 0; step < 6; ++step, around = next_up(around)) arguments.push_back(around);
  }
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.name);
    double worst = 0.0;
    double worst_at = 0.0;
    for (double x : arguments) {
      for (double signed_x : {x, -x}) {
        const double error = exact.error_in_ulps(signed_x, way.tangent(signed_x));
        if (error > worst) {
          worst = error;
          worst_at = signed_x;
        }
      }
    }
    EXPECT_LT(worst, 0.51) << "at " << std::hexfloat << worst_at;
  }
}

TEST(HyperbolicTangent, KeepsTheSpecialValuesAndTheEndsOfItsRange) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double smallest = std::numeric_limits<double>::denorm_min();
  struct Case {
    double x;
    double expected;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {smallest, smallest},
      {0x1p-1022, 0x1p-1022},
      {std::nextafter(0x1p-28, 0.0), std::nextafter(0x1p-28, 0.0)},
      {22.0, 1.0},
      {700.0, 1.0},
      {std::numeric_limits<double>::max(), 1.0},
      {infinity, 1.0},
  };
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.name);
    for (const Case& c : cases) {
      for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign * c.x);
        const double result = way.tangent(sign * c.x);
        EXPECT_EQ(result, sign * c.expected);
        EXPECT_EQ(std::signbit(result), sign < 0.0);
      }
    }
    EXPECT_TRUE(std::isnan(way.tangent(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(way.tangent(-std::numeric_limits<double>::quiet_NaN())));
  }
}

// Odd, and never decreasing where one way of computing hands over to the next: a seam there
// would bend the separation's iteration.
TEST(HyperbolicTangent, IsOddAndDoesNotDecreaseAcrossItsSwitchPoints) {
  for (const Way& way : ways()) {
    SCOPED_TRACE(way.name);
    for (double point : switch_points()) {
      double x = point;
      for (int step = 0; step < 8; ++step) x = std::nextafter(x, 0.0);
      double previous = way.tangent(x);
      for (int step = 0; step < 16; ++step) {
        x = next_up(x);
        const double value = way.tangent(x);
        EXPECT_LE(previous, value) << std::hexfloat << "at " << x;
        EXPECT_EQ(way.tangent(-x), -value) << std::hexfloat << "at " << x;
        previous = value;
      }
    }
  }
}

TEST(HyperbolicTangent, TakesTheFusedWayWhereTheProcessorHasIt) {
  const double x = -0x1.d108d75c13041p-3;
  const Tangent expected = processor_has_fused_multiply_add()
                               ? &hyperbolic_tangent_with_fused_multiply_add
                               : &hyperbolic_tangent_without_fused_multiply_add;
  for (double argument : {x, 0.75, 3.5, 1e-5})
    EXPECT_EQ(hyperbolic_tangent(argument), expected(argument));
}

// This test program carries the programs' tanh as they do (apps/separation_tanh.cpp): the
// dynamic linker must hand it to every caller of tanh, the library's among them, in place of
// the C library's, which is 2.1 ulp off at this argument.
TEST(HyperbolicTangent, IsTheTanhTheDynamicLinkerHandsOut) {
  const double x = -0x1.d108d75c13041p-3;
  using CTangent = double (*)(double);
  const auto handed_out = reinterpret_cast<CTangent>(dlsym(RTLD_DEFAULT, "tanh"));
  const auto c_library = reinterpret_cast<CTangent>(dlsym(RTLD_NEXT, "tanh"));
  ASSERT_NE(handed_out, nullptr);
  ASSERT_NE(c_library, nullptr);
  EXPECT_EQ(handed_out(x), hyperbolic_tangent(x));
  EXPECT_NE(c_library(x), hyperbolic_tangent(x));
  ExactTangent exact;
  EXPECT_LT(exact.error_in_ulps(x, handed_out(x)), 0.51);
}

}  // namespace

}  // namespace ica
