#include "run_log_summary.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <tuple>

#include "text.h"

namespace ica {

namespace {

// An integer as "%d" writes it: no sign on zero, no leading zeros, within 32 bits.
bool parse_printed_int(const std::string& text, int& value) {
  std::size_t digits_start = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (digits_start == text.size()) return false;
  for (std::size_t i = digits_start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  if (text[digits_start] == '0' && text.size() != digits_start + 1) return false;
  if (text == "-0") return false;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parse_printed_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The part of `line` after `prefix`, when `line` starts with it.
bool after_prefix(const std::string& line, const std::string& prefix, std::string& rest) {
  if (!starts_with(line, prefix)) return false;
  rest = line.substr(prefix.size());
  return true;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "Total Error Sum : %lf\tError Sum : %lf\t#Error : %d"
bool parse_totals(const std::string& line, Attempt& attempt) {
  const std::string total_prefix = "Total Error Sum : ";
  const std::string sum_label = "\tError Sum : ";
  const std::string count_label = "\t#Error : ";
  if (!starts_with(line, total_prefix)) return false;
  const std::size_t sum_at = line.find(sum_label, total_prefix.size());
  if (sum_at == std::string::npos) return false;
  const std::size_t count_at = line.find(count_label, sum_at + sum_label.size());
  if (count_at == std::string::npos) return false;
  return parse_printed_double(line.substr(total_prefix.size(), sum_at - total_prefix.size()),
                              attempt.total_error_sum) &&
         parse_printed_double(
             line.substr(sum_at + sum_label.size(), count_at - sum_at - sum_label.size()),
             attempt.error_sum) &&
         parse_printed_int(line.substr(count_at + count_label.size()), attempt.error_count) &&
         attempt.error_count >= 0;
}

// Walks the lines of one log; every check that fails names its line.
struct LogParser {
  const std::vector<std::string>& lines;
  std::size_t at = 0;
  LogReading reading;

  bool at_end() const { return at >= lines.size(); }

  // `what` names the line wanted at the current place; a missing line is reported at the line
  // number it would have.
  bool fail(const std::string& what) {
    reading.in_format = false;
    reading.fault_line = static_cast<int>(at + 1);
    reading.fault = at_end() ? "the log ends; " + what : what;
    return false;
  }

  bool expect_line(const std::string& wanted) {
    if (at_end() || lines[at] != wanted) return fail("expected \"" + wanted + "\"");
    ++at;
    return true;
  }

  bool expect_end() {
    if (!at_end()) return fail("unexpected text after the end of the log");
    return true;
  }
};

bool parse_attempts(LogParser& parser) {
  InputSummary& summary = parser.reading.summary;
  const std::vector<std::string>& lines = parser.lines;
  while (!parser.at_end()) {
    std::string rest;
    if (!summary.attempts.empty() && summary.attempts.back().component_found &&
        after_prefix(lines[parser.at], "cannot write [ ", rest)) {
      if (rest.size() < 3 || rest.compare(rest.size() - 2, 2, " ]") != 0) {
        return parser.fail("expected \"cannot write [ FILE ]\"");
      }
      summary.outcome = Outcome::cannot_write;
      summary.detail = rest.substr(0, rest.size() - 2);
      ++parser.at;
      return parser.expect_end();
    }
    Attempt attempt;
    if (!after_prefix(lines[parser.at], "Number of ICs : ", rest) ||
        !parse_printed_int(rest, attempt.component_count)) {
      return parser.fail("expected \"Number of ICs : COUNT\"");
    }
    ++parser.at;
    summary.attempts.push_back(attempt);
    // A log that stops inside an attempt belongs to a run that was stopped or is still going.
    const std::vector<std::string> steps = {"Separate ICA", "Compute Error"};
    for (const std::string& step : steps) {
      if (parser.at_end()) {
        summary.outcome = Outcome::unfinished;
        return true;
      }
      if (!parser.expect_line(step)) return false;
    }
    if (parser.at_end()) {
      summary.outcome = Outcome::unfinished;
      return true;
    }
    if (lines[parser.at] == "no independent component found") {
      ++parser.at;
      summary.attempts.back().component_found = false;
      summary.outcome = Outcome::no_component_found;
      if (!parser.expect_line("")) return false;
      return parser.expect_end();
    }
    if (!parse_totals(lines[parser.at], summary.attempts.back())) {
      return parser.fail(
          "expected \"Total Error Sum : SUM\\tError Sum : SUM\\t#Error : COUNT\" or \"no "
          "independent component found\"");
    }
    ++parser.at;
    if (!parser.expect_line("")) return false;
    summary.outcome =
        summary.attempts.back().error_count == 0 ? Outcome::separated : Outcome::maximum_reached;
  }
  return true;
}

bool parse_log(LogParser& parser, const std::string& input_name) {
  InputSummary& summary = parser.reading.summary;
  const std::vector<std::string>& lines = parser.lines;
  const std::string heading = "ICA log file of ";
  if (parser.at_end() || !starts_with(lines[0], heading)) {
    return parser.fail("expected \"" + heading + "[ " + input_name + " ]\"");
  }
  const std::string named = lines[0].substr(heading.size());
  if (named == "cannot open [ " + input_name + " ]") {
    summary.outcome = Outcome::cannot_open;
    ++parser.at;
    return parser.expect_end();
  }
  if (named != "[ " + input_name + " ]") {
    return parser.fail("expected \"" + heading + "[ " + input_name + " ]\" or \"" + heading +
                       "cannot open [ " + input_name + " ]\"");
  }
  ++parser.at;
  if (!parser.expect_line("")) return false;
  std::string rest;
  int nonlinearity = 0;
  if (parser.at_end() || !after_prefix(lines[parser.at], "nonlinearity function : ", rest) ||
      !parse_printed_int(rest, nonlinearity)) {
    return parser.fail("expected \"nonlinearity function : CODE\"");
  }
  ++parser.at;
  if (parser.at_end()) {
    summary.outcome = Outcome::nothing_tried;
    return true;
  }
  const std::string read_prefix = "cannot read [ " + input_name + " ] : ";
  if (after_prefix(lines[parser.at], read_prefix, rest)) {
    summary.outcome = Outcome::cannot_read;
    summary.detail = rest;
    ++parser.at;
    return parser.expect_end();
  }
  if (lines[parser.at] == "cannot separate [ " + input_name + " ] : matrix is empty") {
    summary.outcome = Outcome::cannot_separate;
    ++parser.at;
    return parser.expect_end();
  }
  return parse_attempts(parser);
}

std::string log_name_part(const std::string& log_name) {
  // "Log_" and ".txt" around the index part; callers pass log names only.
  return log_name.substr(4, log_name.size() - 8);
}

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

const Attempt* last_attempt_with_totals(const InputSummary& input) {
  if (input.attempts.empty() || !input.attempts.back().component_found) return nullptr;
  if (input.outcome == Outcome::unfinished) return nullptr;
  return &input.attempts.back();
}

const char* outcome_keyword(Outcome outcome) {
  switch (outcome) {
    case Outcome::separated:
      return "separated";
    case Outcome::maximum_reached:
      return "maximum reached";
    case Outcome::cannot_open:
      return "cannot open";
    case Outcome::cannot_read:
      return "cannot read";
    case Outcome::cannot_separate:
      return "cannot separate";
    case Outcome::no_component_found:
      return "no independent component found";
    case Outcome::cannot_write:
      return "cannot write";
    case Outcome::nothing_tried:
      return "nothing tried";
    case Outcome::unfinished:
      return "unfinished";
  }
  return "";
}

struct SummaryRow {
  std::string input;
  std::string outcome;
  std::string attempts;
  std::string flagged;
  std::string error_sum;
};

SummaryRow summary_row(const InputSummary& input) {
  const Attempt* last = last_attempt_with_totals(input);
  return {input.input_name, outcome_text(input), std::to_string(input.attempts.size()),
          last != nullptr ? std::to_string(last->error_count) : "-",
          last != nullptr ? format_text("%f", last->error_sum) : "-"};
}

}  // namespace

std::optional<LogIndex> log_index(const std::string& log_name) {
  const std::string prefix = "Log_";
  const std::string suffix = ".txt";
  if (log_name.size() <= prefix.size() + suffix.size() || !starts_with(log_name, prefix) ||
      log_name.compare(log_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string numbers = log_name_part(log_name);
  LogIndex index;
  // A minus sign follows an underscore only as the sign of the coordinate.
  const std::size_t separator = numbers.find('_');
  if (separator == std::string::npos) {
    if (!parse_printed_int(numbers, index.index)) return std::nullopt;
    return index;
  }
  index.grid = true;
  if (!parse_printed_int(numbers.substr(0, separator), index.index) ||
      !parse_printed_int(numbers.substr(separator + 1), index.coord)) {
    return std::nullopt;
  }
  return index;
}

std::string input_name_of_log(const std::string& log_name) {
  return "X_" + log_name_part(log_name) + ".txt";
}

std::string mixing_result_of_log(const std::string& log_name) {
  return "A_" + log_name_part(log_name) + ".txt";
}

std::vector<std::string> logs_in_index_order(const std::vector<std::string>& names) {
  std::vector<std::pair<LogIndex, std::string>> logs;
  for (const std::string& name : names) {
    if (const std::optional<LogIndex> index = log_index(name)) logs.emplace_back(*index, name);
  }
  std::sort(logs.begin(), logs.end(), [](const auto& left, const auto& right) {
    return std::make_tuple(left.first.grid, left.first.index, left.first.coord) <
           std::make_tuple(right.first.grid, right.first.index, right.first.coord);
  });
  std::vector<std::string> ordered;
  for (const auto& log : logs) ordered.push_back(log.second);
  return ordered;
}

LogReading read_run_log(const std::string& log_name, const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  LogParser parser{lines, 0, {}};
  parser.reading.in_format = true;
  parser.reading.summary.log_name = log_name;
  parser.reading.summary.input_name = input_name_of_log(log_name);
  parse_log(parser, parser.reading.summary.input_name);
  return parser.reading;
}

std::optional<int> column_count_of_header(const std::string& text) {
  const std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return std::nullopt;
  const std::size_t blank = lines[0].find(' ');
  int rows = 0;
  int columns = 0;
  if (blank == std::string::npos || !parse_printed_int(lines[0].substr(0, blank), rows) ||
      !parse_printed_int(lines[0].substr(blank + 1), columns) || rows < 0 || columns < 0) {
    return std::nullopt;
  }
  return columns;
}

std::string outcome_text(const InputSummary& input) {
  const int last_count = input.attempts.empty() ? 0 : input.attempts.back().component_count;
  switch (input.outcome) {
    case Outcome::separated:
      if (input.result_component_count < 0) return format_text("separated at m = %d", last_count);
      return format_text("separated at m = %d with %d components", last_count,
                         input.result_component_count);
    case Outcome::maximum_reached:
      return format_text("maximum reached at m = %d with %d flagged", last_count,
                         input.attempts.back().error_count);
    case Outcome::cannot_read:
      return "cannot read: " + input.detail;
    case Outcome::cannot_separate:
      return "cannot separate: matrix is empty";
    case Outcome::no_component_found:
      return format_text("no independent component found at m = %d", last_count);
    case Outcome::cannot_write:
      return "cannot write " + input.detail;
    case Outcome::unfinished:
      return format_text("unfinished at m = %d", last_count);
    case Outcome::cannot_open:
    case Outcome::nothing_tried:
      break;
  }
  return outcome_keyword(input.outcome);
}

std::string summary_table(const std::vector<InputSummary>& inputs) {
  std::vector<SummaryRow> rows = {{"input", "outcome", "attempts", "flagged", "error sum"}};
  for (const InputSummary& input : inputs) rows.push_back(summary_row(input));
  std::size_t input_width = 0;
  std::size_t outcome_width = 0;
  for (const SummaryRow& row : rows) {
    input_width = std::max(input_width, row.input.size());
    outcome_width = std::max(outcome_width, row.outcome.size());
  }
  std::string table;
  for (const SummaryRow& row : rows) {
    table += format_text("%-*s  %-*s  %8s  %8s  %12s\n", static_cast<int>(input_width),
                         row.input.c_str(), static_cast<int>(outcome_width), row.outcome.c_str(),
                         row.attempts.c_str(), row.flagged.c_str(), row.error_sum.c_str());
  }
  return table;
}

std::string summary_csv(const std::vector<InputSummary>& inputs) {
  std::string csv =
      "input,log,outcome,detail,last_component_count,result_components,attempts,flagged,"
      "error_sum\r\n";
  for (const InputSummary& input : inputs) {
    const Attempt* last = last_attempt_with_totals(input);
    const std::vector<std::string> fields = {
        input.input_name,
        input.log_name,
        outcome_keyword(input.outcome),
        input.detail,
        input.attempts.empty() ? "" : std::to_string(input.attempts.back().component_count),
        input.result_component_count < 0 ? "" : std::to_string(input.result_component_count),
        std::to_string(input.attempts.size()),
        last != nullptr ? std::to_string(last->error_count) : "",
        last != nullptr ? format_text("%f", last->error_sum) : "",
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
      csv += (i == 0 ? "" : ",") + csv_field(fields[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

}  // namespace ica
