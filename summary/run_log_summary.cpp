/*
 * Turns a directory of run logs into a table or CSV with a row per input. read_batch_summary
 * orders the log names, parses each log and adds what the result files beside it tell; a log that
 * fails becomes a line in the faults and the others go on. The table and the CSV are then made
 * from the InputSummary list without going back to the directory. Both take the flagged figures
 * from last_attempt_with_totals and the convergence suffix from stands_on_non_converged_attempt,
 * so they agree on them.
 */
#include "summary/run_log_summary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "files/result_recovery.h"
#include "files/text.h"

namespace ica {

namespace {

// There is no default case, so a compiler that warns of unhandled enumerators points here when
// InputOutcome grows. The CSV has these words in its outcome column, and the table uses them where
// an outcome has nothing to add.
const char* outcome_keyword(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::separated:
      return "separated";
    case InputOutcome::maximum_reached:
      return "maximum reached";
    case InputOutcome::cannot_open:
      return "cannot open";
    case InputOutcome::cannot_read:
      return "cannot read";
    case InputOutcome::cannot_separate:
      return "cannot separate";
    case InputOutcome::no_component_found:
      return "no independent component found";
    case InputOutcome::cannot_write:
      return "cannot write";
    case InputOutcome::nothing_tried:
      return "nothing tried";
    case InputOutcome::unfinished:
      return "unfinished";
    case InputOutcome::not_started:
      return "not started";
  }
  return "";
}

// Whether the outcome stands on an attempt that did not converge: the results of a separated
// input, or of one at the maximum, are then those of a separation the library gave up on.
bool stands_on_non_converged_attempt(const InputSummary& input) {
  const InputOutcome outcome = input.log.outcome;
  // This return also keeps back() below from an empty list. The two outcomes let through must come
  // with at least one attempt.
  if (outcome != InputOutcome::separated && outcome != InputOutcome::maximum_reached) return false;
  return input.log.attempts.back().not_converged.has_value();
}

const char* const kNotConvergedSuffix = ", not converged";

// The outcome's words alone, as the CSV has them.
std::string outcome_words(const InputSummary& input) {
  // The keyword is made a std::string first because two character pointers cannot be added.
  return std::string(outcome_keyword(input.log.outcome)) +
         (stands_on_non_converged_attempt(input) ? kNotConvergedSuffix : "");
}

// Finds the setting by the SearchOptions member it stands for, so its option name and label may
// change freely. The result points into setting_table(), which must therefore outlive it. Null
// leaves the table without the relative threshold column.
const Setting* relative_threshold_setting() {
  const SettingField field = &SearchOptions::relative_threshold;
  for (const Setting& setting : setting_table()) {
    if (setting.rule.field == field) return &setting;
  }
  return nullptr;
}

// A table line already turned into text, so that the widths can be measured before anything is
// printed and the header can be a row like the others. The members are all strings: swapping two
// of them compiles, but puts values under the wrong heading in the brace lists of summary_row and
// summary_table.
struct SummaryRow {
  std::string input;
  std::string outcome;
  std::string attempts;
  std::string flagged;
  std::string flagged_sum;
  std::string not_converged;
};

SummaryRow summary_row(const InputSummary& input) {
  const LoggedAttempt* last = last_attempt_with_totals(input);
  // The flagged figures are "-" when the last attempt has no totals, even if an earlier one had
  // them: three attempts of which the third is unfinished show 3 attempts and "-" flagged.
  return {input.log.input_name,
          outcome_text(input),
          std::to_string(input.log.attempts.size()),
          last != nullptr ? std::to_string(last->error_count) : "-",
          last != nullptr ? format_text("%f", last->error_sum) : "-",
          std::to_string(non_converged_attempts(input))};
}

std::optional<std::string> read_whole_file(const std::string& name) {
  std::error_code fault;
  // With the error_code a missing or unreachable file gives false here instead of an exception. A
  // directory that bears a log's name is turned away too.
  if (!std::filesystem::is_regular_file(name, fault)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file gives an empty string and not nullopt: inserting an empty buffer sets failbit on
  // `text`, whose state is not looked at.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// A file that cannot be opened gives an empty line, for which column_count_of_header returns
// nullopt, so the caller needs no test of its own.
std::string first_line_of(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

BatchSummary read_batch_summary(const std::string& directory) {
  BatchSummary batch;
  const std::string where = directory == "." ? "the working directory" : directory;
  std::vector<std::string> names;
  std::error_code listing_fault;
  // When the directory cannot be opened, the error_code form yields the end iterator: the loop
  // does nothing, and the test after it reports the reason rather than "no run log". The listing
  // comes in no set order, hence the sorting below.
  for (const auto& entry : std::filesystem::directory_iterator(directory, listing_fault)) {
    names.push_back(entry.path().filename().string());
  }
  if (listing_fault) {
    batch.faults.push_back("cannot list " + where + ": " + listing_fault.message());
    return batch;
  }
  const std::filesystem::path place = directory;
  for (const std::string& log_name : logs_in_index_order(names)) {
    // The index can be dereferenced untested, since logs_in_index_order keeps only names that
    // input_of_log_name understands.
    const InputNames files = input_names(*input_of_log_name(log_name));
    const std::optional<std::string> text = read_whole_file((place / log_name).string());
    if (!text) {
      batch.faults.push_back("cannot read " + log_name);
      continue;
    }
    const RunLogReading reading = read_run_log(files.input_matrix, *text);
    if (!reading.fault.empty()) {
      // The message has the form "Log_3.txt:12: not a run log: ...", with the line at fault after
      // the name. Such a log gets no row.
      batch.faults.push_back(log_name + ":" + std::to_string(reading.fault_line) +
                             ": not a run log: " + reading.fault);
      continue;
    }
    InputSummary input{log_name, reading.content, -1, false};
    std::vector<std::string> results;
    for (const std::string& result : result_names(files)) {
      results.push_back((place / result).string());
    }
    input.results_half_replaced = results_left(results) == ResultsLeft::half_replaced;
    // Only a separated input surely had its A written by the run of this log: a search that ends
    // at the input's column count writes nothing, so an A beside any other log may be older.
    if (input.log.outcome == InputOutcome::separated) {
      const std::optional<int> columns =
          column_count_of_header(first_line_of((place / files.mixing_result).string()));
      // A missing or malformed A header leaves the count at -1; the table then omits "with K
      // components" and the CSV field is empty.
      if (columns) input.result_component_count = *columns;
    }
    batch.inputs.push_back(std::move(input));
  }
  // Must come before the next line adds its own fault: up to here the faults are about single
  // logs, so one of them proves that a log was there.
  batch.found_logs = !batch.inputs.empty() || !batch.faults.empty();
  if (!batch.found_logs) batch.faults.push_back("no run log in " + where);
  return batch;
}

int non_converged_attempts(const InputSummary& input) {
  int count = 0;
  for (const LoggedAttempt& attempt : input.log.attempts) {
    // Counts whether or not the attempt reached its totals line.
    if (attempt.not_converged) ++count;
  }
  return count;
}

// Does not fall back to an earlier attempt, whose figures would stand beside an outcome they do
// not belong to. The pointer leads into `input`, so it must not be asked of a temporary or kept
// after the attempts change.
const LoggedAttempt* last_attempt_with_totals(const InputSummary& input) {
  const std::vector<LoggedAttempt>& attempts = input.log.attempts;
  if (attempts.empty() || !attempts.back().has_totals) return nullptr;
  return &attempts.back();
}

// Each index is parsed once and kept beside its name, so that the sort compares indices and not
// text: as text, Log_10.txt would come before Log_2.txt.
std::vector<std::string> logs_in_index_order(const std::vector<std::string>& names) {
  std::vector<std::pair<InputIndex, std::string>> logs;
  for (const std::string& name : names) {
    if (const std::optional<InputIndex> where = input_of_log_name(name)) {
      logs.emplace_back(*where, name);
    }
  }
  std::sort(logs.begin(), logs.end(), [](const auto& left, const auto& right) {
    return comes_before(left.first, right.first);
  });
  std::vector<std::string> ordered;
  for (const auto& log : logs) ordered.push_back(log.second);
  return ordered;
}

// A first line "4 1000" gives 1000. The split is at the first blank and all that follows it must
// parse as one number. The rows are parsed only to turn away a line that is no header; zero is
// accepted for either, a negative number is not.
std::optional<int> column_count_of_header(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::optional<int> rows = parse_printed_int(line.substr(0, blank));
  const std::optional<int> columns = parse_printed_int(line.substr(blank + 1));
  if (!rows || !columns || *rows < 0 || *columns < 0) return std::nullopt;
  return columns;
}

namespace {

std::string logged_outcome_text(const InputSummary& input) {
  const std::vector<LoggedAttempt>& attempts = input.log.attempts;
  const int last_count = attempts.empty() ? 0 : attempts.back().component_count;
  const char* const convergence = stands_on_non_converged_attempt(input) ? kNotConvergedSuffix : "";
  switch (input.log.outcome) {
    case InputOutcome::separated:
      if (input.result_component_count < 0) {
        return format_text("separated at m = %d%s", last_count, convergence);
      }
      // A count of 1 gives "with 1 component"; 0 takes the plural.
      return format_text("separated at m = %d with %d component%s%s", last_count,
                         input.result_component_count, input.result_component_count == 1 ? "" : "s",
                         convergence);
    case InputOutcome::maximum_reached:
      return format_text("maximum reached at m = %d with %d flagged%s", last_count,
                         attempts.back().error_count, convergence);
    case InputOutcome::cannot_read:
      return "cannot read: " + input.log.detail;
    case InputOutcome::cannot_separate:
      // An attempt that could not get its memory tells why; an input refused before any attempt
      // has its reason, an empty matrix none.
      if (attempts.empty()) {
        return "cannot separate: " +
               (input.log.detail.empty() ? "matrix is empty" : input.log.detail);
      }
      // The detail is added with + and kept out of the format, where a percent sign in it would be
      // read as a conversion.
      return format_text("cannot separate at m = %d: ", last_count) + input.log.detail;
    case InputOutcome::no_component_found:
      return format_text("no independent component found at m = %d", last_count);
    case InputOutcome::cannot_write:
      return "cannot write " + input.log.detail;
    case InputOutcome::unfinished:
      // Without an attempt there is no m to name, so the bare keyword is returned.
      if (attempts.empty()) break;
      return format_text("unfinished at m = %d", last_count);
    case InputOutcome::cannot_open:
    case InputOutcome::nothing_tried:
    case InputOutcome::not_started:
      break;
  }
  return outcome_keyword(input.log.outcome);
}

}  // namespace

// The half-replaced suffix can follow any outcome and comes after the one on convergence.
// outcome_words leaves it out, so it is shown in the table only.
std::string outcome_text(const InputSummary& input) {
  return logged_outcome_text(input) +
         (input.results_half_replaced ? ", results half replaced" : "");
}

std::string summary_table(const std::vector<InputSummary>& inputs) {
  std::vector<SummaryRow> rows = {
      {"input", "outcome", "attempts", "flagged", "flagged sum", "not converged"}};
  for (const InputSummary& input : inputs) rows.push_back(summary_row(input));
  // Flagged elements of a relative threshold are measured by each row's spread, so its value
  // is shown beside them; a table of a batch without one keeps its columns.
  const Setting* const relative_setting = relative_threshold_setting();
  // Runs parallel to `rows`, heading at index 0, so relative[i] belongs to rows[i]; sorting or
  // dropping rows has to be done to both.
  std::vector<std::string> relative = {"relative threshold"};
  bool any_relative = false;
  for (const InputSummary& input : inputs) {
    const std::optional<std::string> value =
        relative_setting != nullptr ? setting_text(*relative_setting, input.log.settings.chosen)
                                    : std::nullopt;
    any_relative = any_relative || value.has_value();
    relative.push_back(value.value_or("-"));
  }
  std::size_t input_width = 0;
  std::size_t outcome_width = 0;
  // The column is there when it counts something, so a batch whose attempts all converged has
  // the table it always had.
  bool any_not_converged = false;
  for (const InputSummary& input : inputs) {
    any_not_converged = any_not_converged || non_converged_attempts(input) > 0;
  }
  // The header is a row here too, so a column is never narrower than its heading.
  for (const SummaryRow& row : rows) {
    input_width = std::max(input_width, row.input.size());
    outcome_width = std::max(outcome_width, row.outcome.size());
  }
  std::string table;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SummaryRow& row = rows[i];
    // A width given by * must be an int, hence the casts. The numeric widths are minimums: a
    // longer number pushes its own line out and is not cut.
    table += format_text("%-*s  %-*s  %8s  %8s  %12s", static_cast<int>(input_width),
                         row.input.c_str(), static_cast<int>(outcome_width), row.outcome.c_str(),
                         row.attempts.c_str(), row.flagged.c_str(), row.flagged_sum.c_str());
    // 18 and 13 are the lengths of the headings "relative threshold" and "not converged".
    if (any_relative) table += format_text("  %18s", relative[i].c_str());
    if (any_not_converged) table += format_text("  %13s", row.not_converged.c_str());
    table += "\n";
  }
  return table;
}

// The header and each record must name the same columns in the same order: eleven fixed ones, the
// settings with a log label, then not_converged. Unlike the table's optional columns, these are
// there even when all their fields are empty, so the layout does not depend on the batch.
std::string summary_csv(const std::vector<InputSummary>& inputs) {
  std::string csv =
      "input,log,outcome,detail,last_component_count,result_components,attempts,flagged,"
      "flagged_error_sum,total_error_sum,nonlinearity";
  for (const Setting& setting : setting_table()) {
    if (setting.log_label != nullptr) csv += "," + setting_column(setting);
  }
  csv += ",not_converged\r\n";
  for (const InputSummary& input : inputs) {
    const LoggedAttempt* last = last_attempt_with_totals(input);
    const std::vector<LoggedAttempt>& attempts = input.log.attempts;
    const LoggedSettings& settings = input.log.settings;
    std::vector<std::string> fields = {
        input.log.input_name,
        input.log_name,
        outcome_words(input),
        input.log.detail,
        attempts.empty() ? "" : std::to_string(attempts.back().component_count),
        input.result_component_count < 0 ? "" : std::to_string(input.result_component_count),
        std::to_string(attempts.size()),
        last != nullptr ? std::to_string(last->error_count) : "",
        last != nullptr ? format_text("%f", last->error_sum) : "",
        last != nullptr ? format_text("%f", last->total_error_sum) : "",
        // A log of an input that did not open, or cut before the settings, records none.
        input.log.settings_read ? std::to_string(settings.nonlinearity) : "",
    };
    for (const Setting& setting : setting_table()) {
      // The same test as in the header loop; if the two differed, the later fields would slip
      // under the wrong names.
      if (setting.log_label == nullptr) continue;
      fields.push_back(setting_text(setting, settings.chosen).value_or(""));
    }
    fields.push_back(std::to_string(non_converged_attempts(input)));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The outcome may hold a comma, from the convergence suffix, and the detail is free text, so
      // each field passes through csv_field.
      csv += (i == 0 ? "" : ",") + csv_field(fields[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

}  // namespace ica
