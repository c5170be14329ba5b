// libFuzzer target for the matrix reader: any text either yields a matrix that keeps the
// reader's promise or a refusal with a reason, and reading it to double precision takes the same
// grammar and gives the same faults. A broken promise aborts, which the fuzzer reports
// as a crash together with the input that caused it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/matrix_file.h"

namespace ica {
namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "parse_matrix broke its contract: %s\n", promise);
  std::abort();
}

// N of a fault "value N (row R, column C) ...".
long value_number(const std::string& fault) {
  return std::strtol(fault.c_str() + 6, nullptr, 10);
}

// Both precisions read the same tokens; only a magnitude beyond the single range can make the
// single-precision reading fail where the double one does not, and then only there or later.
void compare_with_double_precision(std::string_view text, const MatrixText& single) {
  const MatrixText twice = parse_matrix(text, Precision::double_precision);
  if (twice.row_count != single.row_count || twice.column_count != single.column_count) {
    broken("the precisions read different headers");
  }
  const bool single_out_of_range =
      single.fault.size() > 16 &&
      single.fault.compare(single.fault.size() - 16, 16, " is out of range") == 0;
  if (twice.fault == single.fault || (single_out_of_range && twice.fault.empty())) return;
  // Else the double reading went past that value and met another fault later.
  if (single_out_of_range && (twice.fault.rfind("file ends after ", 0) == 0 ||
                              (twice.fault.rfind("value ", 0) == 0 &&
                               value_number(twice.fault) > value_number(single.fault)))) {
    return;
  }
  broken("the precisions give different faults");
}

// Checks the promise on one input; 0 as libFuzzer expects.
int check_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const MatrixText got = parse_matrix(text);
  compare_with_double_precision(text, got);
  if (!got.fault.empty()) {
    if (got.matrix.rows() != 0 || got.matrix.cols() != 0) broken("a refusal carries a matrix");
    return 0;
  }
  if (got.row_count < 0 || got.column_count < 0) broken("a negative count was accepted");
  if (got.row_count == 0 || got.column_count == 0) {
    if (got.matrix.size() != 0) broken("an empty header gave values");
    return 0;
  }
  if (got.matrix.rows() != got.row_count || got.matrix.cols() != got.column_count) {
    broken("the matrix shape differs from the header");
  }
  const double* const values = got.matrix._data();
  for (int i = 0; i < got.matrix.size(); ++i) {
    if (!std::isfinite(values[i])) broken("a value is not finite");
    // Values are read to single precision.
    if (static_cast<double>(static_cast<float>(values[i])) != values[i]) {
      broken("a value is not a single-precision number");
    }
  }
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
