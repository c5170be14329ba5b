// The numbers behind the overview of a large batch, and the overview script drawn from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "summary/overview_statistics.h"
#include "summary/summary_plot.h"

namespace ica {

namespace {

// The flagged count goes into `error_count`, and `has_totals` marks it as written. The error sums
// keep their defaults, as the tests here compare only counts.
LoggedAttempt with_totals(int component_count, int flagged) {
  LoggedAttempt attempt;
  attempt.component_count = component_count;
  attempt.error_count = flagged;
  attempt.has_totals = true;
  return attempt;
}

// `has_totals` keeps its default here, so the attempt still counts as the place where an input
// stopped but adds no value to the flagged spread.
LoggedAttempt without_totals(int component_count) {
  LoggedAttempt attempt;
  attempt.component_count = component_count;
  attempt.component_found = false;
  return attempt;
}

// The last attempt of a log a stopped run left: it found components, but no totals were written.
LoggedAttempt unended(int component_count) {
  LoggedAttempt attempt;
  attempt.component_count = component_count;
  return attempt;
}

// The outcome is set by hand and not derived from the attempts, so a caller has to pass attempts
// that fit it.
InputSummary input(const std::string& name, InputOutcome outcome,
                   std::vector<LoggedAttempt> attempts) {
  InputSummary summary;
  summary.log.input_name = name;
  summary.log_name = "Log_" + name;
  summary.log.outcome = outcome;
  summary.log.attempts = std::move(attempts);
  return summary;
}

// Inputs that separate at 2, one at 4 that reaches the maximum, and one of every other ending.
std::vector<InputSummary> mixed_batch(int first_flagged) {
  // `first_flagged` changes only the first attempt of "a": 10 completes the even series 0 to 50 at
  // one component, and 5000 makes the counts wide enough for a log scale. Keep "a" and "b" in
  // front, because the overview test cuts the batch down to its first two inputs.
  return {
      input("a", InputOutcome::separated, {with_totals(1, first_flagged), with_totals(2, 0)}),
      input("b", InputOutcome::separated, {with_totals(1, 20), with_totals(2, 0)}),
      input("c", InputOutcome::maximum_reached,
            {with_totals(1, 30), with_totals(2, 12), with_totals(3, 6), with_totals(4, 2)}),
      // The unfinished attempt and the one that found no component have no flagged count.
      input("d", InputOutcome::unfinished, {with_totals(1, 40), with_totals(2, 9), unended(3)}),
      input("e", InputOutcome::no_component_found, {with_totals(1, 50), without_totals(2)}),
      input("f", InputOutcome::cannot_write, {with_totals(1, 0)}),
      input("g", InputOutcome::cannot_open, {}),
      input("h", InputOutcome::nothing_tried, {}),
  };
}

// The rank is fraction * (n - 1) in the sorted values, and the result lies between its two
// neighbours. For 0 0 0 5 at 0.9 the rank is 2.7, giving 0 + 0.7 * 5 = 3.5. A single value has
// rank 0 at any fraction, so it is its own percentile.
TEST(OverviewStatistics, PercentileInterpolatesBetweenClosestRanks) {
  struct PercentileCase {
    std::vector<double> values;
    double fraction;
    double expected;
  };
  const PercentileCase cases[] = {
      {{7, 3, 10, 1, 5, 2, 9, 4, 8, 6}, 0.1, 1.9},  // rank 0.9, unsorted on the way in
      {{7, 3, 10, 1, 5, 2, 9, 4, 8, 6}, 0.5, 5.5},
      {{7, 3, 10, 1, 5, 2, 9, 4, 8, 6}, 0.9, 9.1},
      {{7, 3, 10, 1, 5, 2, 9, 4, 8, 6}, 0.0, 1},
      {{7, 3, 10, 1, 5, 2, 9, 4, 8, 6}, 1.0, 10},
      {{3, 1, 2}, 0.5, 2},  // an odd count has its middle value as median
      {{3, 1, 2}, 0.25, 1.5},
      {{0, 10}, 0.1, 1},
      {{0, 10}, 0.9, 9},
      {{0, 0, 0, 5}, 0.5, 0},
      {{0, 0, 0, 5}, 0.9, 3.5},
      {{42}, 0.1, 42},
      {{42}, 0.9, 42},
  };
  for (const PercentileCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fraction " << c.fraction << " of " << c.values.size());
    // Interpolated results such as 9.1 carry rounding error, so the comparison allows a few units
    // in the last place.
    EXPECT_DOUBLE_EQ(ica::percentile(c.values, c.fraction), c.expected);
  }
}

TEST(OverviewStatistics, StopsAreCountedAtTheLastAttemptByOutcome) {
  // Each input counts once, at the component count of its last attempt: "f" at 1, "a", "b" and "e"
  // at 2, "d" at 3 and "c" at 4. "g" and "h" have no attempt and go to `without_attempt`, so the
  // bars and that number add up to the 8 inputs.
  const ica::StopHistogram histogram = ica::stop_histogram(mixed_batch(10));
  struct Expected {
    int component_count, separated, maximum_reached, other;
  };
  const Expected expected[] = {{1, 0, 0, 1}, {2, 2, 0, 1}, {3, 0, 0, 1}, {4, 0, 1, 0}};
  // A wrong number of rows has to end the test here, since the loop indexes `expected` by the
  // histogram's size.
  ASSERT_EQ(histogram.counts.size(), std::size(expected));
  for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
    SCOPED_TRACE(expected[i].component_count);
    EXPECT_EQ(histogram.counts[i].component_count, expected[i].component_count);
    EXPECT_EQ(histogram.counts[i].separated, expected[i].separated);
    EXPECT_EQ(histogram.counts[i].maximum_reached, expected[i].maximum_reached);
    EXPECT_EQ(histogram.counts[i].other, expected[i].other);
  }
  EXPECT_EQ(histogram.without_attempt, 2);
}

TEST(OverviewStatistics, FlaggedSpreadTakesEveryAttemptWithTotals) {
  // Unlike the stops, an input contributes here at every component count it has totals for, so "c"
  // appears in all four rows. Low and high are the 10th and 90th percentiles: at 2 components the
  // ranks 0.3, 1.5 and 2.7 in 0 0 9 12 give 0, 4.5 and 9 + 0.7 * 3 = 11.1.
  const std::vector<ica::FlaggedSpread> spread = ica::flagged_spread(mixed_batch(10));
  struct Expected {
    int component_count, input_count;
    double low, median, high;
  };
  const Expected expected[] = {
      {1, 6, 5, 25, 45},     // 0 10 20 30 40 50
      {2, 4, 0, 4.5, 11.1},  // 0 0 9 12: "e" found no component, so it has none
      {3, 1, 6, 6, 6},       // "d" is unfinished at 3
      {4, 1, 2, 2, 2},
  };
  ASSERT_EQ(spread.size(), std::size(expected));
  for (std::size_t i = 0; i < spread.size(); ++i) {
    SCOPED_TRACE(expected[i].component_count);
    EXPECT_EQ(spread[i].component_count, expected[i].component_count);
    EXPECT_EQ(spread[i].input_count, expected[i].input_count);
    EXPECT_DOUBLE_EQ(spread[i].low, expected[i].low);
    EXPECT_DOUBLE_EQ(spread[i].median, expected[i].median);
    EXPECT_DOUBLE_EQ(spread[i].high, expected[i].high);
  }
  EXPECT_TRUE(ica::flagged_spread({input("g", InputOutcome::cannot_open, {})}).empty());
}

TEST(SummaryPlot, OverviewOnlyBeyondTheThresholdUnlessEveryLineIsAskedFor) {
  const auto batch = [](int with_lines, int without) {
    std::vector<InputSummary> inputs;
    for (int i = 0; i < with_lines; ++i) {
      inputs.push_back(input("x", InputOutcome::separated, {with_totals(1, 0)}));
    }
    for (int i = 0; i < without; ++i) {
      inputs.push_back(input("y", InputOutcome::no_component_found, {without_totals(1)}));
    }
    return inputs;
  };
  struct ThresholdCase {
    int with_lines, without;
    bool plot_each;
    bool overview;
  };
  // The limit itself still gets one line per input; one more switches to the overview, unless
  // `plot_each` is set.
  const ThresholdCase cases[] = {
      {kMostInputLines, 0, false, false},
      {kMostInputLines + 1, 0, false, true},
      {kMostInputLines + 1, 0, true, false},
      {kMostInputLines, 5, false, false},  // inputs without a line to draw do not count
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.with_lines << " + " << c.without);
    const std::vector<InputSummary> inputs = batch(c.with_lines, c.without);
    EXPECT_EQ(draws_overview(inputs, c.plot_each), c.overview);
    const std::string script = summary_plot_script(inputs, PlotFormat::svg, c.plot_each);
    // Only the overview opens a multiplot, so this shows that the script follows the same decision
    // as `draws_overview`.
    EXPECT_EQ(script.find("set multiplot") != std::string::npos, c.overview);
  }
}

