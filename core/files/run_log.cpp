#include "files/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <utility>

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
const std::string kReasonSeparator = " : ";
const std::string kNonlinearity = "nonlinearity function : ";
const std::string kComponentCount = "Number of ICs : ";
const std::string kSeparateLogged = "Separate ICA";
const std::string kSeparateShown = "separate ica : ";
const std::string kComputeError = "Compute Error";
const std::string kNoComponent = "no independent component found";
const std::string kTotalErrorSum = "Total Error Sum : ";
const std::string kErrorSum = "\tError Sum : ";
const std::string kErrorCount = "\t#Error : ";

// "cannot open [ X_1.txt ]" in the log; the console puts two blanks before the bracket.
std::string logged_name(const std::string& verb, const std::string& name) {
  return verb + " [ " + name + " ]";
}
std::string shown_name(const std::string& verb, const std::string& name) {
  return verb + "  [ " + name + " ]";
}

std::string totals_line(const ReconstructionError& error) {
  return kTotalErrorSum + format_text("%lf", error.total_error_sum) + kErrorSum +
         format_text("%lf", error.error_sum) + kErrorCount + format_text("%d", error.error_count);
}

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

void trace(RunLog& log, std::ostream& console, const std::string& shown,
           const std::string& logged) {
  console << shown;
  log.write(logged);
}

void trace(RunLog& log, std::ostream& console, const std::string& text) {
  trace(log, console, text, text);
}

// As fopen(name, "w") does, but an existing log is truncated without O_CREAT, which locks the
// directory against every other creation in it even when the file is there: a parallel batch
// creates several logs and results at once in one directory.
std::FILE* create_or_truncate(const std::string& name) {
  int descriptor = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0 && errno == ENOENT) {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (descriptor < 0) return nullptr;
  std::FILE* const file = ::fdopen(descriptor, "w");
  if (file == nullptr) ::close(descriptor);
  return file;
}

}  // namespace

RunLog::RunLog(std::string name) : name_(std::move(name)), file_(create_or_truncate(name_)) {
  write(kOpening);
}

RunLog::~RunLog() {
  if (file_ != nullptr) std::fclose(file_);
}

RunLog::RunLog(RunLog&& other) noexcept
    : name_(std::move(other.name_)), file_(std::exchange(other.file_, nullptr)) {}

