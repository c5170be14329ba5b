// libFuzzer target for the matrix reader: any text either yields a matrix that keeps the
// reader's promise or a refusal with a reason. A broken promise aborts, which the fuzzer reports
// as a crash together with the input that caused it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "matrix_file.h"

namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "parse_matrix broke its contract: %s\n", promise);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MatrixText got = parse_matrix(std::string_view(reinterpret_cast<const char*>(data), size));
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
