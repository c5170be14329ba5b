/*
 * Checks how the optional absolute and relative settings become one error threshold per row, given
 * the rows' deviations.
 */
#include "search/search_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ica {

namespace {

TEST(RowThresholds, AreAbsoluteOrRelativeToEachRowsDeviation) {
  struct Case {
    const char* what;
    // At most one of the two thresholds is set in a case; with neither, each row gets
    // kErrorThreshold whatever its deviation.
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
    // Exact comparison works because the relative factors 0.25 and 0.5 are powers of two: 1e-5 *
    // 0.25 is precisely the double 2.5e-6.
    EXPECT_EQ(row_thresholds(settings, c.deviations), c.expected);
  }
}

}  // namespace

}  // namespace ica
