/*
 * Condenses the logs of many inputs into the figures of an overview. stop_histogram counts each
 * input once, by its last attempt, while flagged_spread takes in each attempt that has totals and
 * hands the flagged counts to percentile. Both group in a std::map, whose order gives the
 * ascending component counts.
 */
#include "summary/overview_statistics.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ica {

std::vector<LoggedAttempt> attempts_with_totals(const InputSummary& input) {
  std::vector<LoggedAttempt> attempts;
  for (const LoggedAttempt& attempt : input.log.attempts) {
    if (attempt.has_totals) attempts.push_back(attempt);
  }
  return attempts;
}

StopHistogram stop_histogram(const std::vector<InputSummary>& inputs) {
  std::map<int, StopCount> by_count;
  StopHistogram histogram;
  for (const InputSummary& input : inputs) {
    if (input.log.attempts.empty()) {
      ++histogram.without_attempt;
      continue;
    }
    const int count = input.log.attempts.back().component_count;
    StopCount& stops = by_count[count];
    stops.component_count = count;
    if (input.log.outcome == InputOutcome::separated) {
      ++stops.separated;
    } else if (input.log.outcome == InputOutcome::maximum_reached) {
      ++stops.maximum_reached;
    } else {
      ++stops.other;
    }
  }
  for (const auto& entry : by_count) histogram.counts.push_back(entry.second);
  return histogram;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const double rank = static_cast<double>(values.size() - 1) * fraction;
  const std::size_t below = static_cast<std::size_t>(std::floor(rank));
  // At fraction 1, or with a single value, there is no next value to interpolate towards.
  // Otherwise five values at 0.9 give rank 3.6: x[3] plus 0.6 of the step to x[4].
  if (below + 1 >= values.size()) return values.back();
  return values[below] + (rank - static_cast<double>(below)) * (values[below + 1] - values[below]);
}

std::vector<FlaggedSpread> flagged_spread(const std::vector<InputSummary>& inputs) {
  std::map<int, std::vector<double>> flagged_by_count;
  for (const InputSummary& input : inputs) {
    for (const LoggedAttempt& attempt : attempts_with_totals(input)) {
      flagged_by_count[attempt.component_count].push_back(attempt.error_count);
    }
  }
  std::vector<FlaggedSpread> spread;
  for (const auto& [count, flagged] : flagged_by_count) {
    // The list is not empty here, as percentile requires: a key is made only together with its
    // first value.
    spread.push_back({count, static_cast<int>(flagged.size()), percentile(flagged, 0.1),
                      percentile(flagged, 0.5), percentile(flagged, 0.9)});
  }
  return spread;
}

}  // namespace ica
