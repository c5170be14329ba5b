/*
 * Converts between the bytes of NumPy arrays and IT++ matrices. Parsing runs front to back: the
 * fixed prefix gives the header length, a cursor reads the dictionary into optional fields, the
 * dtype text becomes an element type, and only when the shape agrees with the byte count is the
 * matrix sized and filled. The cursor carries the file offset and the first fault, so its helpers
 * just return false and the parser copies the fault out. Writing uses one fixed layout,
 * little-endian float64 in C order, assembled with shifts so that the host's byte order plays no
 * part.
 */
#include "formats/npy_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ica {

namespace {

constexpr std::string_view kMagic = "\x93NUMPY";
// The magic and the two version bytes come first; then the header length, of 2 bytes in version
// 1.0 and of 4 from 2.0 on.
constexpr std::size_t kLengthStart = 8;

// Reads `size` bytes at `p` as an unsigned number stored in the given byte order.
std::uint64_t load_unsigned(const char* p, int size, bool little_endian) {
  std::uint64_t bits = 0;
  for (int i = 0; i < size; ++i) {
    // Takes the most significant byte first in either order: bytes 34 12 read as little-endian
    // give 0x12, then 0x1234. Without the unsigned cast a byte from 0x80 up could sign-extend and
    // spoil the higher bits.
    const auto byte = static_cast<unsigned char>(p[little_endian ? size - 1 - i : i]);
    bits = bits << 8 | byte;
  }
  return bits;
}

// Appends `bits` as a `size`-byte little-endian number.
void append_unsigned(std::string& bytes, std::uint64_t bits, int size) {
  for (int i = 0; i < size; ++i, bits >>= 8) bytes += static_cast<char>(bits & 0xff);
}

std::string at_byte(std::size_t offset) {
  return "byte " + std::to_string(offset) + ": ";
}

// The header dictionary: a Python literal such as
// {'descr': '<f8', 'fortran_order': False, 'shape': (3, 4), }
struct Header {
  // The three values are optional so that a key not yet seen differs from one set to False or to
  // an empty shape; this is how duplicates and missing keys are found.
  std::optional<std::string> descr;
  std::optional<bool> fortran_order;
  std::optional<std::vector<std::int64_t>> shape;
  std::size_t descr_offset = 0;  // where each value starts, for the faults about it
  std::size_t shape_offset = 0;
};

// A cursor over the header text that knows the file offset of each character.
struct HeaderText {
  std::string_view text;
  std::size_t base = 0;  // file offset of text[0]
  std::size_t at = 0;
  std::string fault;

