// The run log of an input and the console trace beside it: every line the two show is spelled
// here, once, written here and read back here.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/reconstruction_error.h"
#include "files/settings.h"

namespace ica {

// The log of one input, open from its creation until the processing of the input ends.
class RunLog {
 public:
  // Creates or truncates the log and writes its opening words; see is_open().
  explicit RunLog(std::string name);
  ~RunLog();
  RunLog(RunLog&& other) noexcept;
  RunLog& operator=(RunLog&& other) noexcept;

  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }
  void write(std::string_view text);
  // Hands what was written to the system; false when it did not reach the file, as on a full
  // disk. Each failure is told once.
  bool flush();

 private:
  std::string name_;
  std::FILE* file_;
};

// The settings of a search that its log records after the non-linearity: each setting of the
// table that has a line in the log, on a line of its own, when it is not at its default.
struct LoggedSettings {
  int nonlinearity = 0;
  ChosenSettings chosen;  // read back, the settings without a line in the log are at their defaults
};

// The lines of one input's processing, each shown on the console and written to its log in the
// one spelling of each (the console separates a name by two blanks where the log has one).
void trace_log_not_created(std::ostream& console, const std::string& log_name);
void trace_log_not_written(std::ostream& console, const std::string& log_name);
void trace_input_missing(RunLog& log, std::ostream& console, const std::string& input_name);
void trace_input_opened(RunLog& log, std::ostream& console, const std::string& input_name,
                        const LoggedSettings& settings);
void trace_input_unreadable(RunLog& log, std::ostream& console, const std::string& input_name,
                            const std::string& fault);
void trace_input_empty(RunLog& log, std::ostream& console, const std::string& input_name);
void trace_attempt_started(RunLog& log, std::ostream& console, int component_count);
void trace_attempt_separated(RunLog& log, std::ostream& console);
void trace_no_component(RunLog& log, std::ostream& console);
// With `show_dots` false the console leaves out the dot of each flagged element.
void trace_attempt_totals(RunLog& log, std::ostream& console, const ReconstructionError& error,
                          bool show_dots = true);
void trace_result_not_written(RunLog& log, std::ostream& console, const std::string& result_name);

// Flushes the log and tells the console when that failed; the processing goes on, as the
// results do not depend on the log.
void flush_reporting(RunLog& log, std::ostream& console);

// What became of an input, as its log tells it.
enum class InputOutcome {
  separated,        // the last attempt had no flagged element
  maximum_reached,  // the search ended with flagged elements left
  cannot_open,
  cannot_read,
  cannot_separate,
  no_component_found,  // the library kept no component in the last attempt, at the maximum
  cannot_write,
  nothing_tried,  // the component range was empty
  unfinished,     // the log ends inside an attempt: the run was stopped or is still going
};

// One attempt block of a log.
struct LoggedAttempt {
  int component_count = 0;
  bool component_found = true;  // false: "no independent component found", no totals
  // Its totals were read: not without a component, nor in an attempt a stopped run left unended.
  bool has_totals = false;
  double total_error_sum = 0;
  double error_sum = 0;
  int error_count = 0;
};

// A log read back.
struct RunLogContent {
  std::string input_name;
  LoggedSettings settings;
  InputOutcome outcome = InputOutcome::nothing_tried;
  std::string detail;  // the reason of "cannot read", the file of "cannot write"
  std::vector<LoggedAttempt> attempts;
};

struct RunLogReading {
  RunLogContent content;
  std::string fault;   // empty when the text is a run log of `input_name`
  int fault_line = 0;  // where it leaves the format, counted from 1
};

// Reads the text of the run log of input `input_name`.
RunLogReading read_run_log(const std::string& input_name, std::string_view text);

}  // namespace ica
