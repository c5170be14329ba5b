#include "files/matrix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <type_traits>

#include "files/output_file.h"

namespace ica {

namespace {

// The white space of the C locale; line structure carries no meaning in the layout.
bool is_space(char ch) {
  return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool is_digit(char ch) {
  return static_cast<unsigned char>(ch - '0') < 10;
}

const char* skip_space(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  return p;
}

enum class CountRead { ok, malformed, out_of_range };

// Reads one header count starting at `p` and leaves `p` just past it.
CountRead read_count(const char*& p, const char* end, std::int64_t& count) {
  p = skip_space(p, end);
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const digits = p;
  std::int64_t magnitude = 0;
  bool too_big = false;
  for (; p != end && is_digit(*p); ++p) {
    // Stop accumulating once past any 32-bit count so that long digit runs cannot overflow.
    if (!too_big) {
      magnitude = magnitude * 10 + (*p - '0');
      too_big = magnitude > std::int64_t{INT32_MAX} + 1;
    }
  }
  if (p == digits || (p != end && !is_space(*p))) return CountRead::malformed;
  count = negative ? -magnitude : magnitude;
  if (too_big || count > INT32_MAX || count < INT32_MIN) return CountRead::out_of_range;
  return CountRead::ok;
}

// Reads the number token at `p` (neither white space nor the end) into the nearest value of
// `Number`, widened, and leaves `p` just past it. Once the sign and the character after it are
// checked here, from_chars matches exactly the tokens of the layout: an optional sign, digits with
// at most one point and at least one digit, then an exponent only when complete. Hex and inf/nan
// cannot start with a digit or a point; the delimiter check then rejects what the match left
// over, as in "1.5.2", "3x" or "1e".
template <typename Number>
ValueReading read_value(const char*& p, const char* end, double& value) {
  const char* first = p;
  if (*first == '+' || *first == '-') ++first;
  if (first == end || !(is_digit(*first) || *first == '.')) return ValueReading::not_a_number;
  if (*p == '-') first = p;  // from_chars takes a minus sign but no plus sign
  Number number = 0;
  const std::from_chars_result result = std::from_chars(first, end, number);
  if (result.ec == std::errc::invalid_argument) return ValueReading::not_a_number;  // "." ".e1"
  if (result.ptr != end && !is_space(*result.ptr)) return ValueReading::not_a_number;
  if (result.ec == std::errc::result_out_of_range) {
    // libstdc++ gives no value on underflow, yet tiny magnitudes are valid data that round to a
    // subnormal or a signed zero; strtof and strtod round them correctly. The token holds only
    // digits, a sign, 'e' and '.', and the programs stay in the C locale, so they read it the same
    // way.
    const std::string token(first, result.ptr);
    if constexpr (std::is_same_v<Number, float>) {
      number = std::strtof(token.c_str(), nullptr);
    } else {
      number = std::strtod(token.c_str(), nullptr);
    }
    if (std::isinf(number)) return ValueReading::out_of_range;
  }
  value = number;
  p = result.ptr;
  return ValueReading::ok;
}

ValueReading read_value(const char*& p, const char* end, Precision precision, double& value) {
  return precision == Precision::single ? read_value<float>(p, end, value)
                                        : read_value<double>(p, end, value);
}

// Promises up to this many values are allocated even when the text is too short for them: that is
// cheap, and the value loop then tells exactly where the file ends. Only bigger promises are
// checked against the text size before allocating.
constexpr std::int64_t kPromiseAllocatedUnchecked = std::int64_t{1} << 16;

}  // namespace

std::string value_place(std::int64_t row, std::int64_t column, std::int64_t column_count) {
  return "value " + std::to_string(row * column_count + column + 1) + " (row " +
         std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ")";
}

MatrixText parse_matrix(std::string_view text, Precision precision) {
  MatrixText result;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") p += 3;

  std::int64_t rows = 0;
  std::int64_t cols = 0;
  const CountRead row_read = read_count(p, end, rows);
  const CountRead col_read =
      row_read == CountRead::malformed ? CountRead::malformed : read_count(p, end, cols);
  if (row_read == CountRead::malformed || col_read == CountRead::malformed) {
    result.fault = "header is not a row and a column count";
    return result;
  }
  if (row_read == CountRead::out_of_range || col_read == CountRead::out_of_range) {
    result.fault = "count in header is out of range";
    return result;
  }
  if (rows < 0 || cols < 0) {
    result.fault = "negative count in header";
    return result;
  }
  result.row_count = static_cast<int>(rows);
  result.column_count = static_cast<int>(cols);
  if (rows == 0 || cols == 0) return result;

  const std::int64_t total = rows * cols;
  const std::string promise =
      "header promises " + std::to_string(rows) + " x " + std::to_string(cols) + " values";
  if (total > INT32_MAX) {
    result.fault = promise + ", more than can be held";
    return result;
  }
  // Each value takes at least a digit and a separator.
  if (total > kPromiseAllocatedUnchecked && total > static_cast<std::int64_t>(text.size() / 2)) {
    result.fault = promise + ", more than the file can hold";
    return result;
  }

  result.matrix.set_size(result.row_count, result.column_count);
  double* const data = result.matrix._data();
  std::int64_t index = 0;
  for (int r = 0; r < result.row_count; ++r) {
    for (int c = 0; c < result.column_count; ++c, ++index) {
      p = skip_space(p, end);
      if (p == end) {
        result.fault =
            "file ends after " + std::to_string(index) + " of " + std::to_string(total) + " values";
        break;
      }
      double value = 0;
      const ValueReading reading = read_value(p, end, precision, value);
      if (reading != ValueReading::ok) {
        result.fault =
            value_place(index / result.column_count, index % result.column_count,
                        result.column_count) +
            (reading == ValueReading::out_of_range ? " is out of range" : " is not a number");
        break;
      }
      data[static_cast<std::size_t>(c) * result.row_count + r] = value;
    }
    if (!result.fault.empty()) break;
  }
  if (!result.fault.empty()) result.matrix.set_size(0, 0);
  return result;
}

ValueReading parse_value(std::string_view token, Precision precision, double& value) {
  const char* p = token.data();
  const char* const end = p + token.size();
  if (p == end || is_space(*p)) return ValueReading::not_a_number;
  const ValueReading reading = read_value(p, end, precision, value);
  // The reader stops at white space, which a single token must not hold.
  return reading == ValueReading::ok && p != end ? ValueReading::not_a_number : reading;
}

MatrixText read_matrix(std::FILE* stream, Precision precision) {
  std::string text;
  std::size_t size = 0;
  std::size_t chunk = std::size_t{1} << 20;
  // For a regular file, one read of the rest (and one byte more, to meet the end) saves the
  // regrowth copies.
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode)) {
    const long at = std::ftell(stream);
    if (at >= 0 && info.st_size > at) chunk = static_cast<std::size_t>(info.st_size - at) + 1;
  }
  for (;;) {
    text.resize(size + chunk);
    const std::size_t got = std::fread(&text[size], 1, chunk, stream);
    size += got;
    if (got < chunk) break;
    // Growing the chunk with the text keeps the number of resizes logarithmic in the file size.
    chunk = size;
  }
  text.resize(size);
  if (std::ferror(stream)) {
    MatrixText result;
    result.fault = "read error after " + std::to_string(size) + " bytes";
    return result;
  }
  return parse_matrix(text, precision);
}

