// Inputs in their own units, end to end: the same mixture recorded at very different scales
// separates as it does at scale one, its results in the input's units, and a relative threshold
// stops every scale and every channel gain at the same count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// Volts, tesla and large units besides order one.
const double kScales[] = {1e-13, 1e-5, 1.0, 1e4, 3e6};

// Four sources in five channels: the fifth principal direction holds the rounding alone.
Rows four_sources_in_five_channels() {
  return mixture(5, 4, 400);
}

Rows scaled(Rows rows, double factor) {
  for (auto& row : rows) {
    for (double& value : row) value *= factor;
  }
  return rows;
}

// A result file read back with the test's own parser.
Rows read_rows(const fs::path& path) {
  std::istringstream in(read_file(path));
  int rows = 0;
  int columns = 0;
  in >> rows >> columns;
  Rows values(static_cast<std::size_t>(std::max(rows, 0)),
              std::vector<double>(static_cast<std::size_t>(std::max(columns, 0))));
  for (auto& row : values) {
    for (double& value : row) in >> value;
  }
  EXPECT_FALSE(in.fail()) << path;
  return values;
}

// The largest difference between `x` and A times S.
double largest_reconstruction_miss(const Rows& x, const Rows& a, const Rows& s) {
  double largest = 0.0;
  for (std::size_t r = 0; r < x.size(); ++r) {
    for (std::size_t c = 0; c < x[r].size(); ++c) {
      double product = 0.0;
      for (std::size_t k = 0; k < s.size(); ++k) product += a[r][k] * s[k][c];
      largest = std::max(largest, std::fabs(x[r][c] - product));
    }
  }
  return largest;
}

// The largest difference between two matrices of one shape, `b` divided by `factor`; infinite
// when the shapes differ.
double largest_difference(const Rows& a, const Rows& b, double factor = 1.0) {
  if (a.size() != b.size()) return INFINITY;
  double largest = 0.0;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return INFINITY;
    for (std::size_t c = 0; c < a[r].size(); ++c) {
      largest = std::max(largest, std::fabs(a[r][c] - b[r][c] / factor));
    }
  }
  return largest;
}

// The population standard deviation of a row.
double deviation(const std::vector<double>& row) {
  double mean = 0.0;
  for (double value : row) mean += value;
  mean /= static_cast<double>(row.size());
  double squares = 0.0;
  for (double value : row) squares += (value - mean) * (value - mean);
  return std::sqrt(squares / static_cast<double>(row.size()));
}

double largest_magnitude(const Rows& rows) {
  double largest = 0.0;
  for (const auto& row : rows) {
    for (double value : row) largest = std::max(largest, std::fabs(value));
  }
  return largest;
}

struct Separation {
  std::vector<AttemptText> attempts;
  Rows mixing;
  Rows components;
};

class InputUnits : public ::testing::TestWithParam<TestedBatchProgram> {
 protected:
  const TestedBatchProgram& program() const { return GetParam(); }

  // Runs the search over `x` from one to five components with tanh and `options`, the results
  // written with every decimal.
  Separation separate(const Rows& x, const std::vector<std::string>& options) const {
    ScratchDirectory scratch;
    write_file(scratch.path / file_name(program(), "X"), matrix_file_text(x));
    const ProgramRun run = run_program(program().path, scratch.path, answers(program(), "1", "5"),
                                       with({"--decimals=17", "--quiet"}, options));
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    Separation separation;
    separation.attempts = logged_attempts(read_file(scratch.path / file_name(program(), "Log")));
    if (fs::exists(scratch.path / file_name(program(), "A"))) {
      separation.mixing = read_rows(scratch.path / file_name(program(), "A"));
      separation.components = read_rows(scratch.path / file_name(program(), "S"));
    }
    return separation;
  }
};

std::string threshold_option(double threshold) {
  std::ostringstream text;
  text.precision(17);
  text << "--threshold=" << threshold;
  return text.str();
}

std::string scale_text(double factor) {
  std::ostringstream text;
  text << factor;
  return text.str();
}

int stop_count(const Separation& separation) {
  return separation.attempts.empty() ? 0 : separation.attempts.back().component_count;
}

TEST_P(InputUnits, EveryScaleSeparatesAsScaleOneInItsOwnUnits) {
  const Rows x = four_sources_in_five_channels();
  const double threshold = 0.08;
  const Separation reference = separate(x, {threshold_option(threshold)});
  ASSERT_EQ(stop_count(reference), 4);
  ASSERT_EQ(reference.attempts.back().error_count, 0);
  ASSERT_EQ(reference.mixing.size(), 5u);
  ASSERT_EQ(reference.components.size(), 4u);
  const double mixing_magnitude = largest_magnitude(reference.mixing);
  const double component_magnitude = largest_magnitude(reference.components);
  for (double factor : kScales) {
    SCOPED_TRACE("scale " + scale_text(factor));
    const Rows input = scaled(x, factor);
    const Separation separation = separate(input, {threshold_option(threshold * factor)});
    ASSERT_EQ(stop_count(separation), stop_count(reference));
    for (std::size_t k = 0; k < separation.attempts.size(); ++k) {
      EXPECT_EQ(separation.attempts[k].component_found, reference.attempts[k].component_found);
      EXPECT_EQ(separation.attempts[k].error_count == 0, reference.attempts[k].error_count == 0);
    }
    EXPECT_EQ(separation.attempts.back().error_count, 0);
    // The inputs are read in single precision, so the scales differ in their last digits.
    EXPECT_LE(largest_difference(reference.components, separation.components),
              1e-4 * component_magnitude);
    EXPECT_LE(largest_difference(reference.mixing, separation.mixing, factor),
              1e-4 * mixing_magnitude);
    ASSERT_EQ(separation.mixing.size(), 5u);
    EXPECT_LE(largest_reconstruction_miss(input, separation.mixing, separation.components),
              threshold * factor);
  }
}

TEST_P(InputUnits, ARelativeThresholdStopsEveryScaleAndGainAtOneCount) {
  Rows louder_channel = four_sources_in_five_channels();
  for (double& value : louder_channel[2]) value *= 1000.0;
  const std::vector<std::string> relative = {"--relative-threshold=0.01"};
  for (double factor : kScales) {
    struct Case {
      const char* what;
      Rows input;
    };
    const Case cases[] = {{"every channel alike", scaled(four_sources_in_five_channels(), factor)},
                          {"one channel 1000 times louder", scaled(louder_channel, factor)}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", scale " + scale_text(factor));
      const Separation separation = separate(c.input, relative);
      EXPECT_EQ(stop_count(separation), 4);
      ASSERT_FALSE(separation.attempts.empty());
      EXPECT_EQ(separation.attempts.back().error_count, 0);
      EXPECT_GT(separation.attempts.front().error_count, 0);
      ASSERT_EQ(separation.mixing.size(), 5u);
      for (std::size_t r = 0; r < c.input.size(); ++r) {
        EXPECT_LE(largest_reconstruction_miss({c.input[r]}, {separation.mixing[r]},
                                              separation.components),
                  0.01 * deviation(c.input[r]))
            << "row " << r;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, InputUnits,
                         ::testing::Values(kTestedIcaBatch, kTestedIcaCoordBatch), program_name);

}  // namespace

}  // namespace ica
