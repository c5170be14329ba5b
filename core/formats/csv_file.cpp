/*
 * Turns comma-separated text into a matrix with a row per channel, and a matrix or a list of
 * events back into such text. Reading moves a cursor over the text one record at a time: the first
 * record fixes the width and decides whether there is a header, and the rows after it are parsed
 * into one flat list of numbers. A time column, if the header names one, is then taken out of that
 * list, and the rest is laid into the matrix as the layout asks. The first fault ends the reading
 * and is handed back as text in the result.
 */
#include "formats/csv_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "files/fault.h"
#include "files/matrix_file.h"
#include "files/text.h"
#include "formats/matrix_text.h"

namespace ica {

namespace {

// Where a fault is: "line 3: ", and "line 3, field 2: " for the field of index 1.
std::string at_line(int line) {
  return "line " + std::to_string(line) + ": ";
}

std::string at_field(int line, std::size_t field) {
  return "line " + std::to_string(line) + ", field " + std::to_string(field + 1) + ": ";
}

// The line is kept for each field because a quoted field may hold line ends, so fields of one
// record can start on different lines.
struct Field {
  std::string text;
  int line;  // where the field starts
};

// Reads the records of the text one at a time.
struct CsvReader {
  std::string_view text;
  // `at` is the next unread byte and `line` the line it stands on. Whatever moves `at` over a line
  // end must count it in `line` too, or later faults name the wrong place.
  std::size_t at = 0;
  int line = 1;
  std::string fault;

  bool done() const { return at == text.size(); }

  bool fail(int fault_line, std::size_t field, const std::string& reason) {
    fault = at_field(fault_line, field) + reason;
    return false;
  }

  // Consumes one line end (LF, CRLF or a lone CR) at `at`, if there is one.
  bool take_line_end() {
    if (done()) return false;
    if (text[at] == '\n') {
      ++at;
    } else if (text[at] == '\r') {
      ++at;
      // CRLF is taken as one line end, so `line` goes up once for it.
      if (!done() && text[at] == '\n') ++at;
    } else {
      return false;
    }
    ++line;
    return true;
  }

  // Reads the next record into `fields`; false at a fault (with `fault` set).
  bool next_record(std::vector<Field>& fields) {
    // A comma leads to one more field, so "1,2," gives three fields, the last one empty. An empty
    // line would give one empty field, which is why parse_csv_table tests for a line end before it
    // calls this. On success the record's line end is consumed too and the cursor stands at the
    // next record.
    fields.clear();
    for (;;) {
      Field field{std::string(), line};
      if (!done() && text[at] == '"') {
        ++at;
        for (;;) {
          if (done()) return fail(field.line, fields.size(), "quoted field is not closed");
          const char ch = text[at++];
          if (ch == '"') {
            if (done() || text[at] != '"') break;
            ++at;  // "" stands for one quote
          } else if (ch == '\n' || (ch == '\r' && (done() || text[at] != '\n'))) {
            // A CR followed by LF is not counted here, since the LF counts that line: CRLF within
            // quotes is one line.
            ++line;
          }
          field.text += ch;
        }
        if (!done() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
          return fail(line, fields.size(), "text after the closing quote");
        }
      } else {
        const std::size_t start = at;
        while (!done() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
          if (text[at] == '"') return fail(line, fields.size(), "quote inside an unquoted field");
          ++at;
        }
        field.text.assign(text.substr(start, at - start));
      }
      fields.push_back(std::move(field));
      if (!done() && text[at] == ',') {
        ++at;
        continue;
      }
      take_line_end();
      return true;
    }
  }

