// libFuzzer target for the .npy reader: any bytes either yield a matrix that keeps the reader's
// promise (finite values, written back and read again bit for bit) or a refusal that names a byte
// of the file and a reason. A broken promise aborts, which the fuzzer reports as a crash together
// with the input that caused it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/npy_file.h"

namespace ica {
namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "parse_npy broke its contract: %s\n", promise);
  std::abort();
}

// Whether the fault starts with "byte N: " for an N within the file.
bool names_a_byte(const std::string& fault, std::size_t size) {
  if (fault.rfind("byte ", 0) != 0) return false;
  std::size_t at = 5;
  std::uint64_t offset = 0;
  while (at < fault.size() && fault[at] >= '0' && fault[at] <= '9' && offset <= size) {
    offset = offset * 10 + static_cast<std::uint64_t>(fault[at++] - '0');
  }
  return at > 5 && offset <= size && fault.compare(at, 2, ": ") == 0 && fault.size() > at + 2;
}

// Checks the promise on one input; 0 as libFuzzer expects.
int check_input(const std::uint8_t* data, std::size_t size) {
  const MatrixText got = parse_npy(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!got.fault.empty()) {
    if (got.matrix.size() != 0) broken("a refusal carries a matrix");
    if (!names_a_byte(got.fault, size)) broken("a refusal names no byte of the file");
    return 0;
  }
  const double* const values = got.matrix._data();
  for (int i = 0; i < got.matrix.size(); ++i) {
    if (!std::isfinite(values[i])) broken("a value is not finite");
  }
  const MatrixText again = parse_npy(format_npy(got.matrix));
  if (!again.fault.empty()) broken("what the writer wrote is refused");
  if (again.matrix.rows() != got.matrix.rows() || again.matrix.cols() != got.matrix.cols()) {
    broken("the written matrix reads back with another shape");
  }
  if (got.matrix.size() != 0 &&
      std::memcmp(again.matrix._data(), values, sizeof(double) * got.matrix.size()) != 0) {
    broken("the written matrix reads back with other values");
  }
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