  std::size_t offset() const { return base + at; }
  bool done() const { return at == text.size(); }
  // The null character at the end equals none of the characters the grammar expects, so callers
  // can compare without testing for the end first.
  char peek() const { return done() ? '\0' : text[at]; }
  void skip_space() {
    while (!done() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  // Keeps the first fault only, and returns false so that a caller can report and leave in one
  // statement.
  bool fail(const std::string& reason) {
    if (fault.empty()) fault = at_byte(offset()) + reason;
    return false;
  }
  bool expect(char ch, const char* what) {
    skip_space();
    if (peek() != ch) return fail(std::string("header is malformed: expected ") + what);
    ++at;
    return true;
  }
};

bool read_string(HeaderText& h, std::string& value) {
  h.skip_space();
  const char quote = h.peek();
  if (quote != '\'' && quote != '"') return h.fail("header is malformed: expected a quoted string");
  const std::size_t end = h.text.find(quote, h.at + 1);
  if (end == std::string_view::npos) return h.fail("header is malformed: string is not closed");
  value = std::string(h.text.substr(h.at + 1, end - h.at - 1));
  // Escapes are refused, not decoded. This also covers an escaped quote, where the search above
  // stops too early: the value then ends in the backslash and is caught here.
  if (value.find('\\') != std::string::npos) return h.fail("header is malformed: escape in string");
  h.at = end + 1;
  return true;
}

bool read_boolean(HeaderText& h, bool& value) {
  h.skip_space();
  for (const bool candidate : {true, false}) {
    const std::string_view word = candidate ? "True" : "False";
    // Near the end of the text substr gives a shorter view, which simply does not match. Letters
    // after the word, as in "Truex", are left for the caller, which expects a comma or brace next.
    if (h.text.substr(h.at, word.size()) == word) {
      h.at += word.size();
      value = candidate;
      return true;
    }
  }
  return h.fail("header is malformed: fortran_order is not True or False");
}

// A tuple of non-negative integers: "()", "(5,)", "(3, 4)"; Python 2 wrote "(3L, 4L)".
bool read_shape(HeaderText& h, std::vector<std::int64_t>& shape) {
  if (!h.expect('(', "'(' to start the shape")) return false;
  for (;;) {
    h.skip_space();
    if (h.peek() == ')') break;
    const std::size_t digits = h.at;
    std::int64_t extent = 0;
    while (!h.done() && h.peek() >= '0' && h.peek() <= '9') {
      // Beyond any extent a matrix can have; capped so that long digit runs cannot overflow.
      extent = std::min<std::int64_t>(extent * 10 + (h.peek() - '0'), std::int64_t{1} << 40);
      ++h.at;
    }
    // No digit was consumed, as with "(-1, 4)" or "(3,,4)". A comma before the closing parenthesis
    // never gets here, since the loop tests for the parenthesis first.
    if (h.at == digits) return h.fail("header is malformed: shape holds something else than sizes");
    if (h.peek() == 'L') ++h.at;
    shape.push_back(extent);
    h.skip_space();
    if (h.peek() == ',') {
      ++h.at;
    } else if (h.peek() != ')') {
      return h.fail("header is malformed: expected ',' or ')' in the shape");
    }
  }
  ++h.at;
  return true;
}

// Takes the keys in whatever order they come, each exactly once, and allows a comma after the last
// one. Which keys are missing can be told only after the closing brace.
bool read_header(HeaderText& h, Header& header) {
  if (!h.expect('{', "'{' to start the header")) return false;
  for (;;) {
    h.skip_space();
    if (h.peek() == '}') break;
    // Kept because reading the key moves the cursor past it, while a fault about an unknown or
    // repeated key must give the key's own offset.
    const std::size_t key_at = h.at;
    std::string key;
    if (!read_string(h, key) || !h.expect(':', "':' after a key")) return false;
    h.skip_space();
    // A fault about the key itself points at where it starts.
    const auto twice = [&] {
      h.at = key_at;
      return h.fail("header names '" + key + "' twice");
    };
    if (key == "descr") {
      if (header.descr) return twice();
      // The blanks before the value are already skipped, so this is the offset of its first
      // character. It is stored because the dtype is judged only after the whole header is read.
      header.descr_offset = h.offset();
      if (h.peek() == '[') return h.fail("structured dtype (a list of fields) is not supported");
      std::string descr;
      if (!read_string(h, descr)) return false;
      header.descr = descr;
    } else if (key == "fortran_order") {
      if (header.fortran_order) return twice();
      bool fortran_order = false;
      if (!read_boolean(h, fortran_order)) return false;
      header.fortran_order = fortran_order;
    } else if (key == "shape") {
      if (header.shape) return twice();
      header.shape_offset = h.offset();
      std::vector<std::int64_t> shape;
      if (!read_shape(h, shape)) return false;
      header.shape = shape;
    } else {
      h.at = key_at;
      return h.fail("header has an unknown key '" + key + "'");
    }
    h.skip_space();
    if (h.peek() == ',') {
      ++h.at;
    } else if (h.peek() != '}') {
      return h.fail("header is malformed: expected ',' or '}'");
    }
  }
  ++h.at;
  // The blanks and the newline that pad the header may follow the brace; other text may not.
  h.skip_space();
  if (!h.done()) return h.fail("header is malformed: text after the closing '}'");
  if (!header.descr) return h.fail("header lacks 'descr'");
  if (!header.fortran_order) return h.fail("header lacks 'fortran_order'");
  if (!header.shape) return h.fail("header lacks 'shape'");
  return true;
}

enum class Kind { floating, signed_integer, unsigned_integer };

struct ElementType {
  Kind kind;
  int size;
  bool little_endian;
};

// The element type of a descr such as '<f8', '>i2' or '|u1', or why it is not taken.
std::optional<ElementType> element_type_of(const std::string& descr, std::string& why) {
  // Filled in before the checks, so `why` holds text even on success; the returned optional alone
  // tells whether the type is taken.
  why = "unsupported dtype '" + descr + "'";
  const std::string accepted = "; a matrix takes float32, float64 or 8- to 64-bit integers";
  if (descr.size() < 2) {
    why += accepted;
    return std::nullopt;
  }
  const char order = descr[0];
  const char kind = descr[1];
  const std::string size_text = descr.substr(2);
  // Names the kind of data for well-known dtypes that are refused; for other kinds it stays null
  // and the size and order checks decide.
  const char* what = nullptr;
  switch (kind) {
    case 'c':
      what = " (complex numbers)";
      break;
    case 'O':
      what = " (Python objects)";
      break;
    case 'b':
    case '?':
      what = " (booleans)";
      break;
    case 'U':
    case 'S':
    case 'a':
      what = " (text)";
      break;
    case 'V':
      what = " (raw bytes)";
      break;
    case 'M':
    case 'm':
      what = " (dates and times)";
      break;
  }
  if (what != nullptr) {
    why += what + accepted;
    return std::nullopt;
  }
  int size = 0;
  // The whole text is compared, so "16" or "8x" leaves the size 0, which fits no kind.
  if (size_text == "1" || size_text == "2" || size_text == "4" || size_text == "8") {
    size = size_text[0] - '0';
  }
  const bool size_fits =
      kind == 'f' ? size == 4 || size == 8 : (kind == 'i' || kind == 'u') && size;
  // The order mark '|' means that byte order does not apply, so it goes with one-byte elements
  // only: "|u1" passes, "|i2" does not, and "<f2" fails already on its size.
  if (!size_fits || !(order == '<' || order == '>' || (order == '|' && size == 1))) {
    why += accepted;
    return std::nullopt;
  }
  return ElementType{kind == 'f'   ? Kind::floating
                     : kind == 'i' ? Kind::signed_integer
                                   : Kind::unsigned_integer,
                     size, order != '>'};
}

// Converts one element; false with `why` set when it has no exact finite double.
bool element_value(const char* p, const ElementType& type, double& value, std::string& why) {
  const std::uint64_t bits = load_unsigned(p, type.size, type.little_endian);
  switch (type.kind) {
    case Kind::floating:
      if (type.size == 4) {
        // Narrowed before the copy so that the four bytes copied are the number's own on a host of
        // either byte order. Widening the float to double afterwards is exact.
        const auto narrow = static_cast<std::uint32_t>(bits);
        float single;
        std::memcpy(&single, &narrow, sizeof single);
        value = single;
      } else {
        std::memcpy(&value, &bits, sizeof value);
      }
      if (!std::isfinite(value)) {
        why = std::string("is ") + (std::isnan(value) ? "NaN" : "infinite") +
              ", which the matrix files cannot hold";
        return false;
      }
      return true;
    case Kind::signed_integer: {
      // For the two-byte value 0xfffe, `unused` is 48: the shift up puts its sign bit at bit 63,
      // and the shift back fills with ones and gives -2.
      const int unused = 64 - 8 * type.size;
      // Sign extension: the stored number's top bit moved to the top, then shifted back.
      return exact_double(static_cast<std::int64_t>(bits << unused) >> unused, value, why);
    }
    case Kind::unsigned_integer:
      // The bits above the element's size are zero already, so no extension is needed. Elements of
      // up to 4 bytes always pass; an 8-byte 9007199254740993 (2^53 + 1) is refused, as its double
      // is 9007199254740992.
      return exact_double(bits, value, why);
  }
  return false;
}

// The largest element count the matrix type holds: its sizes are ints.
constexpr std::int64_t kLargestCount = INT32_MAX;

}  // namespace

// Each length is checked before the bytes it covers are read, and the first fault ends the parse
// with an empty matrix. The order of the checks matters, since later subtractions rely on earlier
// bounds.
MatrixText parse_npy(std::string_view bytes) {
  MatrixText result;
  // An input shorter than the magic, even an empty one, gives a shorter view and so fails this
  // comparison.
  if (bytes.substr(0, kMagic.size()) != kMagic) {
    result.fault = at_byte(0) + "not a NumPy .npy file (no \\x93NUMPY magic)";
    return result;
  }
  if (bytes.size() < kLengthStart) {
    result.fault = at_byte(bytes.size()) + "file ends inside the version";
    return result;
  }
  const int major = static_cast<unsigned char>(bytes[6]);
  const int minor = static_cast<unsigned char>(bytes[7]);
  if (major < 1 || major > 3 || minor != 0) {
    result.fault = at_byte(6) + "unsupported format version " + std::to_string(major) + "." +
                   std::to_string(minor) + " (1.0, 2.0 and 3.0 are known)";
    return result;
  }
  const std::size_t length_size = major == 1 ? 2 : 4;
  const std::size_t header_start = kLengthStart + length_size;
  if (bytes.size() < header_start) {
    result.fault = at_byte(bytes.size()) + "file ends inside the header length";
    return result;
  }
  // The header length is little-endian whatever byte order the elements have.
  const std::uint64_t header_length =
      load_unsigned(bytes.data() + kLengthStart, static_cast<int>(length_size), true);
  // Subtracting from the file size, known to be at least header_start, avoids a sum that a huge
  // stated length could overflow.
  if (header_length > bytes.size() - header_start) {
    result.fault = at_byte(bytes.size()) + "file ends inside the header, which promises " +
                   std::to_string(header_length) + " bytes from byte " +
                   std::to_string(header_start);
    return result;
  }
  const std::size_t data_start = header_start + static_cast<std::size_t>(header_length);

  HeaderText text;
  text.text = bytes.substr(header_start, static_cast<std::size_t>(header_length));
  text.base = header_start;
  Header header;
  if (!read_header(text, header)) {
    result.fault = text.fault;
    return result;
  }
  std::string why;
  const std::optional<ElementType> type = element_type_of(*header.descr, why);
  if (!type) {
    result.fault = at_byte(header.descr_offset) + why;
    return result;
  }
  const std::vector<std::int64_t>& shape = *header.shape;
  if (shape.size() != 2) {
    // Spells the shape as Python does: "()" for no axes, "(5,)" for one, "(2, 3, 4)" for three.
    std::string shape_text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
      shape_text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    shape_text += shape.size() == 1 ? ",)" : ")";
    result.fault = at_byte(header.shape_offset) + "shape " + shape_text + " has " +
                   std::to_string(shape.size()) + (shape.size() == 1 ? " axis" : " axes") +
                   "; a matrix has 2 (channels, samples)";
    return result;
  }
  const std::int64_t rows = shape[0];
  const std::int64_t cols = shape[1];
  // The extents are tested one by one first, so the product is formed only from values below 2^31
  // and cannot overflow; two extents at read_shape's cap of 2^40 would.
  if (rows > kLargestCount || cols > kLargestCount || rows * cols > kLargestCount) {
    result.fault = at_byte(header.shape_offset) + "shape (" + std::to_string(rows) + ", " +
                   std::to_string(cols) + ") holds more values than a matrix can";
    return result;
  }
  const std::int64_t count = rows * cols;
  const std::uint64_t data_size = static_cast<std::uint64_t>(count) * type->size;
  // Cannot wrap around, because the header was found to end within the file.
  const std::uint64_t available = bytes.size() - data_start;
  if (available < data_size) {
    result.fault = at_byte(bytes.size()) + "data ends after " +
                   std::to_string(available / type->size) + " of " + std::to_string(count) +
                   " values";
    return result;
  }
  // Surplus bytes are refused as well, so the data must match the shape exactly.
  if (available > data_size) {
    result.fault = at_byte(data_start + data_size) + std::to_string(available - data_size) +
                   " bytes follow the " + std::to_string(count) + " values of the array";
    return result;
  }

  result.matrix.set_size(static_cast<int>(rows), static_cast<int>(cols));
  double* const data = result.matrix._data();
  const char* p = bytes.data() + data_start;
  for (std::int64_t i = 0; i < count; ++i, p += type->size) {
    // For shape (2, 3), element 4 is row 1, column 1 in C order, but row 0, column 2 in Fortran
    // order. With an extent of 0 the loop does not run, so nothing is divided by zero.
    const std::int64_t row = *header.fortran_order ? i % rows : i / cols;
    const std::int64_t column = *header.fortran_order ? i / rows : i % cols;
    double value = 0;
    if (!element_value(p, *type, value, why)) {
      result.fault = at_byte(static_cast<std::size_t>(p - bytes.data())) +
                     value_place(row, column, cols) + " " + why;
      // Drops the values converted so far, so that a fault never comes with a half-filled matrix.
      result.matrix.set_size(0, 0);
      return result;
    }
    // IT++ stores matrices column by column, hence the column times the number of rows.
    data[column * rows + row] = value;
  }
  return result;
}

std::string format_npy(const itpp::mat& matrix) {
  const int rows = matrix.rows();
  const int cols = matrix.cols();
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + "), }";
  // Version 1.0 stores the length in 2 bytes; the header ends in a newline.
  const std::size_t unpadded = kLengthStart + 2 + header.size() + 1;
  // A 3 x 4 matrix has 70 bytes unpadded, so 58 blanks bring the data to offset 128. The outer
  // remainder turns a padding of 64 into 0 when the length already fits.
  header.append((64 - unpadded % 64) % 64, ' ');
  header += '\n';
  std::string bytes(kMagic);
  bytes += '\x01';
  // Appended as a character; a string literal holding only a null would append nothing.
  bytes += '\x00';
  // Two bytes are ample: the dictionary's only variable parts are two ints.
  append_unsigned(bytes, header.size(), 2);
  bytes += header;
  bytes.reserve(bytes.size() + static_cast<std::size_t>(rows) * cols * sizeof(double));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double value = matrix(r, c);
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      append_unsigned(bytes, bits, sizeof bits);
    }
  }
  return bytes;
}

}  // namespace ica
