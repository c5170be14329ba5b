#include "files/matrix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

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
// The powers of ten that a double holds exactly, and the most digits and decimals with which a
// decimal is then one correctly rounded division of two exact numbers of the type (Clinger's fast
// path; the SSE arithmetic of x86-64 and other 64-bit targets rounds each operation once).
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
template <typename Number>
struct ExactDecimals {
  static constexpr std::uint64_t kMostDigits = std::uint64_t{1}
                                               << std::numeric_limits<Number>::digits;
  static constexpr int kMostDecimals = std::is_same_v<Number, float> ? 10 : 22;
};

// Reads the most common tokens, digits with a point and no exponent, short enough to convert
// exactly as above, and leaves `p` past them; false, with `p` as it was, for every other token,
// which from_chars then reads or refuses.
template <typename Number>
bool read_short_decimal(const char*& p, const char* end, double& value) {
  const char* q = p;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+') ++q;
  std::uint64_t digits = 0;
  int decimals = 0;
  bool any_digit = false;
  bool point = false;
  for (; q != end; ++q) {
    if (is_digit(*q)) {
      // Past the limit the value may be inexact; the general reading takes it.
      digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
      if (digits > ExactDecimals<Number>::kMostDigits) return false;
      any_digit = true;
      decimals += point;
    } else if (*q == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit || decimals > ExactDecimals<Number>::kMostDecimals) return false;
  if (q != end && !is_space(*q)) return false;  // an exponent, a second point, a letter
  const Number magnitude =
      static_cast<Number>(digits) / static_cast<Number>(kExactPowersOfTen[decimals]);
  value = negative ? -magnitude : magnitude;
  p = q;
  return true;
}

template <typename Number>
ValueReading read_value(const char*& p, const char* end, double& value) {
  if (read_short_decimal<Number>(p, end, value)) return ValueReading::ok;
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

namespace {

// What reading the values of one stretch of the text gave: how far the count of values got, and
// the reading that stopped it when a value broke the layout.
struct ValuesRead {
  std::int64_t next = 0;  // the index after the last value read
  ValueReading fault = ValueReading::ok;
};

// Reads the values of [p, end), the first of them value `first` of the matrix, into their places
// in `matrix`, until the matrix is full, the text ends or a value breaks the layout.
ValuesRead read_values(const char* p, const char* const end, Precision precision,
                       std::int64_t first, itpp::mat& matrix) {
  const int rows = matrix.rows();
  const int cols = matrix.cols();
  const std::int64_t total = std::int64_t{rows} * cols;
  double* const data = matrix._data();
  ValuesRead read{first, ValueReading::ok};
  int r = static_cast<int>(first / cols);
  int c = static_cast<int>(first % cols);
  for (; read.next < total; ++read.next) {
    p = skip_space(p, end);
    if (p == end) break;
    double value = 0;
    read.fault = read_value(p, end, precision, value);
    if (read.fault != ValueReading::ok) break;
    data[static_cast<std::size_t>(c) * rows + r] = value;
    if (++c == cols) {
      c = 0;
      ++r;
    }
  }
  return read;
}

// The white-space-separated tokens of [p, end): the starts of tokens, each a byte that is not
// white space after one that is (or at `p`), counted without a branch. Blocks of a fixed length
// are what the compiler turns into vector code at -O2.
std::int64_t token_count(const char* p, const char* const end) {
  if (p == end) return 0;
  const auto starts_token = [p](std::size_t i) {
    return static_cast<unsigned>(is_space(p[i - 1]) & !is_space(p[i]));
  };
  std::int64_t count = !is_space(*p);
  const std::size_t size = static_cast<std::size_t>(end - p);
  constexpr std::size_t kBlock = 64;
  std::size_t i = 1;
  for (; i + kBlock <= size; i += kBlock) {
    unsigned block = 0;
    for (std::size_t j = 0; j < kBlock; ++j) block += starts_token(i + j);
    count += block;
  }
  for (; i < size; ++i) count += starts_token(i);
  return count;
}

// Runs work(0) .. work(count - 1) side by side, work(0) on the calling thread. The parts are
// independent, so a thread the system will not start (a process limit, no memory for its stack)
// leaves its part and those after it to the calling thread: a read that one thread can do never
// ends the program.
template <typename Work>
void side_by_side(std::size_t count, const Work& work) {
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(count);
    for (; started < count; ++started) threads.emplace_back(work, started);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work(0);
  for (std::size_t part = started; part < count; ++part) work(part);
  for (std::thread& thread : threads) thread.join();
}

// About this many values make a tile: the block of columns that one thread fills for every row,
// which stays in its core's cache until it is full. Filling the matrix in the text's order, row
// by row, would write one value per cache line and share every line among the threads.
constexpr std::int64_t kTileValues = std::int64_t{1} << 16;

// Reads the values of `body` in `part_count` parts side by side, when the text is sound: then the
// values are those of a reading from the start. A fault is found where it lies (the first value
// that breaks the layout, or the end), but told only as found; the caller then reads from the
// start to tell it as that reading does. Tiles of columns are filled side by side, each row of a
// tile from where its first value stands in the text, which a count of the tokens of every part,
// then a walk over them, tell.
ValuesRead read_values_in_parts(std::string_view body, Precision precision, int part_count,
                                itpp::mat& matrix) {
  const char* const end = body.data() + body.size();
  std::vector<const char*> bounds{body.data()};
  for (int part = 1; part < part_count; ++part) {
    const char* bound = std::max(
        bounds.back(), body.data() + body.size() / part_count * static_cast<std::size_t>(part));
    while (bound != end && !is_space(*bound)) ++bound;
    bounds.push_back(bound);
  }
  bounds.push_back(end);
  const std::size_t parts = bounds.size() - 1;

  std::vector<std::int64_t> firsts(parts + 1, 0);
  side_by_side(parts, [&](std::size_t part) {
    firsts[part + 1] = token_count(bounds[part], bounds[part + 1]);
  });
  for (std::size_t part = 0; part < parts; ++part) firsts[part + 1] += firsts[part];
  const int rows = matrix.rows();
  const int cols = matrix.cols();
  const std::int64_t total = std::int64_t{rows} * cols;
  if (firsts[parts] < total) return {firsts[parts], ValueReading::not_a_number};

  const int tile_columns = static_cast<int>(std::clamp<std::int64_t>(kTileValues / rows, 1, cols));
  const std::size_t tiles_per_row = static_cast<std::size_t>((cols - 1) / tile_columns + 1);
  // Where the first value of each row of each tile stands.
  std::vector<const char*> tile_starts(static_cast<std::size_t>(rows) * tiles_per_row);
  side_by_side(parts, [&](std::size_t part) {
    std::int64_t index = firsts[part];
    if (index >= total) return;
    // The place of the next token, counted along without a division for every token.
    int column_in_tile = static_cast<int>(index % cols % tile_columns);
    int column = static_cast<int>(index % cols);
    std::size_t tile = static_cast<std::size_t>(index / cols) * tiles_per_row +
                       static_cast<std::size_t>(column / tile_columns);
    const char* p = bounds[part];
    const char* const part_end = bounds[part + 1];
    for (;;) {
      p = skip_space(p, part_end);
      if (p == part_end) break;
      if (column_in_tile == 0) tile_starts[tile] = p;
      if (++index == total) break;
      if (++column == cols) {
        column = 0;
        column_in_tile = 0;
        ++tile;
      } else if (++column_in_tile == tile_columns) {
        column_in_tile = 0;
        ++tile;
      }
      while (p != part_end && !is_space(*p)) ++p;
    }
  });

  double* const data = matrix._data();
  std::vector<std::int64_t> first_faults(parts, total);
  side_by_side(parts, [&](std::size_t part) {
    const std::size_t first_tile = tiles_per_row * part / parts;
    const std::size_t last_tile = tiles_per_row * (part + 1) / parts;
    for (std::size_t tile = first_tile; tile < last_tile; ++tile) {
      const int first_column = static_cast<int>(tile) * tile_columns;
      const int last_column = std::min(cols, first_column + tile_columns);
      for (int r = 0; r < rows; ++r) {
        const char* p = tile_starts[static_cast<std::size_t>(r) * tiles_per_row + tile];
        for (int c = first_column; c < last_column; ++c) {
          p = skip_space(p, end);
          double value = 0;
          if (read_value(p, end, precision, value) != ValueReading::ok) {
            first_faults[part] = std::min(first_faults[part], std::int64_t{r} * cols + c);
            break;
          }
          data[static_cast<std::size_t>(c) * rows + r] = value;
        }
      }
    }
  });
  const std::int64_t fault = *std::min_element(first_faults.begin(), first_faults.end());
  if (fault < total) return {fault, ValueReading::not_a_number};
  return {total, ValueReading::ok};
}

// Below this much text per part, starting a thread costs more than the part takes to read.
constexpr std::size_t kLeastPartSize = std::size_t{8} << 20;
constexpr int kMostParts = 16;

int part_count_for(std::size_t size) {
  // Asking the system for its threads costs more than reading a small matrix.
  if (size < kLeastPartSize) return 1;
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(
      std::min<std::size_t>({size / kLeastPartSize + 1, static_cast<std::size_t>(threads),
                             static_cast<std::size_t>(kMostParts)}));
}

MatrixText parse_in_parts(std::string_view text, Precision precision, int part_count) {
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
  const std::string_view body(p, static_cast<std::size_t>(end - p));
  if (part_count < 1) part_count = part_count_for(body.size());
  ValuesRead read{0, ValueReading::not_a_number};
  if (part_count > 1) read = read_values_in_parts(body, precision, part_count, result.matrix);
  // A fault found in parts is told as the reading from the start tells it.
  if (read.fault != ValueReading::ok) read = read_values(p, end, precision, 0, result.matrix);
  if (read.fault != ValueReading::ok) {
    result.fault =
        value_place(read.next / result.column_count, read.next % result.column_count,
                    result.column_count) +
        (read.fault == ValueReading::out_of_range ? " is out of range" : " is not a number");
  } else if (read.next < total) {
    result.fault =
        "file ends after " + std::to_string(read.next) + " of " + std::to_string(total) + " values";
  }
  if (!result.fault.empty()) result.matrix.set_size(0, 0);
  return result;
}

}  // namespace

MatrixText parse_matrix(std::string_view text, Precision precision) {
  return parse_in_parts(text, precision, 0);
}

std::string value_place(std::int64_t row, std::int64_t column, std::int64_t column_count) {
  return "value " + std::to_string(row * column_count + column + 1) + " (row " +
         std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ")";
}

MatrixText parse_matrix_in_parts(std::string_view text, Precision precision, int part_count) {
  return parse_in_parts(text, precision, std::max(part_count, 1));
}

ValueReading parse_value(std::string_view token, Precision precision, double& value) {
  const char* p = token.data();
  const char* const end = p + token.size();
  if (p == end || is_space(*p)) return ValueReading::not_a_number;
  const ValueReading reading = read_value(p, end, precision, value);
  // The reader stops at white space, which a single token must not hold.
  return reading == ValueReading::ok && p != end ? ValueReading::not_a_number : reading;
}

namespace {

// What a large regular file is read into: no string, whose every byte would be set to zero
// before the file's bytes overwrite it.
struct ReadParts {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  bool failed = false;
};

// Reads `size` bytes from `offset` on in parts side by side: the page faults and copies of a
// large file then do not queue behind one another. A short part (the file shrank) ends the text
// there; a failed one ends it where that part's bytes would begin plus what it got.
ReadParts read_in_parts(int descriptor, off_t offset, std::size_t size) {
  ReadParts read;
  read.bytes.reset(new char[size]);
  const int part_count = part_count_for(size);
  std::vector<std::size_t> got(static_cast<std::size_t>(part_count), 0);
  // Not vector<bool>: its bits share words, which the parts write side by side.
  std::vector<char> failed(static_cast<std::size_t>(part_count), 0);
  auto read_part = [&](std::size_t part) {
    const std::size_t first = size / part_count * static_cast<std::size_t>(part);
    const std::size_t last =
        part + 1 == static_cast<std::size_t>(part_count) ? size : first + size / part_count;
    std::size_t& done = got[part];
    while (first + done < last) {
      const ssize_t n = ::pread(descriptor, read.bytes.get() + first + done, last - first - done,
                                offset + static_cast<off_t>(first + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed[part] = n < 0;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  };
  side_by_side(static_cast<std::size_t>(part_count), read_part);
  for (int part = 0; part < part_count; ++part) {
    read.size += got[static_cast<std::size_t>(part)];
    const std::size_t first = size / part_count * static_cast<std::size_t>(part);
    const std::size_t last = part + 1 == part_count ? size : first + size / part_count;
    if (failed[static_cast<std::size_t>(part)] ||
        first + got[static_cast<std::size_t>(part)] < last) {
      read.failed = failed[static_cast<std::size_t>(part)];
      break;
    }
  }
  return read;
}

// Files from this size on are read in parts.
constexpr std::size_t kReadInPartsFrom = kLeastPartSize * 2;

}  // namespace

MatrixText read_matrix(std::FILE* stream, Precision precision) {
  // For a regular file, one read of the rest (and one byte more, to meet the end) saves the
  // regrowth copies; a large one is read in parts, past the stream's buffer, which is empty
  // while nothing was read through it.
  struct stat info;
  std::size_t chunk = std::size_t{1} << 20;
  if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode)) {
    const long at = std::ftell(stream);
    if (at >= 0 && info.st_size > at) {
      const std::size_t rest = static_cast<std::size_t>(info.st_size - at);
      if (rest >= kReadInPartsFrom && at == 0) {
        ReadParts read = read_in_parts(fileno(stream), 0, rest);
        // Leaves the stream at the end, as reading the rest through it would.
        std::fseek(stream, 0, SEEK_END);
        if (read.failed) {
          MatrixText result;
          result.fault = "read error after " + std::to_string(read.size) + " bytes";
          return result;
        }
        return parse_matrix(std::string_view(read.bytes.get(), read.size), precision);
      }
      chunk = rest + 1;
    }
  }
  std::string text;
  std::size_t size = 0;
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
  const OpenedStream opened = open_output_stream_in_place(file_name);
  if (opened.stream == nullptr) return opened.status;
  std::FILE* const stream = opened.stream;
  Status written = write_matrix(stream, matrix, decimals);
  if (std::fclose(stream) != 0 && written.ok()) written = failure(std::strerror(errno));
  if (!written.ok()) written.file = file_name;
  return written;
}

}  // namespace ica
