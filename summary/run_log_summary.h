// Reading the run logs of a batch back: what became of each input, as a table or as CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ica {

enum class Outcome {
  separated,        // the last attempt had no flagged element
  maximum_reached,  // the search ended with flagged elements left
  cannot_open,
  cannot_read,
  cannot_separate,
  no_component_found,  // the library kept no component in the last attempt
  cannot_write,
  nothing_tried,  // the component range was empty
  unfinished,     // the log ends inside an attempt: the run was stopped or is still going
};

struct Attempt {
  int component_count = 0;
  bool component_found = true;  // false: "no independent component found", no totals
  double total_error_sum = 0;
  double error_sum = 0;
  int error_count = 0;
};

struct InputSummary {
  std::string log_name;
  std::string input_name;
  Outcome outcome = Outcome::nothing_tried;
  std::string detail;  // the reason of "cannot read", the file of "cannot write"
  std::vector<Attempt> attempts;
  int result_component_count = -1;  // columns of the A file; -1 when unknown
};

// The index, and coordinate for grid names, of a log name as the programs write it
// ("Log_%d.txt" or "Log_%d_%d.txt"); nullopt for any other name.
struct LogIndex {
  int index = 0;
  bool grid = false;
  int coord = 0;
};
std::optional<LogIndex> log_index(const std::string& log_name);

// "Log_7.txt" -> "X_7.txt", "A_7.txt"; the name must be a log name.
std::string input_name_of_log(const std::string& log_name);
std::string mixing_result_of_log(const std::string& log_name);

// The programs' order: the single-index logs by index, then the grid logs by index and
// coordinate. Names that are not log names are dropped.
std::vector<std::string> logs_in_index_order(const std::vector<std::string>& names);

struct LogReading {
  bool in_format = false;
  InputSummary summary;
  int fault_line = 0;  // counted from 1
  std::string fault;
};

// Parses the text of one run log named `log_name`.
LogReading read_run_log(const std::string& log_name, const std::string& text);

// The column count in the header line of a matrix text file; nullopt when there is none.
std::optional<int> column_count_of_header(const std::string& text);

// One aligned line per input under a header line.
std::string summary_table(const std::vector<InputSummary>& inputs);

// The same as CSV (RFC 4180) with a header row.
std::string summary_csv(const std::vector<InputSummary>& inputs);

// The outcome column of the table, e.g. "separated at m = 4 with 4 components".
std::string outcome_text(const InputSummary& input);

}  // namespace ica