  // Whether only blank lines are left.
  bool only_blank_lines_left() const {
    // Only CR and LF count as blank here; a line holding a space is still a record.
    return text.find_first_not_of("\r\n", at) == std::string_view::npos;
  }
};

constexpr std::string_view kBlanks = " \t";

// How a field shows in a fault: quoted, and cut when long.
std::string shown(const std::string& text) {
  constexpr std::size_t kLongest = 40;
  return "'" + (text.size() > kLongest ? text.substr(0, kLongest) + "..." : text) + "'";
}

bool looks_numeric(const Field& field) {
  // A number out of range still counts as a number, so such a first row is taken as data and
  // refused later for its range, not mistaken for a header.
  double value;
  return parse_value(trimmed(field.text, kBlanks), Precision::double_precision, value) !=
         ValueReading::not_a_number;
}

}  // namespace

// The labels and the sample rate are dropped here, but a column named as the time axis is still
// taken out of the matrix.
MatrixText parse_csv(std::string_view text, CsvLayout layout) {
  CsvTable table = parse_csv_table(text, layout);
  MatrixText read;
  read.matrix = std::move(table.matrix);
  read.fault = std::move(table.fault);
  return read;
}

namespace {

bool is_time_name(std::string_view name) {
  const std::string lower = lower_case(trimmed(name, kBlanks));
  return lower == "time" || lower == "t" || lower == "seconds";
}

// Takes the time column `column` (of `width`, row by row in `values`) out of the values and
// sets the rate from it; a fault names the first line (counted from `first_line`, the line of
// the first record) whose step differs.
Status take_time_column(std::vector<double>& values, std::size_t width, std::size_t column,
                        int first_line, double& sample_rate) {
  const std::size_t records = values.size() / width;
  std::vector<double> times(records);
  std::vector<double> rest;
  rest.reserve(values.size() - records);
  // Both lists keep the order of the file, so `rest` is again row by row, with one value fewer in
  // each row.
  for (std::size_t r = 0; r < records; ++r) {
    for (std::size_t f = 0; f < width; ++f) {
      const double value = values[r * width + f];
      if (f == column) {
        times[r] = value;
      } else {
        rest.push_back(value);
      }
    }
  }
  if (records < 2) {
    return failure(at_line(first_line) + "one sample gives a time column no sample rate");
  }
  const double first = times[1] - times[0];
  for (std::size_t r = 1; r < records; ++r) {
    // Each step is compared with the first one, with a thousandth of it as the tolerance: after a
    // step of 0.004 s, one of 0.0041 s is off by 0.0001, more than 0.000004, and is refused. The
    // test is written as !(here > 0) so that a step that is not a number fails as well.
    const double here = times[r] - times[r - 1];
    // Times written with a few digits step unevenly in their last one.
    if (!(here > 0) || std::fabs(here - first) > 1e-3 * std::fabs(first)) {
      return failure(at_field(first_line + static_cast<int>(r), column) +
                     "the time column steps by " + shortest_text(here) + " here, by " +
                     shortest_text(first) + " at first: its samples are not evenly spaced");
    }
  }
  // The mean step over the whole column is used rather than the first step, so the rounding of
  // single times hardly counts: 1001 times from 0 to 4 s give 0.004 s, or 250 Hz.
  const double step = (times.back() - times.front()) / static_cast<double>(records - 1);
  const double rate = 1 / step;
  const double whole = std::round(rate);
  // A rate of 255.99 is 0.01 from 256, within the 0.0256 allowed, and becomes 256. A rate of 0.3
  // rounds to 0, which allows no difference, so it stays 0.3.
  sample_rate = std::fabs(rate - whole) <= 1e-4 * whole ? whole : rate;
  values = std::move(rest);
  return {};
}

}  // namespace

CsvTable parse_csv_table(std::string_view text, CsvLayout layout) {
  CsvTable result;
  CsvReader reader;
  reader.text = text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") reader.at = 3;
  if (reader.only_blank_lines_left()) {
    result.fault = at_line(1) + "no data: the file is empty";
    return result;
  }

  if (reader.take_line_end()) {
    result.fault = at_line(1) + "empty line before the first row";
    return result;
  }
  std::vector<Field> fields;
  if (!reader.next_record(fields)) {
    result.fault = reader.fault;
    return result;
  }
  const std::size_t width = fields.size();
  std::vector<double> values;  // row by row as in the file
  std::int64_t record_count = 0;
  const int first_line = fields.front().line;
  std::size_t numeric = 0;
  for (const Field& field : fields) numeric += looks_numeric(field) ? 1 : 0;
  bool header = false;
  // One numeric field is enough to keep the row from being a header; a row with both kinds is
  // refused below.
  if (numeric == 0) {
    header = true;
    for (const Field& field : fields) result.labels.emplace_back(trimmed(field.text, kBlanks));
    if (reader.only_blank_lines_left()) {
      result.fault = at_line(first_line) + "only a header row, no data";
      return result;
    }
  } else if (numeric < width) {
    // Both searches end within the row, because at least one field is a number and at least one is
    // not.
    std::size_t number = 0;
    std::size_t other = 0;
    while (!looks_numeric(fields[number])) ++number;
    while (looks_numeric(fields[other])) ++other;
    result.fault = at_line(first_line) + "cannot tell whether the first row is a header: field " +
                   std::to_string(number + 1) + " is a number, field " + std::to_string(other + 1) +
                   " (" + shown(fields[other].text) + ") is not";
    return result;
  }

  // Without a header the first pass uses the record already read above; with one, that record is
  // spent and the first pass reads the next.
  for (bool first = true;; first = false) {
    if (!first || header) {
      if (reader.only_blank_lines_left()) break;
      const int line = reader.line;
      if (reader.take_line_end()) {
        result.fault = at_line(line) + "empty line among the rows";
        return result;
      }
      if (!reader.next_record(fields)) {
        result.fault = reader.fault;
        return result;
      }
    }
    const int line = fields.front().line;
    if (fields.size() != width) {
      // The index of the first field missing or too many: where 3 are expected, a row of 2 is
      // reported at field 3 and a row of 5 at field 4.
      const std::size_t field = std::min(fields.size(), width);
      result.fault = at_field(line, field) +
                     (fields.size() < width ? "row ends after " : "row has ") +
                     std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                     " where line " + std::to_string(first_line) + " has " + std::to_string(width) +
                     " (ragged rows)";
      return result;
    }
    for (std::size_t f = 0; f < width; ++f) {
      const std::string_view token = trimmed(fields[f].text, kBlanks);
      double value = 0;
      const ValueReading reading = parse_value(token, Precision::double_precision, value);
      if (reading != ValueReading::ok) {
        const std::string what = token.empty() ? std::string("empty field")
                                 : reading == ValueReading::out_of_range
                                     ? shown(fields[f].text) + " is out of range"
                                     : shown(fields[f].text) + " is not a number";
        result.fault = at_field(fields[f].line, f) + what;
        return result;
      }
      values.push_back(value);
    }
    ++record_count;
    // Tested after each row with room for one row more, so the count of values never passes the
    // int range that the matrix sizes below are cast to.
    if (static_cast<std::int64_t>(values.size()) > INT32_MAX - static_cast<std::int64_t>(width)) {
      result.fault = at_line(line) + "more values than a matrix can hold";
      return result;
    }
  }

  std::size_t channels = width;
  // Without a header no column has a name to be known by, and with a channel per row the columns
  // are samples, so the time axis is looked for in this case alone.
  if (header && layout == CsvLayout::channels_in_columns) {
    const auto time = std::find_if(result.labels.begin(), result.labels.end(), is_time_name);
    if (time != result.labels.end()) {
      if (width == 1) {
        result.fault = at_line(first_line) + "the only column is the time axis: no channel";
        return result;
      }
      const std::size_t column = static_cast<std::size_t>(time - result.labels.begin());
      const Status taken =
          take_time_column(values, width, column, first_line + 1, result.sample_rate);
      if (!taken.ok()) {
        result.fault = taken.fault;
        return result;
      }
      // The name goes as the values of its column went, so label i still names row i of the
      // matrix.
      result.labels.erase(time);
      channels = width - 1;
    }
  }
  // With a channel per row the header stands over samples, so its names belong to no channel.
  if (layout == CsvLayout::channels_in_rows) result.labels.clear();

  const int records = static_cast<int>(record_count);
  const int columns = static_cast<int>(channels);
  if (layout == CsvLayout::channels_in_columns) {
    // The values row by row are the samples one after the other: the matrix column by column.
    result.matrix.set_size(columns, records);
    std::copy(values.begin(), values.end(), result.matrix._data());
  } else {
    result.matrix.set_size(records, columns);
    for (int r = 0; r < records; ++r) {
      for (int c = 0; c < columns; ++c) {
        result.matrix(r, c) = values[static_cast<std::size_t>(r) * columns + c];
      }
    }
  }
  return result;
}

std::string format_csv(const itpp::mat& matrix, CsvLayout layout,
                       const std::vector<std::string>& labels) {
  const bool by_columns = layout == CsvLayout::channels_in_columns;
  const int lines = by_columns ? matrix.cols() : matrix.rows();
  const int width = by_columns ? matrix.rows() : matrix.cols();
  std::string text;
  if (by_columns) {
    for (int c = 0; c < width; ++c) {
      if (c) text += ',';
      const std::string label = static_cast<std::size_t>(c) < labels.size() ? labels[c] : "";
      // A missing, empty or numeric label is replaced: "12" for the third channel is written as
      // channel_3. Among names, a numeric one would make the first row partly numeric, which
      // parse_csv_table refuses.
      if (label.empty() || looks_numeric(Field{label, 0})) {
        text += "channel_" + std::to_string(c + 1);
      } else {
        text += trimmed(label, kBlanks) != label ? quoted_csv_field(label) : csv_field(label);
      }
    }
    text += "\r\n";
  }
  for (int line = 0; line < lines; ++line) {
    for (int f = 0; f < width; ++f) {
      if (f) text += ',';
      // A line is a sample in the first layout and a channel in the second, so the indices change
      // places.
      text += shortest_text(by_columns ? matrix(f, line) : matrix(line, f));
    }
    text += "\r\n";
  }
  return text;
}

// The events are written in the order given, without sorting.
std::string format_events_csv(const std::vector<RecordingEvent>& events) {
  std::string text = "onset,duration,description\r\n";
  for (const RecordingEvent& event : events) {
    const std::string& description = event.description;
    // The reader trims blanks around a field unless it is quoted.
    text += shortest_text(event.onset) + "," + shortest_text(event.duration) + "," +
            (trimmed(description, kBlanks) != description ? quoted_csv_field(description)
                                                          : csv_field(description)) +
            "\r\n";
  }
  return text;
}

}  // namespace ica
