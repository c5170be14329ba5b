/*
 * Goes through the inputs in the index range that have leftovers, has the results of each
 * recovered, and tells at most one outcome for each on the console.
 */
#include "batch/stopped_run_recovery.h"

#include <vector>

#include "files/file_names.h"
#include "files/result_recovery.h"
#include "files/run_log.h"

namespace ica {

void recover_stopped_runs(int first_index, int last_index, std::ostream& console) {
  for (const InputIndex& where : inputs_with_leftovers(first_index, last_index)) {
    const InputNames names = input_names(where);
    const ResultsRecovery recovery = recover_results(result_names(names));
    // The first case that holds decides the text. A failure is told and the loop goes on, so one
    // input's fault does not keep the later ones from recovery.
    if (!recovery.status.ok()) {
      trace_stopped_run_results_failed(console, names.input_matrix,
                                       recovery.status.fault + ": " + recovery.status.file);
    } else if (recovery.completed) {
      trace_stopped_run_results(console, names.input_matrix, StoppedRunResults::completed);
    } else if (recovery.found == ResultsLeft::previous_whole) {
      trace_stopped_run_results(console, names.input_matrix, StoppedRunResults::removed);
    } else if (recovery.found != ResultsLeft::whole) {
      // Results found whole, with nothing completed, get no text.
      trace_stopped_run_results(console, names.input_matrix, StoppedRunResults::put_back);
    }
  }
}

}  // namespace ica
