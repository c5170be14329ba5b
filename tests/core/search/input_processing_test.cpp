#include "search/input_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "support/batch_texts.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

InputNames names_in(const fs::path& directory, const fs::path& log_directory) {
  return {(directory / "X.txt").string(), (log_directory / "Log.txt").string(),
          (directory / "A.txt").string(), (directory / "S.txt").string(),
          (directory / "W.txt").string()};
}

// An input whose header promises more columns than any search reaches: one attempt at the
// largest count, the only one the bounds allow, and no overflow past it.
TEST(ProcessInput, TheLargestMaximumEndsTheSearchAtTheColumnCount) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path);
  InputSettings parameters;
  parameters.search.min_component_count = 2147483647;
  parameters.search.max_component_count = 2147483647;
  parameters.search.nonlinearity = 20;
  InputWork work = work_on_the_spot(names, parameters);
  work.load = [] {
    LoadedInput input;
    input.opened = true;
    input.x.matrix = "1 2 3 4; 2 1 0 5; 0 3 1 1";
    input.x.row_count = 3;
    input.x.column_count = 2147483647;
    return std::make_shared<const LoadedInput>(input);
  };
  std::vector<int> counts;
  const auto separate = work.attempt;
  work.attempt = [&](const itpp::mat& x, int component_count) {
    counts.push_back(component_count);
    return separate(x, component_count);
  };
  std::ostringstream console;
  process_input(names, parameters, console, work);
  EXPECT_EQ(counts, std::vector<int>{2147483647});
  EXPECT_NE(console.str().find("Number of ICs : 2147483647\nseparate ica : \nCompute Error\n"),
            std::string::npos)
      << console.str();
  EXPECT_TRUE(fs::exists(names.component_result));
}

// The log stays open through the search, so that a log deleted or replaced in between cannot
// end it half way; its content is flushed as each attempt starts and ends, as a closed log would
// be.
TEST(ProcessInput, TheLogHoldsEachAttemptOnceItIsDone) {
  ScratchDirectory scratch;
  const InputNames names = names_in(scratch.path, scratch.path);
  write_file(names.input_matrix, "3 4\n1 2 3 4\n2 1 0 5\n0 3 1 1\n");
  InputSettings parameters;
  parameters.search.min_component_count = 1;
  parameters.search.max_component_count = 3;
  parameters.search.nonlinearity = 20;
  InputWork work = work_on_the_spot(names, parameters);
  std::vector<std::string> log_before_attempt;
  const auto separate = work.attempt;
  work.attempt = [&](const itpp::mat& x, int component_count) {
    log_before_attempt.push_back(read_file(names.run_log));
    if (component_count == 2) fs::remove(names.run_log);
    return separate(x, component_count);
  };
  std::ostringstream console;
  process_input(names, parameters, console, work);
  ASSERT_EQ(log_before_attempt.size(), 3u);
  EXPECT_EQ(log_before_attempt[0],
            expected_log(names.input_matrix, 20, {}) + "Number of ICs : 1\nSeparate ICA\n");
  EXPECT_NE(log_before_attempt[1].find("#Error"), std::string::npos);
  EXPECT_NE(console.str().find("Number of ICs : 3"), std::string::npos) << console.str();
  EXPECT_TRUE(fs::exists(names.component_result));
}

// The search hands the library at most the row count, which must not change what it finds.
TEST(FastICA, ACountAboveTheRowCountSeparatesLikeTheRowCount) {
  const itpp::mat x = "1 2 3 4 0 2; 2 1 0 5 1 1; 0 3 1 1 4 2";
  for (int approach : {FICA_APPROACH_SYMM, FICA_APPROACH_DEFL}) {
    SCOPED_TRACE(approach);
    itpp::mat components[2];
    const int counts[2] = {3, 6};
    for (int i = 0; i < 2; ++i) {
      itpp::RNG_reset(kLibraryDefaultSeed);
      itpp::Fast_ICA solver(x);
      solver.set_non_linearity(FICA_NONLIN_TANH);
      solver.set_approach(approach);
      solver.set_nrof_independent_components(counts[i]);
      solver.separate();
      components[i] = solver.get_independent_components();
    }
    ASSERT_EQ(components[0].rows(), 3);
    EXPECT_EQ(components[0], components[1]);
  }
}