RunLog& RunLog::operator=(RunLog&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    name_ = std::move(other.name_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

void RunLog::write(std::string_view text) {
  if (file_ != nullptr) std::fwrite(text.data(), 1, text.size(), file_);
}

bool RunLog::flush() {
  if (file_ == nullptr) return false;
  // Buffered writes fail only when flushed, so the error flag is read after the flush.
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  std::clearerr(file_);
  return written;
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

void trace_attempt_started(RunLog& log, std::ostream& console, int component_count) {
  trace(log, console, kComponentCount + format_text("%d\n", component_count));
  trace(log, console, kSeparateShown + "\n", kSeparateLogged + "\n");
}

void trace_attempt_separated(RunLog& log, std::ostream& console) {
  trace(log, console, kComputeError + "\n");
}

void trace_no_component(RunLog& log, std::ostream& console) {
  trace(log, console, kNoComponent + "\n", kNoComponent + "\n\n");
}

void trace_attempt_totals(RunLog& log, std::ostream& console, const ReconstructionError& error,
                          bool show_dots) {
  // One dot per flagged element, then the sums on the same line.
  const std::size_t dots = show_dots ? static_cast<std::size_t>(error.error_count) : 0;
  trace(log, console,
        std::string(dots, '.') + format_text("%f  %f//\n", error.total_error_sum, error.error_sum),
        totals_line(error) + "\n\n");
}

void trace_result_not_written(RunLog& log, std::ostream& console, const std::string& result_name) {
  trace(log, console, shown_name(kCannotWrite, result_name) + "\n",
        logged_name(kCannotWrite, result_name) + "\n");
}

void flush_reporting(RunLog& log, std::ostream& console) {
  if (!log.flush()) trace_log_not_written(console, log.name());
}

namespace {

// A double as "%lf" writes it; anything strtod takes in full is accepted.
std::optional<double> parse_printed_double(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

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

// Walks the lines of one log; every check that fails names its line.
struct LogParser {
  const std::vector<std::string>& lines;
  std::size_t at = 0;
  RunLogReading reading;

  bool at_end() const { return at >= lines.size(); }
  const std::string& line() const { return lines[at]; }

  // `what` names the line wanted at the current place; a missing line is reported at the line
  // number it would have.
  bool fail(const std::string& what) {
    reading.fault_line = static_cast<int>(at + 1);
    reading.fault = at_end() ? "the log ends; " + what : what;
    return false;
  }

  bool expect_line(std::string_view wanted) {
    if (at_end() || line() != wanted) return fail("expected \"" + std::string(wanted) + "\"");
    ++at;
    return true;
  }

  bool expect_end() {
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
    LoggedAttempt attempt;
    const std::optional<std::string> count = parser.after(kComponentCount);
    const std::optional<int> component_count = count ? parse_printed_int(*count) : std::nullopt;
    if (!component_count) return parser.fail("expected \"" + kComponentCount + "COUNT\"");
    attempt.component_count = *component_count;
    ++parser.at;
    content.attempts.push_back(attempt);
    // A log that stops inside an attempt belongs to a run that was stopped or is still going.
    for (const std::string* step : {&kSeparateLogged, &kComputeError}) {
      if (parser.at_end()) {
        content.outcome = InputOutcome::unfinished;
        return true;
      }
      if (!parser.expect_line(*step)) return false;
    }
    if (parser.at_end()) {
      content.outcome = InputOutcome::unfinished;
      return true;
    }
    // An attempt without a component fails alone: the search goes on with the next count.
    if (parser.line() == kNoComponent) {
      ++parser.at;
      content.attempts.back().component_found = false;
      content.outcome = InputOutcome::no_component_found;
      if (!parser.expect_line("")) return false;
      continue;
    }
    if (!parse_totals(parser.line(), content.attempts.back())) {
      // The tabs are spelled out, as a message shows them.
      return parser.fail("expected \"" + kTotalErrorSum +
                         "SUM\\tError Sum : SUM\\t#Error : COUNT\" or \"" + kNoComponent + "\"");
    }
    ++parser.at;
    if (!parser.expect_line("")) return false;
    content.outcome = content.attempts.back().error_count == 0 ? InputOutcome::separated
                                                               : InputOutcome::maximum_reached;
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
  if (parser.line() == missing) {
    content.outcome = InputOutcome::cannot_open;
    ++parser.at;
    return parser.expect_end();
  }
  if (parser.line() != opened) {
    return parser.fail("expected \"" + opened + "\" or \"" + missing + "\"");
  }
  ++parser.at;
  if (!parser.expect_line("")) return false;
  const std::optional<std::string> code = parser.after(kNonlinearity);
  const std::optional<int> nonlinearity = code ? parse_printed_int(*code) : std::nullopt;
  if (!nonlinearity) return parser.fail("expected \"" + kNonlinearity + "CODE\"");
  content.settings.nonlinearity = *nonlinearity;
  ++parser.at;
  if (!parse_settings(parser)) return false;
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
  if (parser.line() ==
      logged_name(kCannotSeparate, input_name) + kReasonSeparator + kMatrixIsEmpty) {
    content.outcome = InputOutcome::cannot_separate;
    ++parser.at;
    return parser.expect_end();
  }
  return parse_attempts(parser);
}

}  // namespace

RunLogReading read_run_log(const std::string& input_name, std::string_view text) {
  const std::vector<std::string> lines = split_lines(text);
  LogParser parser{lines, 0, {}};
  parser.reading.content.input_name = input_name;
  parse_log(parser);
  return parser.reading;
}

}  // namespace ica
