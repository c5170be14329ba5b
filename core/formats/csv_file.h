// CSV files: a channel per column (rows are samples, as spreadsheets and scikit-learn lay them
// out) or, on request, a channel per row.
#pragma once

#include <string>
#include <string_view>

#include "formats/matrix_read.h"

namespace ica {

enum class CsvLayout { channels_in_columns, channels_in_rows };

// Parses RFC 4180 text (comma-separated fields, optionally in double quotes, LF or CRLF line
// ends, a UTF-8 byte-order mark allowed) of numbers in the matrix files' grammar, to double
// precision; blanks around a number are allowed. A first row none of whose fields is a number is
// a header and skipped; a first row that is partly numeric is refused, as neither reading is
// safe. Every row must have as many fields as the first. A fault starts with "line L, field F: "
// (or "line L: ") where the text first breaks these rules.
MatrixRead parse_csv(std::string_view text, CsvLayout layout);

// Writes `matrix` in `layout` with the shortest exact text of every value and CRLF line ends.
// With a channel per column the first row is the header channel_1,...,channel_N, so that
// spreadsheets and pandas take it as the column names and no sample is lost to a header guess;
// with a channel per row there is no header.
std::string format_csv(const itpp::mat& matrix, CsvLayout layout);

}  // namespace ica
