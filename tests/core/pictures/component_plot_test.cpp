// The picture of one input: the reduction for display, the sample range and the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/component_plot.h"
#include "support/mixtures.h"

namespace ica {

namespace {

// Writes the points as one string, so a case compares sample numbers, values, order and count at
// once. %g prints whole values without decimals: sample 1 of value -1 becomes (1,-1).
std::string points_text(const std::vector<SamplePoint>& points) {
  std::string text;
  for (const SamplePoint& point : points) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "(%d,%g)", point.sample, point.value);
    text += entry;
  }
  return text;
}

// Resumes the search one character after each hit, so overlapping occurrences count too.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ComponentPlot, ReductionKeepsEachRunsMinimumAndMaximumInSampleOrder) {
  struct ReductionCase {
    const char* what;
    std::vector<std::vector<double>> rows;
    int row;
    SampleRange range;
    int columns;
    std::string points;
  };
  // Column k of n covers the samples from k * count / n up to (k + 1) * count / n, rounded down
  // and counted from the range's start. Seven samples in five columns are cut at 0, 1, 2, 4, 5 and
  // 7, hence runs of 1 1 2 1 2. Each run gives its minimum and maximum in sample order; a run of
  // equal values gives its first sample only. In the second-row case, samples 7 and 8 are both 5
  // and leave just (7,5).
  const ReductionCase cases[] = {
      {"fewer samples than columns: every sample", {{3, -1, 4}}, 0, {0, 3}, 5, "(0,3)(1,-1)(2,4)"},
      {"as many samples as columns",
       {{3, -1, 4, 1, 5}},
       0,
       {0, 5},
       5,
       "(0,3)(1,-1)(2,4)(3,1)(4,5)"},
      {"runs of two: the maximum may come first, equal values give one point",
       {{1, 5, 2, 2, 0, -3, 9, 9, 4, -7}},
       0,
       {0, 10},
       5,
       "(0,1)(1,5)(2,2)(4,0)(5,-3)(6,9)(8,4)(9,-7)"},
      {"uneven runs 1 1 2 1 2", {{0, 9, 0, 0, 9, 0, 0}}, 0, {0, 7}, 5, "(0,0)(1,9)(2,0)(4,9)(5,0)"},
      {"a range of the second row: nothing outside it is drawn",
       {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {100, 100, 100, 1, 2, 8, 3, 5, 5, 0, 7, 100}},
       1,
       {3, 11},
       4,
       "(3,1)(4,2)(5,8)(6,3)(7,5)(9,0)(10,7)"},
      {"a short range is drawn sample by sample",
       {{1, 2, 3, 4, 5, 6, 7, 8}},
       0,
       {5, 7},
       4,
       "(5,6)(6,7)"},
  };
  for (const ReductionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(points_text(reduce_for_display(matrix_of(c.rows), c.row, c.range, c.columns)),
              c.points);
  }
}

// Taking every tenth sample would miss both spikes, as neither 777 nor 4321 is the first of its
// run. Keeping both extremes gives 998 flat runs one point each and the two spiked runs two each:
// 998 + 4 = 1002.
TEST(ComponentPlot, ReductionOfALongRecordingKeepsSingleSampleSpikes) {
  std::vector<double> row(10000, 0.0);
  row[777] = -3;
  row[4321] = 5;
  const std::vector<SamplePoint> points = reduce_for_display(matrix_of({row}), 0, {0, 10000}, 1000);
  // One point for each flat run of 10 samples, two for each of the runs with a spike.
  ASSERT_EQ(points.size(), 1002u);
  const auto has = [&points](int sample, double value) {
    return std::any_of(points.begin(), points.end(), [&](const SamplePoint& point) {
      return point.sample == sample && point.value == value;
    });
  };
  EXPECT_TRUE(has(777, -3));
  EXPECT_TRUE(has(4321, 5));
  EXPECT_TRUE(has(770, 0)) << "the run's first zero stands for it";
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](const auto& left, const auto& right) {
    return left.sample < right.sample;
  }));
}

// A range is checked in two steps. Parsing needs no recording and refuses bad syntax, numbers too
// large and a TO not above FROM; resolving then fills in an open end and compares with the sample
// count. So "400:" parses, but for 400 samples it leaves nothing and fails only in the second
// step, while ":0" already fails in the first, its FROM being 0.
TEST(ComponentPlot, SampleRangeIsFromIncludedToExcluded) {
  struct RangeCase {
    const char* text;
    bool well_formed;
    int sample_count;
    int from, to;  // when it fits the samples
    bool fits;
  };
  const RangeCase cases[] = {
      {"0:400", true, 400, 0, 400, true},  {"10:20", true, 400, 10, 20, true},
      {"399:", true, 400, 399, 400, true}, {":7", true, 400, 0, 7, true},
      {":", true, 400, 0, 400, true},      {"0:401", true, 400, 0, 0, false},
      {"400:", true, 400, 0, 0, false},    {"5:5", false, 400, 0, 0, false},
      {"7:3", false, 400, 0, 0, false},    {":0", false, 400, 0, 0, false},
      {"10", false, 400, 0, 0, false},     {"", false, 400, 0, 0, false},
      {"a:3", false, 400, 0, 0, false},    {"-1:3", false, 400, 0, 0, false},
      {"+1:3", false, 400, 0, 0, false},   {" 1:3", false, 400, 0, 0, false},
      {"1:2:3", false, 400, 0, 0, false},  {"0:99999999999", false, 400, 0, 0, false},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const SampleRangeText text = parse_sample_range(c.text);
    EXPECT_EQ(text.fault.empty(), c.well_formed) << text.fault;
    // A refused text has no range to resolve, so from and to in such a case are mere fillers.
    if (!c.well_formed) continue;
    const ResolvedRange resolved = resolve_sample_range(text, c.sample_count);
    EXPECT_EQ(resolved.fault.empty(), c.fits) << resolved.fault;
    if (!c.fits) continue;
    EXPECT_EQ(resolved.range.from, c.from);
    EXPECT_EQ(resolved.range.to, c.to);
  }
  EXPECT_EQ(parse_sample_range("5:5").fault,
            "empty sample range '5:5': TO must be above FROM (TO is excluded)");
  EXPECT_EQ(resolve_sample_range(parse_sample_range("0:401"), 400).fault,
            "sample range 0:401 is not within the 400 samples (0:400)");
}

