// The summary of a batch: what became of each input, from its run log, as a table or as CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "files/run_log.h"

namespace ica {

struct InputSummary {
  std::string log_name;
  RunLogContent log;
  int result_component_count = -1;  // columns of the A file; -1 when unknown
  // A stopped run's replacement of A, S and W left some of them new and some previous.
  bool results_half_replaced = false;
};

// What the run logs in a directory tell.
struct BatchSummary {
  std::vector<InputSummary> inputs;
  // A line each, for standard error: a log that could not be read or is not in the format, or
  // that there is no log at all. Empty when every log was read.
  std::vector<std::string> faults;
  // False when the directory could not be listed or holds no run log: `faults` says which, and
  // there is nothing to show beside it.
  bool found_logs = false;
};

// Reads every run log in `directory`, in the programs' order, with the component count of the A
// file of every separated input.
BatchSummary read_batch_summary(const std::string& directory);

// The log names among `names`, in the programs' order; other names are dropped.
std::vector<std::string> logs_in_index_order(const std::vector<std::string>& names);

// The column count in the header line of a matrix text file; nullopt when there is none.
std::optional<int> column_count_of_header(const std::string& text);

// One aligned line per input under a header line.
std::string summary_table(const std::vector<InputSummary>& inputs);

// The same as CSV (RFC 4180) with a header row.
std::string summary_csv(const std::vector<InputSummary>& inputs);

// The outcome column of the table, e.g. "separated at m = 4 with 4 components", followed by
// ", not converged" when the attempt it stands on did not converge, and ", results half replaced"
// for an input whose results are of two runs.
std::string outcome_text(const InputSummary& input);

// The attempts of the input whose separation did not converge.
int non_converged_attempts(const InputSummary& input);

// The last attempt when it has the totals line; nullptr otherwise.
const LoggedAttempt* last_attempt_with_totals(const InputSummary& input);

}  // namespace ica
