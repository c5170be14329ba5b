// The processing of one input: its run log, its reading and its search, each shown and logged.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <itpp/base/mat.h>

#include "files/absent_files.h"
#include "files/file_names.h"
#include "files/run_log.h"
#include "search/loaded_input.h"
#include "search/search_settings.h"
#include "search/separation_attempt.h"

namespace ica {

// Where the processing of an input gets its matrix and its attempts: a sequential walk reads
// and separates on the spot, the parallel batch hands over what its workers did, verified. Both
// are shown, logged and written by process_input alone, which makes their output the same.
struct InputWork {
  // The input's run log, created or truncated; not open when it could not be, and the input is
  // then skipped.
  std::function<RunLog()> create_log;
  std::function<std::shared_ptr<const LoadedInput>()> load;
  std::function<SharedOutcome(const itpp::mat& x, int component_count)> attempt;
  AbsentFiles absent;  // the log's is for create_log
  // The attempts were done elsewhere and come at once: nothing runs long between them, so the
  // log is not flushed before each for a run stopped in it, which costs a write each.
  bool attempts_done = false;
};

// Creates the log, reads the input and separates with the calling thread's generator, when
// asked.
InputWork work_on_the_spot(const InputNames& names, const InputSettings& settings);

// Creates the run log, reads the input matrix and runs the search, appending each attempt to the
// log and writing the results when the search stops; every fault is reported on `console` and in
// the log, and never ends the batch. Returns the number of attempts made.
int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console,
                  const InputWork& work);
int process_input(const InputNames& names, const InputSettings& settings, std::ostream& console);

// The report of an input, shared with whatever logs it ahead of process_input so that both write
// the same lines. Shows and logs what the reading found; true when the search goes on.
bool report_loaded_input(const InputNames& names, const InputSettings& settings,
                         const LoadedInput& input, RunLog& log, std::ostream& console);
// The lines of an attempt after its start, as far as the separation and the check tell them.
void trace_attempt_outcome(const AttemptOutcome& outcome, const InputSettings& settings,
                           RunLog& log, std::ostream& console);

}  // namespace ica
