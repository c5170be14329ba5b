/*
 * Turns the search settings into what the reconstruction check and the run log take: one threshold
 * per row, and the record of the settings.
 */
#include "search/search_settings.h"

#include <algorithm>

namespace ica {

std::vector<double> row_thresholds(const SearchSettings& settings,
                                   const std::vector<double>& row_deviations) {
  if (!settings.options.relative_threshold) {
    return std::vector<double>(row_deviations.size(), settings.check_threshold());
  }
  const double factor = *settings.options.relative_threshold;
  const double largest = row_deviations.empty()
                             ? 0.0
                             : *std::max_element(row_deviations.begin(), row_deviations.end());
  std::vector<double> thresholds;
  thresholds.reserve(row_deviations.size());
  for (double deviation : row_deviations) {
    // With a factor of 0.01, deviations 2 and 0 both give 0.02. When no row varies every threshold
    // is 0, and any nonzero difference is flagged.
    thresholds.push_back(factor * (deviation > 0.0 ? deviation : largest));
  }
  return thresholds;
}

LoggedSettings logged_settings(const InputSettings& settings) {
  return {settings.search.nonlinearity, {settings.search.options, settings.output}};
}

}  // namespace ica