double largest_difference(const itpp::mat& a, const itpp::mat& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
  double largest = 0.0;
  for (int i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a(i) - b(i)));
  return largest;
}

TEST(RowThresholds, AreAbsoluteOrRelativeToEachRowsDeviation) {
  struct Case {
    const char* what;
    std::optional<double> threshold;
    std::optional<double> relative_threshold;
    std::vector<double> deviations;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"the default", std::nullopt, std::nullopt, {1e-5, 3.0}, {kErrorThreshold, kErrorThreshold}},
      {"absolute", 0.25, std::nullopt, {1e-5, 3.0, 0.0}, {0.25, 0.25, 0.25}},
      {"relative", std::nullopt, 0.25, {1e-5, 3.0}, {2.5e-6, 0.75}},
      // A row without spread is measured by the input's largest.
      {"relative, a constant row", std::nullopt, 0.5, {0.0, 4.0, 2.0}, {2.0, 2.0, 1.0}},
      {"relative, no row varies", std::nullopt, 0.5, {0.0, 0.0}, {0.0, 0.0}},
      {"no rows", std::nullopt, 0.5, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchSettings settings;
    settings.options.threshold = c.threshold;
    settings.options.relative_threshold = c.relative_threshold;
    EXPECT_EQ(row_thresholds(settings, c.deviations), c.expected);
  }
}

// The library is handed an input in volts or tesla at order one: it finds the components it
// finds at scale one, the mixing matrix comes back in the input's units and the separating
// matrix the other way, so that A times S and W times the input hold in those units.
TEST(SeparateAndCheck, ResultsAreInTheInputsUnits) {
  const itpp::mat x = matrix_of(mixture(5, 4, 400));
  InputSettings settings;
  settings.search.max_component_count = 5;
  settings.search.nonlinearity = FICA_NONLIN_TANH;
  settings.output.unmixing = true;
  const double threshold = 0.08;
  // 2^-20 keeps every digit, so the library is handed exactly what it is handed at scale one;
  // the others are handed the same digits but for the input's own rounding.
  for (double factor : {std::ldexp(1.0, -20), 1e-13, 1e-5, 1.0, 1e4, 3e6}) {
    SCOPED_TRACE(factor);
    settings.search.options.threshold = threshold;
    itpp::RNG_reset(kLibraryDefaultSeed);
    const AttemptOutcome reference = separate_and_check(x, 4, settings);
    ASSERT_TRUE(reference.ends_search);
    settings.search.options.threshold = threshold * factor;
    const itpp::mat scaled = x * factor;
    itpp::RNG_reset(kLibraryDefaultSeed);
    const AttemptOutcome outcome = separate_and_check(scaled, 4, settings);
    ASSERT_TRUE(outcome.found_component);
    ASSERT_TRUE(outcome.ends_search);
    EXPECT_EQ(outcome.error.error_count, 0);
    ASSERT_EQ(outcome.components.rows(), 4);
    EXPECT_LE(largest_difference(outcome.components, reference.components), 1e-9);
    EXPECT_LE(largest_difference(outcome.mixing / factor, reference.mixing), 1e-9);
    EXPECT_LE(largest_difference(outcome.separating * factor, reference.separating), 1e-9);
    EXPECT_LE(largest_difference(outcome.mixing * outcome.components, scaled), threshold * factor);
    if (factor == std::ldexp(1.0, -20)) {
      EXPECT_EQ(outcome.components, reference.components);
      EXPECT_EQ(outcome.mixing, reference.mixing * factor);
      EXPECT_EQ(outcome.separating, reference.separating / factor);
    }
  }
}

}  // namespace

}  // namespace ica