TEST(SummaryPlot, OverviewHasTheStackedStopsAndTheFlaggedBand) {
  // The columns of `$stops` are running sums: separated, plus maximum reached, plus other endings.
  // At 2 components, 2 separated, 0 at the maximum and 1 other become 2 2 3, so boxes drawn over
  // each other look stacked.
  const std::string linear = overview_script(mixed_batch(10), PlotFormat::svg);
  EXPECT_NE(linear.find("$stops << EOD\n"
                        "1 0 0 1\n2 2 2 3\n3 0 0 1\n4 0 1 1\n"
                        "EOD\n"
                        "$flagged << EOD\n"
                        "1 5 25 45\n2 0 4.5 11.1\n3 6 6 6\n4 2 2 2\n"
                        "EOD\n"),
            std::string::npos)
      << linear;
  // The title counts all 8 inputs, including the two that have no bar. Each part is searched for
  // from the start, so their order is not checked.
  for (const char* part :
       {"set terminal svg ", "set multiplot layout 2,1 title 'Batch of 8 inputs'\n",
        "(2 without an attempt not shown)'\n", "$stops using 1:4 with boxes",
        "$stops using 1:3 with boxes", "$stops using 1:2 with boxes",
        "$flagged using 1:2:4 with filledcurves", "$flagged using 1:3 with linespoints",
        "unset multiplot\n"}) {
    EXPECT_NE(linear.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(linear.find("logscale"), std::string::npos);
  EXPECT_EQ(linear.find("title 'a'"), std::string::npos) << "no input is named";

  // Wide counts: the log scale, with the band's values below its bottom line raised to it.
  std::vector<InputSummary> wide = mixed_batch(5000);
  wide.resize(2);  // separated inputs only: no other ending, no input without an attempt
  const std::string logarithmic = overview_script(wide, PlotFormat::png);
  EXPECT_NE(logarithmic.find("set terminal pngcairo "), std::string::npos);
  // Both inputs stop at 2, so there is no row for 1 component although both made an attempt there.
  EXPECT_NE(logarithmic.find("$stops << EOD\n2 2 2 2\nEOD\n"), std::string::npos);
  // At 1 component the values are 20 and 5000, so low is 20 + 0.1 * 4980 = 518 and high is 4502.
  // At 2 both are 0, which a log axis cannot show, hence 0.5.
  EXPECT_NE(logarithmic.find("$flagged << EOD\n1 518 2510 4502\n2 0.5 0.5 0.5\nEOD\n"),
            std::string::npos)
      << logarithmic;
  EXPECT_NE(logarithmic.find("set logscale y\n"), std::string::npos);
  // Without any other ending the box for column 4 is left out, and without an input lacking
  // attempts so is the note in the title.
  EXPECT_EQ(logarithmic.find("$stops using 1:4"), std::string::npos);
  EXPECT_EQ(logarithmic.find("not shown"), std::string::npos);

  // With no attempt in the whole batch there is nothing to draw, and the script is empty.
  EXPECT_EQ(overview_script({input("g", InputOutcome::cannot_open, {})}, PlotFormat::svg), "");
}

}  // namespace

}  // namespace ica
