#include "search/log_ahead.h"

#include <ostream>

#include "search/input_processing.h"

namespace ica {

void log_search_so_far(const InputNames& names, const InputSettings& settings,
                       const LoadedInput& input, const std::vector<SharedOutcome>& outcomes,
                       RunLog& log) {
  log.write_again();
  // Nothing is shown: the console text of the input comes whole, in walk order.
  std::ostream nowhere(nullptr);
  if (report_loaded_input(names, settings, input, log, nowhere)) {
    const CountRange counts = search_count_range(settings.search, input.x.column_count);
    int m = counts.first;
    bool goes_on = true;
    for (const SharedOutcome& outcome : outcomes) {
      trace_attempt_started(log, nowhere, m);
      if (outcome->out_of_memory) {
        trace_attempt_out_of_memory(log, nowhere, names.input_matrix);
        goes_on = false;
        break;
      }
      trace_attempt_outcome(*outcome, settings, log, nowhere);
      if (outcome->ends_search || m == counts.last) {
        goes_on = false;
        break;
      }
      ++m;
    }
    // The start of the attempt that runs now.
    if (goes_on) trace_attempt_started(log, nowhere, m);
  }
  log.flush();
}

}  // namespace ica
