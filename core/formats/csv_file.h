// CSV files: a channel per column (rows are samples, as spreadsheets and scikit-learn lay them
// out) or, on request, a channel per row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/matrix_read.h"
#include "formats/recording_header.h"

namespace ica {

enum class CsvLayout { channels_in_columns, channels_in_rows };

// Parses RFC 4180 text (comma-separated fields, optionally in double quotes, LF or CRLF line
// ends, a UTF-8 byte-order mark allowed) of numbers in the matrix files' grammar, to double
// precision; blanks around a number are allowed. A first row none of whose fields is a number is
// a header and skipped; a first row that is partly numeric is refused, as neither reading is
// safe. Every row must have as many fields as the first. A fault starts with "line L, field F: "
// (or "line L: ") where the text first breaks these rules.
MatrixText parse_csv(std::string_view text, CsvLayout layout);

// What a CSV file says beside its values: the header's names, and the rate of a time column.
struct CsvTable {
  itpp::mat matrix;
  std::vector<std::string> labels;  // a name per channel from the header; empty without one
  double sample_rate = 0;           // from a time column; 0 without one
  std::string fault;
};

// parse_csv, keeping the header. With a channel per column, a header column named "time", "t"
// or "seconds" (in any letter case) is the time axis, not a channel: its evenly spaced values
// give the sample rate, and uneven steps are refused at the line where they break.
CsvTable parse_csv_table(std::string_view text, CsvLayout layout);

// Writes `matrix` in `layout` with the shortest exact text of every value and CRLF line ends.
// With a channel per column the first row is the header channel_1,...,channel_N, so that
// spreadsheets and pandas take it as the column names and no sample is lost to a header guess;
// with a channel per row there is no header.
// `labels`, when given, name the channels in that header instead (a label that would read as a
// number keeps its channel_N name, so that the header stays a header).
std::string format_csv(const itpp::mat& matrix, CsvLayout layout,
                       const std::vector<std::string>& labels = {});

// The events of a recording as CSV, as pandas and MNE-Python's Annotations take them: the header
// line "onset,duration,description", then an event a line, seconds in their shortest exact text,
// CRLF line ends.
std::string format_events_csv(const std::vector<RecordingEvent>& events);

}  // namespace ica
