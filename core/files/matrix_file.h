// Matrix text files: the one header-and-body text layout of input and result matrices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <itpp/base/mat.h>

#include "files/fault.h"

namespace ica {

// What a reader of a matrix got: of a matrix text file, or of any format the converter reads.
// When `fault` is empty, `matrix` holds the finite values with a channel per row; otherwise
// `fault` says where the file first went wrong (a value as value_place names it, a line, a byte,
// a variable) and `matrix` is empty. The counts are those of a matrix text file's header
// whenever the header itself is sound (non-negative 32-bit counts), and 0 otherwise and for the
// other formats, whose shape is that of `matrix`.
struct MatrixText {
  itpp::mat matrix;
  int row_count = 0;
  int column_count = 0;
  std::string fault;
};

// How a fault names one value of a matrix of `column_count` columns: "value 7 (row 2, column
// 3)", the value counted row by row as a matrix text file holds them. Every position in a message
// counts from 1, as a user counts values, rows and columns.
std::string value_place(std::int64_t row, std::int64_t column, std::int64_t column_count);

// What the values are read to. The batch programs compute in single precision; a converter
// between file formats keeps every digit a double holds. Both take the same grammar and give the
// same faults, except that a magnitude beyond the single range is out of range only there.
enum class Precision { single, double_precision };

// Parses the whole text of a matrix text file. A large text is parsed in parts side by side.
MatrixText parse_matrix(std::string_view text, Precision precision = Precision::single);

// Parses as parse_matrix does, with the values in `part_count` parts of the text (1: from the
// start to the end, in one thread); the same matrix and the same fault for any count.
MatrixText parse_matrix_in_parts(std::string_view text, Precision precision, int part_count);

// Reads the rest of an open stream and parses it; a stream error is reported as a fault.
MatrixText read_matrix(std::FILE* stream, Precision precision = Precision::single);

// What one value token gave: a value, or why not.
enum class ValueReading { ok, not_a_number, out_of_range };

// Reads `token`, which must be one whole value of the grammar and nothing else (no white space),
// as the matrix reader reads a value, for other texts that share the grammar.
ValueReading parse_value(std::string_view token, Precision precision, double& value);

// The decimals a value is written with unless asked otherwise, and the range that may be asked:
// beyond 17 decimals no double gains a digit.
inline constexpr int kDefaultDecimals = 6;
inline constexpr int kMostDecimals = 17;

// Writes `matrix` to an open stream, each value in fixed notation with `decimals` decimals (1 to
// kMostDecimals) followed by a tab, as "%.*f\t" would.
Status write_matrix(std::FILE* stream, const itpp::mat& matrix, int decimals = kDefaultDecimals);

// Creates or truncates the named file, as a file of its own (open_output_in_place), and writes
// `matrix` to it.
Status write_matrix(const std::string& file_name, const itpp::mat& matrix,
                    int decimals = kDefaultDecimals);

}  // namespace ica
