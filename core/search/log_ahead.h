// The log written ahead: a long input's log grows while its later attempts still run.
#pragma once

#include <vector>

#include "files/file_names.h"
#include "files/run_log.h"
#include "search/loaded_input.h"
#include "search/search_settings.h"
#include "search/separation_attempt.h"

namespace ica {

// Logs what process_input will log of an input as far as its first `outcomes` (verified, from
// the first count on) tell it, and the start of the attempt after them, so that a long input's
// log grows while its later attempts run. The log is then handed to process_input, which writes
// only what follows. Nothing is shown or written beside the log.
void log_search_so_far(const InputNames& names, const InputSettings& settings,
                       const LoadedInput& input, const std::vector<SharedOutcome>& outcomes,
                       RunLog& log);

}  // namespace ica