// The range {1, 4} takes samples 1, 2 and 3 of five. Strips are numbered through both matrices,
// mixtures first: 0 to 2 are the channels, 3 and 4 the components.
TEST(ComponentPlot, ScriptStacksTheMixturesAboveTheComponents) {
  const itpp::mat components = matrix_of({{1, 2, 3, 4, 5}, {2, 2, 2, 2, 2}});
  const itpp::mat mixtures = matrix_of({{-1, 0, 1, 0, -1}, {5, 4, 3, 2, 1}, {0, 0, 9, 0, 0}});
  // A name with quotes and a line break must stay inside its title. The title expected below
  // doubles each quote, as gnuplot's single-quoted strings require, and has a question mark for
  // the line break, which would otherwise start a new command.
  const std::string both = component_plot_script({"S_1.txt", &components},
                                                 {"X_'1'\nset output '/tmp/elsewhere", &mixtures},
                                                 {1, 4}, PlotFormat::svg);
  // The data keep the recording's own sample numbers, so the first column starts at 1 here and not
  // at 0.
  EXPECT_NE(both.find("$strip_0 << EOD\n1 0\n2 1\n3 0\nEOD\n"
                      "$strip_1 << EOD\n1 4\n2 3\n3 2\nEOD\n"
                      "$strip_2 << EOD\n1 0\n2 9\n3 0\nEOD\n"
                      "$strip_3 << EOD\n1 2\n2 3\n3 4\nEOD\n"
                      "$strip_4 << EOD\n1 2\n2 2\n3 2\nEOD\n"),
            std::string::npos)
      << both;
  // 10 on top, two titles of 26, five strips of 80 and their gaps of 8, 52 for the axis.
  EXPECT_NE(both.find("set terminal svg size 1000,554 "), std::string::npos);
  // Half a sample is left free on either side of samples 1 and 3.
  EXPECT_NE(both.find("set xrange [0.5:3.5]\n"), std::string::npos);
  EXPECT_NE(both.find("set title 'mixtures: X_''1''?set output ''/tmp/elsewhere'\n"),
            std::string::npos);
  EXPECT_NE(both.find("set title 'components: S_1.txt'\n"), std::string::npos);
  std::size_t at = 0;
  for (const char* label : {"'channel 1'", "'channel 2'", "'channel 3'", "'IC 1'", "'IC 2'"}) {
    // Each search starts where the previous label was found, which checks the order. After a
    // missing label the position is npos, so the labels after it fail as well.
    at = both.find(std::string("set ylabel ") + label, at);
    EXPECT_NE(at, std::string::npos) << label << " missing or out of order";
  }
  // The values 2 to 4 span 2, and 8 % of that, 0.16, is added at each end. A flat strip has no
  // span to take a share of, so it gets 1 on either side and a single tick.
  EXPECT_NE(both.find("set yrange [1.84:4.16]\nset ytics (2, 4)\n"), std::string::npos);
  EXPECT_NE(both.find("set yrange [1:3]\nset ytics (2)\n"), std::string::npos) << "flat strip";
  EXPECT_EQ(count_of(both, "set format x ''\n"), 4) << "sample numbers under the last strip only";
  EXPECT_NE(both.find("set format x '%.0f'\nset xlabel 'sample, 1 to 3 of 5'\nplot $strip_4 "),
            std::string::npos);
  // The leading line break ties the match to a command at the start of a line; the data blocks'
  // own $strip_ names are not counted.
  EXPECT_EQ(count_of(both, "\nplot $strip_"), 5);

  const std::string alone =
      component_plot_script({"S_1.txt", &components}, {}, {0, 5}, PlotFormat::png);
  // Without mixtures their title and strips take no room: 10 + 26 + 2 * 88 + 52 = 264.
  EXPECT_NE(alone.find("set terminal pngcairo size 1000,264 "), std::string::npos);
  EXPECT_EQ(alone.find("mixtures"), std::string::npos);
  EXPECT_EQ(count_of(alone, "\nplot $strip_"), 2);

  const itpp::mat long_recording(1, 3000);
  // With more samples than columns the curve no longer shows every sample, and the axis label has
  // to say so. The last sample is named inclusively, 2999 for a TO of 3000.
  const std::string reduced =
      component_plot_script({"S_1.txt", &long_recording}, {}, {0, 3000}, PlotFormat::svg);
  EXPECT_NE(reduced.find("'sample, 0 to 2999 of 3000, as the minimum and maximum per column'"),
            std::string::npos);
}

}  // namespace

}  // namespace ica
