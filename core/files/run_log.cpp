/*
 * Writes the log of one input's search, echoes its steps to the console in slightly different
 * words, and parses a log's text back into settings, attempts and an outcome. The trace functions
 * pass each logged step to RunLog, which counts bytes so that a log can be gone through again
 * without repeating what its file holds. The parser expects the lines in the order of those calls:
 * input opened, then each attempt started, separated and summed up. Both directions share the
 * constants below. The blank line closing an attempt is held back until the next write or
 * end_search, so its absence marks an unfinished search.
 */
#include "files/run_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "files/durability.h"
#include "files/output_file.h"
#include "files/text.h"

namespace ica {

namespace {

// The words of the log and the trace, spelled once for writing and reading.
const std::string kOpening = "ICA log file of ";
const std::string kCannotOpen = "cannot open";
const std::string kCannotRead = "cannot read";
const std::string kCannotSeparate = "cannot separate";
const std::string kCannotWrite = "cannot write";
const std::string kCannotCreateLog = "cannot create log";
const std::string kCannotWriteLog = "cannot write log";
const std::string kMatrixIsEmpty = "matrix is empty";
// The limit is part of the text, and parse_log compares the whole line: a log written under
// another limit is not recognised as this refusal.
const std::string kTooLongToSample =
    "more than " + std::to_string(kMostSampledColumns) + " samples for a sample size below 1";
const std::string kNotEnoughMemory = "not enough memory";
const std::string kReasonSeparator = " : ";
const std::string kNonlinearity = "nonlinearity function : ";
const std::string kComponentCount = "Number of ICs : ";
const std::string kSeparateLogged = "Separate ICA";
const std::string kSeparateShown = "separate ica : ";
// Marks a step, not a failure: it stands before the totals and before the no-component line alike,
// and parse_attempts requires it in both cases.
const std::string kComputeError = "Compute Error";
const std::string kNoComponent = "no independent component found";
const std::string kNotConverged = "not converged within ";
const std::string kIterations = " iterations";
const std::string kFailedComponent = " (component ";
const std::string kOf = " of ";
const std::string kAfter = ", after ";
const std::string kStarts = " starts)";
const std::string kBlockEnd = "\n";
const std::string kTotalErrorSum = "Total Error Sum : ";
const std::string kErrorSum = "\tError Sum : ";
const std::string kErrorCount = "\t#Error : ";
const std::string kStoppedRun = "stopped run: ";
const std::string kNewResultsCompleted = "new results completed";
const std::string kPartialResultsRemoved = "unfinished results removed";
const std::string kPreviousResultsPutBack = "previous results put back";
const std::string kCannotPutBack = "cannot put back the results";

// "cannot open [ X_1.txt ]" in the log; the console puts two blanks before the bracket.
std::string logged_name(const std::string& verb, const std::string& name) {
  return verb + " [ " + name + " ]";
}
std::string shown_name(const std::string& verb, const std::string& name) {
  return verb + "  [ " + name + " ]";
}

// The "%lf" format keeps six decimals, so what parse_totals reads back is rounded: a sum of
// 0.12345678 is logged as 0.123457.
std::string totals_line(const ReconstructionError& error) {
  return kTotalErrorSum + format_text("%lf", error.total_error_sum) + kErrorSum +
         format_text("%lf", error.error_sum) + kErrorCount + format_text("%d", error.error_count);
}

// "not converged within 300 iterations", with the component the deflation approach gave up on:
// " (component 3 of 8, after 6 starts)".
std::string non_convergence_line(const NonConvergence& not_converged) {
  std::string line = kNotConverged + std::to_string(not_converged.iteration_cap) + kIterations;
  // A failed component of 0 means there is none to name, and the line ends after "iterations";
  // parse_non_convergence accepts both forms.
  if (not_converged.failed_component > 0) {
    line += kFailedComponent + std::to_string(not_converged.failed_component) + kOf +
            std::to_string(not_converged.component_count) + kAfter +
            std::to_string(not_converged.starts) + kStarts;
  }
  return line;
}

// The lines follow the order of setting_table, which parse_settings relies on. A setting without a
// log label, or without a text for the chosen values, gets no line.
std::string settings_lines(const LoggedSettings& settings) {
  std::string lines = kNonlinearity + format_text("%d\n", settings.nonlinearity);
  for (const Setting& setting : setting_table()) {
    if (setting.log_label == nullptr) continue;
    if (const std::optional<std::string> value = setting_text(setting, settings.chosen)) {
      lines += setting.log_label + *value + "\n";
    }
  }
  return lines;
}

// The console gets only `shown`; in the log, RunLog::write first puts down any block end held
// back, so the blank line lands between the attempt before and this text.
void trace(RunLog& log, std::ostream& console, const std::string& shown,
           const std::string& logged) {
  console << shown;
  log.write(logged);
}

void trace(RunLog& log, std::ostream& console, const std::string& text) {
  trace(log, console, text, text);
}

// A log goes to the disk with the results at the checkpoint's sync; its writing starts now.
void close_log(std::FILE* file) {
  // The writeback has to start before fclose, which takes the descriptor away, and after the
  // flush, since only flushed bytes have reached the system.
  if (std::fflush(file) == 0) start_writeback(::fileno(file));
  std::fclose(file);
}

}  // namespace

// The opening has no line end: the first trace call finishes the line, with "[ X_1.txt ]" or with
// "cannot open [ X_1.txt ]". The stream is opened with name_, not the moved-from parameter, so
// name_ must stay declared before file_. When no file could be opened the object still works:
// writes only move the counters, and each flush reports a failure.
RunLog::RunLog(std::string name, bool known_absent)
    : name_(std::move(name)), file_(open_output_stream_in_place(name_, known_absent).stream) {
  if (file_ == nullptr) fault_ = kCannotCreateLog + " " + name_;
  write(kOpening);
}

// Text still held back is dropped, not written: a log destroyed before end_search lacks its last
// blank line and reads as unfinished.
RunLog::~RunLog() {
  if (file_ != nullptr) close_log(file_);
}

// Taking the stream out of `other` leaves a null there, so that its destructor does not close the
// file a second time.
RunLog::RunLog(RunLog&& other) noexcept
    : name_(std::move(other.name_)),
      file_(std::exchange(other.file_, nullptr)),
      held_back_(std::move(other.held_back_)),
      in_file_(other.in_file_),
      position_(other.position_),
      failed_(other.failed_),
      failure_unreported_(other.failure_unreported_),
      fault_(std::move(other.fault_)) {}

RunLog& RunLog::operator=(RunLog&& other) noexcept {
  if (this != &other) {
    // The log being replaced is closed first, while file_ still points to its stream; its
    // held-back text is lost, as in the destructor.
    if (file_ != nullptr) close_log(file_);
    name_ = std::move(other.name_);
    file_ = std::exchange(other.file_, nullptr);
    held_back_ = std::move(other.held_back_);
    in_file_ = other.in_file_;
    position_ = other.position_;
    failed_ = other.failed_;
    failure_unreported_ = other.failure_unreported_;
    fault_ = std::move(other.fault_);
  }
  return *this;
}

// Writes only the part of the text that lies beyond what the file already got. With 100 bytes in
// the file and the position at 90, a text of 25 bytes ends at 115, so its last 15 bytes are
// written. After write_again, text that falls wholly within the first 100 bytes just moves the
// position. The skipped bytes are not compared, so the caller must repeat the same text. A failed
// fwrite shows up in flush, through the stream's error flag.
void RunLog::put(std::string_view text) {
  const std::size_t end = position_ + text.size();
  if (end > in_file_ && file_ != nullptr) {
    const std::size_t new_part = std::min(text.size(), end - in_file_);
    std::fwrite(text.data() + text.size() - new_part, 1, new_part, file_);
  }
  position_ = end;
  in_file_ = std::max(in_file_, end);
}

// Held-back text goes first, which keeps the log in the order of the calls.
void RunLog::write(std::string_view text) {
  write_held_back();
  put(text);
}

void RunLog::hold_back(std::string_view text) {
  held_back_ += text;
}

void RunLog::write_held_back() {
  put(held_back_);
  held_back_.clear();
}

// Goes back to just after the opening, which the constructor wrote and the trace functions do not
// repeat: position 16 once it is in. Held-back text is cleared because the repeated calls hold it
// back again; kept, it would add a blank line at the wrong place and shift every byte after it.
void RunLog::write_again() {
  position_ = std::min(kOpening.size(), in_file_);
  held_back_.clear();
}

bool RunLog::flush() {
  bool written = false;
  if (file_ != nullptr) {
    // Buffered writes fail only when flushed, so the error flag is read after the flush.
    written = std::fflush(file_) == 0 && !std::ferror(file_);
    // Clearing the flag lets the next flush tell a new failure from this one; failed_ keeps the
    // fact that one happened.
    std::clearerr(file_);
  }
  // A log without a file counts as a failed write too. failed_ stays set from here on, while
  // failure_unreported_ is reset by take_unreported_failure.
  if (!written) failed_ = failure_unreported_ = true;
  return written;
}

bool RunLog::take_unreported_failure() {
  return std::exchange(failure_unreported_, false);
}

void trace_log_not_created(std::ostream& console, const std::string& log_name) {
  console << shown_name(kCannotCreateLog, log_name) << '\n';
}

void trace_log_not_written(std::ostream& console, const std::string& log_name) {
  console << shown_name(kCannotWriteLog, log_name) << '\n';
}

void trace_input_missing(RunLog& log, std::ostream& console, const std::string& input_name) {
  trace(log, console, shown_name(kCannotOpen, input_name) + "\n",
        logged_name(kCannotOpen, input_name) + "\n");
}

void trace_input_opened(RunLog& log, std::ostream& console, const std::string& input_name,
                        const LoggedSettings& settings) {
  trace(log, console, "[ " + input_name + " ]\n",
        "[ " + input_name + " ]\n\n" + settings_lines(settings));
}

void trace_input_unreadable(RunLog& log, std::ostream& console, const std::string& input_name,
                            const std::string& fault) {
  const std::string reason = kReasonSeparator + fault + "\n";
  trace(log, console, shown_name(kCannotRead, input_name) + reason,
        logged_name(kCannotRead, input_name) + reason);
}

void trace_input_empty(RunLog& log, std::ostream& console, const std::string& input_name) {
  const std::string reason = kReasonSeparator + kMatrixIsEmpty + "\n";
  trace(log, console, shown_name(kCannotSeparate, input_name) + reason,
        logged_name(kCannotSeparate, input_name) + reason);
}

void trace_input_too_long_to_sample(RunLog& log, std::ostream& console,
                                    const std::string& input_name) {
  const std::string reason = kReasonSeparator + kTooLongToSample + "\n";
  trace(log, console, shown_name(kCannotSeparate, input_name) + reason,
        logged_name(kCannotSeparate, input_name) + reason);
}

void trace_attempt_started(RunLog& log, std::ostream& console, int component_count) {
  trace(log, console, kComponentCount + format_text("%d\n", component_count));
  trace(log, console, kSeparateShown + "\n", kSeparateLogged + "\n");
}

void trace_attempt_separated(RunLog& log, std::ostream& console,
                             const std::optional<NonConvergence>& not_converged) {
  if (not_converged) trace(log, console, non_convergence_line(*not_converged) + "\n");
  // The non-convergence line, when there is one, must come before this one: parse_attempts looks
  // for it only between "Separate ICA" and "Compute Error".
  trace(log, console, kComputeError + "\n");
}

void trace_attempt_out_of_memory(RunLog& log, std::ostream& console,
                                 const std::string& input_name) {
  const std::string reason = kReasonSeparator + kNotEnoughMemory + "\n";
  trace(log, console, shown_name(kCannotSeparate, input_name) + reason,
        logged_name(kCannotSeparate, input_name) + reason);
}

void trace_no_component(RunLog& log, std::ostream& console) {
  trace(log, console, kNoComponent + "\n");
  // The block stays open in the log until the search goes on or ends, so a run killed here leaves
  // a log that reads as unfinished, not as a search that found nothing.
  log.hold_back(kBlockEnd);
}

void trace_attempt_totals(RunLog& log, std::ostream& console, const ReconstructionError& error,
                          bool show_dots) {
  // One dot per flagged element, then the sums on the same line.
  const std::size_t dots = show_dots ? static_cast<std::size_t>(error.error_count) : 0;
  // With three flagged elements and sums of 0.5 and 0.2, the console shows "...0.500000
  // 0.200000//", while the log has the labelled totals and the count. The error count must not be
  // negative: converted to std::size_t it would ask for a huge string of dots.
  trace(log, console,
        std::string(dots, '.') + format_text("%f  %f//\n", error.total_error_sum, error.error_sum),
        totals_line(error) + "\n");
  log.hold_back(kBlockEnd);
}

void trace_result_not_written(RunLog& log, std::ostream& console, const std::string& result_name) {
  trace(log, console, shown_name(kCannotWrite, result_name) + "\n",
        logged_name(kCannotWrite, result_name) + "\n");
}

// Goes to the console only, as it takes no log; a value other than `completed` or `removed` is
// told as previous results put back.
void trace_stopped_run_results(std::ostream& console, const std::string& input_name,
                               StoppedRunResults made) {
  const std::string& what = made == StoppedRunResults::completed ? kNewResultsCompleted
                            : made == StoppedRunResults::removed ? kPartialResultsRemoved
                                                                 : kPreviousResultsPutBack;
  console << kStoppedRun << shown_name(what, input_name) << '\n';
}

void trace_stopped_run_results_failed(std::ostream& console, const std::string& input_name,
                                      const std::string& fault) {
  console << kStoppedRun << shown_name(kCannotPutBack, input_name) << kReasonSeparator << fault
          << '\n';
}

void flush_reporting(RunLog& log, std::ostream& console) {
  log.flush();
  if (log.take_unreported_failure()) trace_log_not_written(console, log.name());
}

void end_search(RunLog& log, std::ostream& console) {
  // Has to be read before the flush below, which may set the same flag.
  const bool failed_before = log.has_failed();
  log.write_held_back();
  log.flush();
  // A log that could not be written was told at the attempt's end already.
  if (log.take_unreported_failure() && !failed_before) trace_log_not_written(console, log.name());
}

namespace {

// A double as "%lf" writes it; anything strtod takes in full is accepted.
std::optional<double> parse_printed_double(const std::string& text) {
  // On an empty text strtod stops where it started, which is also the end, so without this check
  // it would pass as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal; an
// empty prefix matches everything.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A line end closes a line and opens none: "a\n" gives one line, while "a\n\n" gives "a" and an
// empty one, the blank line expect_line("") looks for.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Cuts the line at its labels, each searched for after the one before. In "Total Error Sum :
// 0.5\tError Sum : 0.2\t#Error : 3" the labels start at 0, 21 and 37, which leaves 0.5, 0.2 and 3.
// The attempt is changed only once all three have been read, so a line that fails leaves it as it
// was.
bool parse_totals(const std::string& line, LoggedAttempt& attempt) {
  if (!starts_with(line, kTotalErrorSum)) return false;
  const std::size_t sum_at = line.find(kErrorSum, kTotalErrorSum.size());
  if (sum_at == std::string::npos) return false;
  const std::size_t count_at = line.find(kErrorCount, sum_at + kErrorSum.size());
  if (count_at == std::string::npos) return false;
  const std::optional<double> total =
      parse_printed_double(line.substr(kTotalErrorSum.size(), sum_at - kTotalErrorSum.size()));
  const std::optional<double> sum = parse_printed_double(
      line.substr(sum_at + kErrorSum.size(), count_at - sum_at - kErrorSum.size()));
  const std::optional<int> count = parse_printed_int(line.substr(count_at + kErrorCount.size()));
  if (!total || !sum || !count || *count < 0) return false;
  attempt.total_error_sum = *total;
  attempt.error_sum = *sum;
  attempt.error_count = *count;
  attempt.has_totals = true;
  return true;
}

// The rest of a non-convergence line after "not converged within ".
std::optional<NonConvergence> parse_non_convergence(std::string_view rest) {
  const std::size_t cap_end = rest.find(kIterations);
  if (cap_end == std::string_view::npos) return std::nullopt;
  NonConvergence read;
  const std::optional<int> cap = parse_printed_int(rest.substr(0, cap_end));
  if (!cap || *cap < 1) return std::nullopt;
  read.iteration_cap = *cap;
  rest.remove_prefix(cap_end + kIterations.size());
  if (rest.empty()) return read;
  // The size check keeps the two ends from sharing a blank: " (component starts)" has 19
  // characters and passes both comparisons, but the ends need 20, and the subtraction below would
  // wrap around.
  if (!starts_with(rest, kFailedComponent) ||
      rest.size() < kFailedComponent.size() + kStarts.size() ||
      rest.substr(rest.size() - kStarts.size()) != kStarts) {
    return std::nullopt;
  }
  rest =
      rest.substr(kFailedComponent.size(), rest.size() - kFailedComponent.size() - kStarts.size());
  // From "300 iterations (component 3 of 8, after 6 starts)" what is left here is "3 of 8, after
  // 6": of_at is 1 and after_at is 6, giving 3, 8 and 6. The two separators cannot overlap, so the
  // length of the middle number does not go below zero once their order is checked.
  const std::size_t of_at = rest.find(kOf);
  const std::size_t after_at = rest.find(kAfter);
  if (of_at == std::string_view::npos || after_at == std::string_view::npos || after_at < of_at) {
    return std::nullopt;
  }
  const std::optional<int> failed = parse_printed_int(rest.substr(0, of_at));
  const std::optional<int> count =
      parse_printed_int(rest.substr(of_at + kOf.size(), after_at - of_at - kOf.size()));
  const std::optional<int> starts = parse_printed_int(rest.substr(after_at + kAfter.size()));
  if (!failed || !count || !starts || *failed < 1 || *count < *failed || *starts < 1) {
    return std::nullopt;
  }
  read.failed_component = *failed;
  read.component_count = *count;
  read.starts = *starts;
  return read;
}

// Walks the lines of one log; every check that fails names its line.
struct LogParser {
  // A reference, so the vector of lines must outlive the parser; parse_lines keeps both as locals.
  const std::vector<std::string>& lines;
  std::size_t at = 0;
  RunLogReading reading;
  bool fault_at_end = false;  // the fault is a line missing at the end
  bool ended = false;         // the last line read ends the log: nothing may follow it

  bool at_end() const { return at >= lines.size(); }
  // Valid only while at_end() is false; callers check that first.
  const std::string& line() const { return lines[at]; }

  // `what` names the line wanted at the current place; a missing line is reported at the line
  // number it would have.
  bool fail(const std::string& what) {
    reading.fault_line = static_cast<int>(at + 1);
    reading.fault = at_end() ? "the log ends; " + what : what;
    fault_at_end = at_end();
    return false;
  }

  // A log that ends here belongs to a run that was stopped or is still going.
  bool ends_unfinished() {
    if (!at_end()) return false;
    reading.content.outcome = InputOutcome::unfinished;
    return true;
  }

  bool expect_line(std::string_view wanted) {
    if (at_end() || line() != wanted) return fail("expected \"" + std::string(wanted) + "\"");
    ++at;
    return true;
  }

  bool expect_end() {
    // Set even when text follows, since parse_lines needs to know that the log had reached its end
    // before a cut line.
    ended = true;
    if (!at_end()) return fail("unexpected text after the end of the log");
    return true;
  }

  // The rest of the current line after `prefix`, when it starts with it.
  std::optional<std::string> after(std::string_view prefix) const {
    if (at_end() || !starts_with(line(), prefix)) return std::nullopt;
    return line().substr(prefix.size());
  }
};

// The lines of the settings not at their defaults, in the order they are written.
bool parse_settings(LogParser& parser) {
  ChosenSettings& settings = parser.reading.content.settings.chosen;
  // Each setting is tried once, in table order, and a label that does not match is taken as a
  // setting at its default. A setting line out of order is therefore left unread, and the parsing
  // after it reports it as unexpected.
  for (const Setting& setting : setting_table()) {
    if (setting.log_label == nullptr) continue;
    const std::optional<std::string> value = parser.after(setting.log_label);
    if (!value) continue;
    if (!read_setting_text(setting, *value, settings)) {
      return parser.fail("expected " + expected_setting_text(setting, setting.log_label));
    }
    ++parser.at;
  }
  return true;
}

bool parse_attempts(LogParser& parser) {
  RunLogContent& content = parser.reading.content;
  const std::string write_fault = kCannotWrite + " [ ";
  while (!parser.at_end()) {
    // A refused result can only follow an attempt that found a component, and it ends the log. Its
    // name is what stands before the closing " ]": "A_1.txt ]" gives the detail "A_1.txt", and a
    // rest shorter than three characters has no name.
    if (!content.attempts.empty() && content.attempts.back().component_found) {
      if (const std::optional<std::string> rest = parser.after(write_fault)) {
        if (rest->size() < 3 || rest->compare(rest->size() - 2, 2, " ]") != 0) {
          return parser.fail("expected \"" + logged_name(kCannotWrite, "FILE") + "\"");
        }
        content.outcome = InputOutcome::cannot_write;
        content.detail = rest->substr(0, rest->size() - 2);
        ++parser.at;
        return parser.expect_end();
      }
    }
    const std::optional<std::string> count = parser.after(kComponentCount);
    const std::optional<int> component_count = count ? parse_printed_int(*count) : std::nullopt;
    if (!component_count) return parser.fail("expected \"" + kComponentCount + "COUNT\"");
    ++parser.at;
    // Added before the rest of its lines are read, so an unfinished log still shows the attempt it
    // stopped in, with has_totals left unset if the totals are missing.
    content.attempts.emplace_back();
    LoggedAttempt& attempt = content.attempts.back();
    attempt.component_count = *component_count;
    if (parser.ends_unfinished()) return true;
    if (!parser.expect_line(kSeparateLogged)) return false;
    if (parser.ends_unfinished()) return true;
    // The attempt that could not get its memory ends the log.
    if (parser.line() ==
        logged_name(kCannotSeparate, content.input_name) + kReasonSeparator + kNotEnoughMemory) {
      content.outcome = InputOutcome::cannot_separate;
      content.detail = kNotEnoughMemory;
      ++parser.at;
      return parser.expect_end();
    }
    if (const std::optional<std::string> rest = parser.after(kNotConverged)) {
      attempt.not_converged = parse_non_convergence(*rest);
      if (!attempt.not_converged) {
        return parser.fail("expected \"" + kNotConverged + "COUNT" + kIterations + "\"");
      }
      ++parser.at;
      if (parser.ends_unfinished()) return true;
    }
    if (!parser.expect_line(kComputeError)) return false;
    if (parser.ends_unfinished()) return true;
    if (parser.line() == kNoComponent) {
      // An attempt without a component fails alone: the search goes on with the next count.
      attempt.component_found = false;
      content.outcome = InputOutcome::no_component_found;
    } else if (parse_totals(parser.line(), attempt)) {
      // Each attempt overwrites the outcome of the one before, so the last one decides, unless the
      // log stops short or a refused result follows.
      content.outcome =
          attempt.error_count == 0 ? InputOutcome::separated : InputOutcome::maximum_reached;
    } else {
      // The tabs are spelled out, as a message shows them.
      return parser.fail("expected \"" + kTotalErrorSum +
                         "SUM\\tError Sum : SUM\\t#Error : COUNT\" or \"" + kNoComponent + "\"");
    }
    ++parser.at;
    // The line that closes the block is written once the search has gone on or ended.
    if (parser.ends_unfinished()) return true;
    if (!parser.expect_line("")) return false;
  }
  return true;
}

bool parse_log(LogParser& parser) {
  RunLogContent& content = parser.reading.content;
  const std::string& input_name = content.input_name;
  const std::string opened = kOpening + "[ " + input_name + " ]";
  const std::string missing = kOpening + logged_name(kCannotOpen, input_name);
  if (parser.at_end() || !starts_with(parser.line(), kOpening)) {
    return parser.fail("expected \"" + opened + "\"");
  }
  // Both forms share the opening, so this one is told apart by the whole line before the other is
  // required.
  if (parser.line() == missing) {
    content.outcome = InputOutcome::cannot_open;
    ++parser.at;
    return parser.expect_end();
  }
  if (parser.line() != opened) {
    return parser.fail("expected \"" + opened + "\" or \"" + missing + "\"");
  }
  ++parser.at;
  if (parser.ends_unfinished()) return true;
  if (!parser.expect_line("")) return false;
  if (parser.ends_unfinished()) return true;
  const std::optional<std::string> code = parser.after(kNonlinearity);
  const std::optional<int> nonlinearity = code ? parse_printed_int(*code) : std::nullopt;
  if (!nonlinearity) return parser.fail("expected \"" + kNonlinearity + "CODE\"");
  content.settings.nonlinearity = *nonlinearity;
  content.settings_read = true;
  ++parser.at;
  if (!parse_settings(parser)) return false;
  // An end here is an outcome of its own, not an unfinished log as after the opening line or the
  // blank one; parse_attempts can thus count on a line to read.
  if (parser.at_end()) {
    content.outcome = InputOutcome::nothing_tried;
    return true;
  }
  const std::string read_fault = logged_name(kCannotRead, input_name) + kReasonSeparator;
  if (const std::optional<std::string> reason = parser.after(read_fault)) {
    content.outcome = InputOutcome::cannot_read;
    content.detail = *reason;
    ++parser.at;
    return parser.expect_end();
  }
  // Walks over pointers so that the reason can be told by its address below.
  for (const std::string* reason : {&kMatrixIsEmpty, &kTooLongToSample}) {
    if (parser.line() == logged_name(kCannotSeparate, input_name) + kReasonSeparator + *reason) {
      content.outcome = InputOutcome::cannot_separate;
      // An empty matrix, the reason of old, has no detail, as it never had.
      if (reason != &kMatrixIsEmpty) content.detail = *reason;
      ++parser.at;
      return parser.expect_end();
    }
  }
  return parse_attempts(parser);
}

// Whether `line`, the start of a line a write was cut in, can be the start of a log line.
bool starts_a_log_line(std::string_view line) {
  const auto begins = [line](std::string_view start) {
    // Works both ways, as the cut may fall inside the fixed words or after them: "Numb" is the
    // start of "Number of ICs : ", and "Number of ICs : 1" starts with it. An empty line would
    // match anything, so read_run_log excludes it.
    return starts_with(start, line) || starts_with(line, start);
  };
  for (const std::string* start : {&kOpening, &kNonlinearity, &kComponentCount, &kSeparateLogged,
                                   &kNotConverged, &kComputeError, &kNoComponent, &kTotalErrorSum,
                                   &kCannotRead, &kCannotSeparate, &kCannotWrite}) {
    if (begins(*start)) return true;
  }
  for (const Setting& setting : setting_table()) {
    if (setting.log_label != nullptr && begins(setting.log_label)) return true;
  }
  return false;
}

RunLogReading parse_lines(const std::string& input_name, std::string_view text, bool cut) {
  const std::vector<std::string> lines = split_lines(text);
  LogParser parser{lines, 0, {}};
  parser.reading.content.input_name = input_name;
  parse_log(parser);
  RunLogReading& reading = parser.reading;
  // With a cut line after the complete ones, a fault from a missing line is cleared and the log is
  // unfinished; a log already ended gets a fault at the cut line; one that parsed without fault
  // becomes unfinished, even if its last attempt separated. A fault within the complete lines
  // stays.
  if (!cut) return reading;
  // The line cut short could have been the one missing, or any that may come next.
  if (!reading.fault.empty() && parser.fault_at_end) {
    reading.fault.clear();
    reading.fault_line = 0;
    reading.content.outcome = InputOutcome::unfinished;
  } else if (reading.fault.empty() && parser.ended) {
    reading.fault_line = static_cast<int>(lines.size() + 1);
    reading.fault = "unexpected text after the end of the log";
  } else if (reading.fault.empty()) {
    reading.content.outcome = InputOutcome::unfinished;
  }
  return reading;
}

}  // namespace

RunLogReading read_run_log(const std::string& input_name, std::string_view text) {
  if (text.empty()) {
    RunLogReading reading;
    reading.content.input_name = input_name;
    reading.content.outcome = InputOutcome::not_started;
    return reading;
  }
  // Every line is written whole, so a last line without its line end is a write cut short, as
  // a kill or a full disk can leave it: the lines before it are read, and the log is unfinished.
  const std::size_t complete = text.rfind('\n') + 1;
  // Without a line end rfind gives npos, and adding 1 makes `complete` 0: a log holding just "ICA
  // log file of " is all cut line, and reads as unfinished. A cut line is not parsed, as its
  // number may be short: "Number of ICs : 1" can be the start of 12.
  const std::string_view cut_line = text.substr(complete);
  if (!cut_line.empty() && starts_a_log_line(cut_line)) {
    return parse_lines(input_name, text.substr(0, complete), true);
  }
  // A last line that cannot be the start of a log line is parsed with the rest, so that it is
  // reported as a fault with its line number.
  return parse_lines(input_name, text, false);
}

}  // namespace ica
