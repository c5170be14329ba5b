// The search settings: how the search over every input goes, and what is shown and written of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/reconstruction_error.h"
#include "files/run_log.h"
#include "files/settings.h"

namespace ica {

// How the search over every input goes: the operator's component range and non-linearity, the
// program's own approach, and what the options changed of the rest.
struct SearchSettings {
  int min_component_count = 1;
  int max_component_count = 0;
  int nonlinearity = 0;
  Approach program_approach = Approach::symmetric;
  SearchOptions options;  // recorded in every log; its approach is never the program's own

  Approach approach() const { return options.approach.value_or(program_approach); }
  double check_threshold() const { return options.threshold.value_or(kErrorThreshold); }
};

// Everything the processing of an input goes by: how its search goes, and what is shown and
// written of it.
struct InputSettings {
  SearchSettings search;
  OutputSettings output;
  // Told of an input that reads but looks laid out the wrong way; called from any thread, and
  // never recorded, so that neither the console nor the log change. Empty: nobody is told.
  std::function<void(const std::string& warning)> warn;
};

// The threshold each row of an input is checked against, given the rows' deviations
// (InputSpread): the absolute threshold for every row, or with a relative threshold F, F times
// the row's deviation. A row without spread carries no signal to measure it by and gets F times
// the input's largest deviation, so that a row of zeros reproduced to rounding passes.
std::vector<double> row_thresholds(const SearchSettings& settings,
                                   const std::vector<double>& row_deviations);

// What the log records of `settings`.
LoggedSettings logged_settings(const InputSettings& settings);

}  // namespace ica
