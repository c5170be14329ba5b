// The run log of an input and the console trace beside it: every line the two show is spelled
// here, once, written here and read back here.
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "files/non_convergence.h"
#include "files/reconstruction_error.h"
#include "files/settings.h"

namespace ica {

// The log of one input, open from its creation until the processing of the input ends.
class RunLog {
 public:
  // Creates or truncates the log, as a file of its own (open_output_in_place, which is told
  // whether the caller knows that nothing is there), and writes its opening words; see fault().
  explicit RunLog(std::string name, bool known_absent = false);
  ~RunLog();
  RunLog(RunLog&& other) noexcept;
  RunLog& operator=(RunLog&& other) noexcept;

  // Empty when the log was created; otherwise why not, and nothing is written.
  const std::string& fault() const { return fault_; }
  const std::string& name() const { return name_; }
  // Writes what is held back first.
  void write(std::string_view text);
  // Holds `text` back until more is written or the search ends: a log cut short there, by a
  // kill, lacks it. What is still held when the log is closed is never written.
  void hold_back(std::string_view text);
  void write_held_back();
  // The text after the opening is to be written again from its start: the part of it already
  // in the file is passed over, so that a log written as far as it was known, and then whole,
  // holds the whole text once. What is held back is dropped.
  void write_again();
  // Hands what was written to the system; false when it did not reach the file, as on a full
  // disk.
  bool flush();
  // Whether a flush has failed since the log was created.
  bool has_failed() const { return failed_; }
  // Whether a flush failed since the last call; each failure is told once.
  bool take_unreported_failure();

 private:
  void put(std::string_view text);

  std::string name_;
  std::FILE* file_;
  std::string held_back_;
  std::size_t in_file_ = 0;   // the length of the text in the file
  std::size_t position_ = 0;  // where the text written now has got to
  bool failed_ = false;
  bool failure_unreported_ = false;
  std::string fault_;
};

// The settings of a search that its log records after the non-linearity: each setting of the
// table that has a line in the log, on a line of its own, when it is not at its default.
struct LoggedSettings {
  int nonlinearity = 0;
  ChosenSettings chosen;  // read back, the settings without a line in the log are at their defaults
};

// The lines of one input's processing, each shown on the console and written to its log in the
// one spelling of each (the console separates a name by two blanks where the log has one).
//
// An attempt's block is written as the attempt goes: its start, then its separation and check.
// The empty line that closes the block is held back until the next attempt starts or the search
// has ended with its results in place (end_search), so that the log of a search a kill cut short
// ends without it, and reads as unfinished, while every finished log keeps its layout.
void trace_log_not_created(std::ostream& console, const std::string& log_name);
void trace_log_not_written(std::ostream& console, const std::string& log_name);
void trace_input_missing(RunLog& log, std::ostream& console, const std::string& input_name);
void trace_input_opened(RunLog& log, std::ostream& console, const std::string& input_name,
                        const LoggedSettings& settings);
void trace_input_unreadable(RunLog& log, std::ostream& console, const std::string& input_name,
                            const std::string& fault);
void trace_input_empty(RunLog& log, std::ostream& console, const std::string& input_name);
void trace_input_too_long_to_sample(RunLog& log, std::ostream& console,
                                    const std::string& input_name);
void trace_attempt_started(RunLog& log, std::ostream& console, int component_count);
// With `not_converged` the separation's verdict comes first, on a line of its own; an attempt
// whose separation converged shows and logs nothing of it.
void trace_attempt_separated(RunLog& log, std::ostream& console,
                             const std::optional<NonConvergence>& not_converged = std::nullopt);
// The library could not get the memory an attempt needs: the input fails.
void trace_attempt_out_of_memory(RunLog& log, std::ostream& console, const std::string& input_name);
void trace_no_component(RunLog& log, std::ostream& console);
// With `show_dots` false the console leaves out the dot of each flagged element.
void trace_attempt_totals(RunLog& log, std::ostream& console, const ReconstructionError& error,
                          bool show_dots = true);
void trace_result_not_written(RunLog& log, std::ostream& console, const std::string& result_name);

// What a batch made of the results a stopped run left half written or half replaced for an input,
// told on the console before its first input: the new ones completed, the unfinished ones removed
// (what is in place was never touched), the previous ones put back, or the step that failed.
enum class StoppedRunResults { completed, removed, put_back };
void trace_stopped_run_results(std::ostream& console, const std::string& input_name,
                               StoppedRunResults made);
void trace_stopped_run_results_failed(std::ostream& console, const std::string& input_name,
                                      const std::string& fault);

// Flushes the log and tells the console when that, or a flush since the last report, failed; the
// processing goes on, as the results do not depend on the log.
void flush_reporting(RunLog& log, std::ostream& console);

// Completes the log of an input whose processing has ended, and flushes it reporting.
void end_search(RunLog& log, std::ostream& console);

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
  unfinished,     // the log ends before its search did: the run was stopped or is still going
  not_started,    // the log is empty: created, but nothing written yet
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
  std::optional<NonConvergence> not_converged;
};

// A log read back.
struct RunLogContent {
  std::string input_name;
  LoggedSettings settings;
  bool settings_read = false;  // the log got as far as the non-linearity line
  InputOutcome outcome = InputOutcome::nothing_tried;
  // The reason of "cannot read", of "cannot separate" but an empty matrix, the file of "cannot
  // write".
  std::string detail;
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