namespace {

struct Output {
  std::FILE* stream;
  char* begin;
  char* limit;
  char* p;
  bool ok;
  int error;  // the errno of the first write that failed
};

void flush(Output& out) {
  const std::size_t size = static_cast<std::size_t>(out.p - out.begin);
  if (size != 0 && std::fwrite(out.begin, 1, size, out.stream) != size && out.ok) {
    out.ok = false;
    out.error = errno;
  }
  out.p = out.begin;
}

void reserve(Output& out, std::size_t size) {
  if (static_cast<std::size_t>(out.limit - out.p) < size) flush(out);
}

void put_int(Output& out, int value) {
  out.p = std::to_chars(out.p, out.limit, value).ptr;
}

// Writes `value` as "%f" does when that can be decided from the rounded product value * 1e6, and
// returns nullptr otherwise. The product is within half an ulp (at most 2^-14 below 1e12) of the
// exact one, so both round to the same integer unless the product lies that close to a half;
// such values, ties among them, go the exact way. It serves the default, which nearly every
// batch writes with.
static_assert(kDefaultDecimals == 6, "put_fixed_fast writes six decimals");
char* put_fixed_fast(char* p, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e6)) return nullptr;  // also NaN
  const double scaled = magnitude * 1e6;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 0x1p-10) return nullptr;
  const std::uint64_t micros = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (std::signbit(value)) *p++ = '-';
  p = std::to_chars(p, p + 8, micros / 1000000).ptr;
  *p++ = '.';
  std::uint64_t decimals = micros % 1000000;
  for (int digit = 5; digit >= 0; --digit) {
    p[digit] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return p + 6;
}

// The longest "%.*f\t" field: a sign, the 309 integer digits of DBL_MAX, the point, the most
// decimals and the tab.
constexpr std::size_t kLongestField = 1 + 309 + 1 + kMostDecimals + 1;

}  // namespace

Status write_matrix(std::FILE* stream, const itpp::mat& matrix, int decimals) {
  constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  Output out{stream, buffer.get(), buffer.get() + kBufferSize, buffer.get(), true, 0};

  const int rows = matrix.rows();
  const int cols = matrix.cols();
  put_int(out, rows);
  *out.p++ = ' ';
  put_int(out, cols);
  *out.p++ = '\n';
  const double* const data = matrix._data();
  for (int r = 0; r < rows && out.ok; ++r) {
    for (int c = 0; c < cols; ++c) {
      reserve(out, kLongestField);
      // libstdc++ spells inf, -inf, nan and -nan as glibc's "%f" does, and rounds the exact
      // binary value half to even as glibc does, so no case needs special treatment.
      const double value = data[static_cast<std::size_t>(c) * rows + r];
      char* const fast = decimals == kDefaultDecimals ? put_fixed_fast(out.p, value) : nullptr;
      out.p = fast != nullptr
                  ? fast
                  : std::to_chars(out.p, out.limit, value, std::chars_format::fixed, decimals).ptr;
      *out.p++ = '\t';
    }
    reserve(out, 1);
    *out.p++ = '\n';
  }
  flush(out);
  if (out.ok && std::fflush(stream) != 0) {
    out.ok = false;
    out.error = errno;
  }
  if (!out.ok) return failure(std::strerror(out.error));
  if (std::ferror(stream)) return failure("a write to the stream failed earlier");
  return {};
}

Status write_matrix(const std::string& file_name, const itpp::mat& matrix, int decimals) {
  const OpenedOutput opened = open_output_in_place(file_name);
  if (opened.descriptor < 0) return opened.status;
  std::FILE* const stream = ::fdopen(opened.descriptor, "w");
  if (!stream) {
    const Status refused = failure(std::strerror(errno), file_name);
    ::close(opened.descriptor);
    return refused;
  }
  Status written = write_matrix(stream, matrix, decimals);
  if (std::fclose(stream) != 0 && written.ok()) written = failure(std::strerror(errno));
  if (!written.ok()) written.file = file_name;
  return written;
}

}  // namespace ica
