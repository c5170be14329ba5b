/*
 * Reads matrix text by handing it to the shared matrix parser with double precision asked for, and
 * writes it by joining shortest exact values under a size line.
 */
#include "formats/matrix_text.h"

#include <charconv>

#include "files/matrix_file.h"

namespace ica {

MatrixText parse_matrix_text(std::string_view text) {
  return parse_matrix(text, Precision::double_precision);
}

namespace {

// The longest shortest-exact text of a double: "-2.2250738585072014e-308".
constexpr std::size_t kLongestValue = 24;

// Returns the end of the text, which gets no terminating null; the caller's spare byte beyond
// kLongestValue takes the separator.
char* put_value(char* p, double value) {
  return std::to_chars(p, p + kLongestValue, value).ptr;
}

}  // namespace

std::string format_matrix_text(const itpp::mat& matrix) {
  const int rows = matrix.rows();
  const int cols = matrix.cols();
  std::string text = std::to_string(rows) + " " + std::to_string(cols) + "\n";
  text.reserve(text.size() + static_cast<std::size_t>(rows) * cols * 8);
  char field[kLongestValue + 1];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      char* end = put_value(field, matrix(r, c));
      *end++ = c + 1 < cols ? ' ' : '\n';
      text.append(field, end);
    }
  }
  return text;
}

}  // namespace ica
