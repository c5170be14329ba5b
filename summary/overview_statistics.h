// The numbers behind the overview of a large batch: where the inputs stopped, and how the flagged
// counts spread across the inputs at each component count.
#pragma once

#include <vector>

#include "summary/run_log_summary.h"

namespace ica {

// The attempts of `input` that reached the totals line: neither a "no independent component
// found" attempt nor an unfinished last attempt has one.
std::vector<LoggedAttempt> attempts_with_totals(const InputSummary& input);

// The inputs whose last attempt had `component_count` components, by how they ended.
struct StopCount {
  int component_count = 0;
  int separated = 0;
  int maximum_reached = 0;
  int other = 0;  // no independent component found, cannot write, unfinished
};

struct StopHistogram {
  std::vector<StopCount> counts;  // ascending component counts, only those some input stopped at
  int without_attempt = 0;        // cannot open, cannot read, cannot separate, nothing tried
};

StopHistogram stop_histogram(const std::vector<InputSummary>& inputs);

// The `fraction` (0 to 1) percentile of `values`, which must not be empty: with the values
// sorted, x[0] to x[n-1], the value at rank h = (n - 1) * fraction, interpolated linearly
// between x[floor h] and x[floor h + 1] (the method of R's and NumPy's default). The median is
// the fraction 0.5.
double percentile(std::vector<double> values, double fraction);

// The flagged counts of the attempts with `component_count` components, one per input that made
// such an attempt with totals.
struct FlaggedSpread {
  int component_count = 0;
  int input_count = 0;
  double low = 0;     // 10th percentile
  double median = 0;  // 50th
  double high = 0;    // 90th
};

// One entry per component count some attempt with totals had, ascending.
std::vector<FlaggedSpread> flagged_spread(const std::vector<InputSummary>& inputs);

}  // namespace ica
