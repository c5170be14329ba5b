// The .npy reader and writer: every element type and memory order NumPy writes, bit-exact round
// trips, and the refusals with their byte positions.
#include "formats/npy_file.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/format_fixtures.h"
#include "support/mixtures.h"

namespace ica {

namespace {

// Spacing, key order and the trailing comma matter, because the refusal tests count bytes in this
// text. It starts at byte 10 of a version 1.0 file, which puts the dtype at byte 20 and, with a
// three-character dtype and False, the shape at byte 60.
std::string dictionary(const std::string& descr, bool fortran_order, const std::string& shape) {
  return "{'descr': '" + descr + "', 'fortran_order': " + (fortran_order ? "True" : "False") +
         ", 'shape': " + shape + ", }";
}

TEST(FormatNpy, WritesWhatNumPyWrites) {
  itpp::mat matrix(2, 3);
  matrix(0, 0) = 1;
  matrix(0, 1) = 2;
  matrix(0, 2) = 3;
  matrix(1, 0) = -0.0;
  matrix(1, 1) = 0.5;
  matrix(1, 2) = 1e300;
  // numpy.save of the same float64 array, C order: a 128-byte header, then the rows.
  const std::string want = npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }",
                                    packed_doubles({1, 2, 3, -0.0, 0.5, 1e300}));
  // The header is 10 bytes of magic, version and length plus 118 bytes of padded text, and six
  // doubles take 48. Checking the size first keeps a mistake in the fixture from being blamed on
  // the writer.
  ASSERT_EQ(want.size(), 128u + 48u);
  EXPECT_EQ(format_npy(matrix), want);
}

TEST(FormatNpy, RoundTripIsBitExact) {
  std::mt19937_64 random(7);
  // A single element, one row, one column and a rectangle: the narrow shapes catch a mix-up of
  // rows and columns, the rectangle one of memory order.
  for (const auto& [rows, cols] :
       {std::pair{1, 1}, std::pair{1, 17}, std::pair{9, 1}, std::pair{5, 12}}) {
    itpp::mat matrix(rows, cols);
    for (int i = 0; i < matrix.size(); ++i) matrix._data()[i] = random_finite_double(random);
    // Set after the random fill, so the 1x1 matrix consists of this negative zero alone. The next
    // two special values need three elements, hence the size check.
    matrix(0, 0) = -0.0;
    if (matrix.size() > 2) {
      matrix._data()[1] = 0x1p-1074;
      matrix._data()[2] = -DBL_MAX;
    }
    const MatrixText got = parse_npy(format_npy(matrix));
    ASSERT_EQ(got.fault, "");
    ASSERT_EQ(got.matrix.rows(), rows);
    ASSERT_EQ(got.matrix.cols(), cols);
    for (int i = 0; i < matrix.size(); ++i) {
      // An equal bit pattern is required, since a comparison of values would accept 0.0 for -0.0.
      ASSERT_EQ(bits_of(got.matrix._data()[i]), bits_of(matrix._data()[i])) << "element " << i;
    }
  }
}

// The 2 x 3 matrix {{a, b, c}, {d, e, f}} of every element type, byte order and memory order.
TEST(ParseNpy, ReadsEveryElementTypeInBothOrders) {
  struct Type {
    std::string code;                // kind and size
    // Each element sits in the low bytes of its 64-bit word, whatever its size.
    std::vector<std::uint64_t> raw;  // the six elements row by row, as stored
    std::vector<double> values;      // what they mean
  };
  // The conversion keeps the two's complement pattern: u(-128) ends in the byte 0x80, which read
  // as i1 is -128 again. Braces would not allow the negative constants to narrow to an unsigned
  // type without it.
  const auto u = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
  // The 64-bit rows keep to numbers a double holds exactly, such as -2^63, 2^53 and 2^63; integers
  // that would be rounded are refused, which the refusal test covers. The other rows include both
  // ends of their type's range.
  std::vector<Type> types = {
      {"i1", {u(-128), 127, 0, u(-1), 5, 100}, {-128, 127, 0, -1, 5, 100}},
      {"u1", {255, 0, 1, 2, 128, 7}, {255, 0, 1, 2, 128, 7}},
      {"i2", {u(-32768), 32767, 0, u(-2), 300, 1}, {-32768, 32767, 0, -2, 300, 1}},
      {"u2", {65535, 0, 1, 256, 4, 9}, {65535, 0, 1, 256, 4, 9}},
      {"i4",
       {u(INT32_MIN), INT32_MAX, 0, u(-3), 70000, 1},
       {INT32_MIN, INT32_MAX, 0, -3, 70000, 1}},
      {"u4", {UINT32_MAX, 0, 1, 65536, 4, 9}, {UINT32_MAX, 0, 1, 65536, 4, 9}},
      {"i8",
       {u(INT64_MIN), u(std::int64_t{1} << 53), 0, u(-(std::int64_t{1} << 53)), 1, u(-1)},
       {-0x1p63, 0x1p53, 0, -0x1p53, 1, -1}},
      {"u8",
       {std::uint64_t{1} << 63, (std::uint64_t{1} << 53), 0, 1, 2, 3},
       {0x1p63, 0x1p53, 0, 1, 2, 3}},
  };
  // Widening a float to double is exact, so the expected value is that of 0.1f and not of 0.1. The
  // smallest subnormal float, 2^-149, becomes a normal double.
  const std::vector<float> floats = {1.5f, -0.0f, FLT_MAX, 0x1p-149f, 0.1f, -3};
  Type single{"f4", {}, {}};
  for (const float f : floats) {
    std::uint32_t bits;
    // Copying the bytes gives the stored pattern; a conversion of f would give its whole-number
    // part instead.
    std::memcpy(&bits, &f, sizeof bits);
    single.raw.push_back(bits);
    single.values.push_back(f);
  }
  types.push_back(single);
  Type twice{"f8", {}, {0.1, -DBL_MAX, 0x1p-1074, -0.0, 1e300, 7}};
  for (const double d : twice.values) twice.raw.push_back(bits_of(d));
  types.push_back(twice);

  for (const Type& type : types) {
    // The size is the single digit after the kind, so "i8" gives 8. A type with a two-digit size
    // would need another way to read it.
    const int size = type.code[1] - '0';
    std::vector<std::string> orders = {"<", ">"};
    // The mark "|" says that byte order does not apply, which is true of one-byte elements alone;
    // with f8 it is among the refusals below.
    if (size == 1) orders.push_back("|");
    for (const std::string& order : orders) {
      for (const bool fortran : {false, true}) {
        SCOPED_TRACE(order + type.code + (fortran ? " Fortran order" : " C order"));
        std::vector<std::uint64_t> stored = type.raw;
        // Fortran order stores the columns one after another, so a, b, c, d, e, f becomes a, d, b,
        // e, c, f. The expected values stay row by row, because the matrix must come out the same.
        if (fortran)
          stored = {type.raw[0], type.raw[3], type.raw[1], type.raw[4], type.raw[2], type.raw[5]};
        // Both "<" and "|" are packed with the low byte first; for a single byte this makes no
        // difference.
        const MatrixText got = parse_npy(npy_file(dictionary(order + type.code, fortran, "(2, 3)"),
                                                  packed(stored, size, order != ">")));
        ASSERT_EQ(got.fault, "");
        ASSERT_EQ(got.matrix.rows(), 2);
        ASSERT_EQ(got.matrix.cols(), 3);
        for (int r = 0; r < 2; ++r) {
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(bits_of(got.matrix(r, c)), bits_of(type.values[r * 3 + c]))
                << "(" << r << ", " << c << ") is " << got.matrix(r, c);
          }
        }
      }
    }
  }
}

TEST(ParseNpy, ReadsOtherHeaderSpellings) {
  const std::string one = packed_doubles({1});
  // Keys in another order, double quotes, sizes with the L suffix of Python 2, no spaces, a comma
  // after the last size, and format versions 2 and 3. A 1x1 array reads the same in both memory
  // orders, so the True in the second header does not change the result.
  const std::vector<std::string> files = {
      npy_file("{'shape': (1, 1), 'fortran_order': False, 'descr': '<f8'}", one),
      npy_file("{\"descr\": \"<f8\", \"fortran_order\": True, \"shape\": (1L, 1L)}", one),
      npy_file("{'descr':'<f8','fortran_order':False,'shape':(1,1,)}", one),
      npy_file(dictionary("<f8", false, "(1, 1)"), one, 2),
      npy_file(dictionary("<f8", false, "(1, 1)"), one, 3),
  };
  for (const std::string& file : files) {
    const MatrixText got = parse_npy(file);
    ASSERT_EQ(got.fault, "") << file;
    EXPECT_EQ(got.matrix.rows(), 1);
    EXPECT_EQ(got.matrix(0, 0), 1.0);
  }
  // An array without values is valid when its shape says so and no data follow. Its matrix has
  // size 0 just like that of a refusal, so a caller has to look at the fault to tell them apart.
  const MatrixText empty = parse_npy(npy_file(dictionary("<f8", false, "(0, 4)"), ""));
  EXPECT_EQ(empty.fault, "");
  EXPECT_EQ(empty.matrix.size(), 0);
}

TEST(ParseNpy, RefusesNamingTheByte) {
  const std::string six = packed_doubles({1, 2, 3, 4, 5, 6});
  // 176 bytes in all: header text from byte 10, data from byte 128 to 175. The cut and altered
  // cases below are made from this file.
  const std::string good = npy_file(dictionary("<f8", false, "(2, 3)"), six);
  struct Case {
    const char* name;
    std::string bytes;
    // The position counts from the start of the file, not of the header text or the data.
    std::string fault;
  };
  // The end of the fault shared by unsupported dtypes; a structured dtype has a text of its own.
  const std::string accepted = "; a matrix takes float32, float64 or 8- to 64-bit integers";
  // Positions in the header are 10 plus the offset in the text. A missing key is found only at the
  // end of the padded header, here byte 64. In the data, a cut to 173 bytes leaves 45, enough for
  // 5 doubles, and the NaN, fifth of its array, is at 128 + 4 * 8 = 160. In Fortran order the
  // fourth float is at 128 + 3 * 4 = 140, yet it is called value 5, because values are numbered
  // row by row. INT64_MAX rounds to 2^63, one past its own type.
  const std::vector<Case> cases = {
      {"empty file", "", "byte 0: not a NumPy .npy file (no \\x93NUMPY magic)"},
      {"text file", "2 3\n1 2 3\n4 5 6\n", "byte 0: not a NumPy .npy file (no \\x93NUMPY magic)"},
      {"cut in the version", good.substr(0, 7), "byte 7: file ends inside the version"},
      {"version 4.0", "\x93NUMPY\x04" + good.substr(7),
       "byte 6: unsupported format version 4.0 (1.0, 2.0 and 3.0 are known)"},
      {"version 1.1", "\x93NUMPY\x01\x01" + good.substr(8),
       "byte 6: unsupported format version 1.1 (1.0, 2.0 and 3.0 are known)"},
      {"cut in the header length", good.substr(0, 9), "byte 9: file ends inside the header length"},
      {"truncated header", good.substr(0, 50),
       "byte 50: file ends inside the header, which promises 118 bytes from byte 10"},
      {"header without braces", npy_file("'descr': '<f8'", six),
       "byte 10: header is malformed: expected '{' to start the header"},
      {"unclosed header", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3)", six),
       "byte 128: header is malformed: expected ',' or '}'"},
      {"unknown key",
       npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), 'x': 1}", six),
       "byte 68: header has an unknown key 'x'"},
      {"key twice", npy_file("{'descr': '<f8', 'descr': '<f8'}", six),
       "byte 27: header names 'descr' twice"},
      {"shape twice", npy_file("{'shape': (2, 3), 'shape': (2, 3)}", six),
       "byte 28: header names 'shape' twice"},
      {"no shape", npy_file("{'descr': '<f8', 'fortran_order': False}", six),
       "byte 64: header lacks 'shape'"},
      {"only a shape", npy_file("{'shape': (2, 3)}", six), "byte 64: header lacks 'descr'"},
      {"fortran_order a word",
       npy_file(dictionary("<f8", false, "(2, 3)").replace(34, 5, "no"), six),
       "byte 44: header is malformed: fortran_order is not True or False"},
      {"shape of words", npy_file(dictionary("<f8", false, "(two, 3)"), six),
       "byte 61: header is malformed: shape holds something else than sizes"},
      {"negative size", npy_file(dictionary("<f8", false, "(-2, 3)"), six),
       "byte 61: header is malformed: shape holds something else than sizes"},
      {"text after the dictionary", npy_file(dictionary("<f8", false, "(2, 3)") + " x", six),
       "byte 70: header is malformed: text after the closing '}'"},
      {"complex", npy_file(dictionary("<c16", false, "(2, 3)"), six + six),
       "byte 20: unsupported dtype '<c16' (complex numbers)" + accepted},
      {"objects", npy_file(dictionary("|O", false, "(2, 3)"), six),
       "byte 20: unsupported dtype '|O' (Python objects)" + accepted},
      {"booleans", npy_file(dictionary("|b1", false, "(2, 3)"), std::string("\1\0\1\0\1\0", 6)),
       "byte 20: unsupported dtype '|b1' (booleans)" + accepted},
      {"strings", npy_file(dictionary("<U3", false, "(2, 3)"), six),
       "byte 20: unsupported dtype '<U3' (text)" + accepted},
      {"half floats", npy_file(dictionary("<f2", false, "(2, 3)"), "123456789012"),
       "byte 20: unsupported dtype '<f2'" + accepted},
      {"no byte order for 8 bytes", npy_file(dictionary("|f8", false, "(2, 3)"), six),
       "byte 20: unsupported dtype '|f8'" + accepted},
      {"structured",
       npy_file("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (2, 3)}", six),
       "byte 20: structured dtype (a list of fields) is not supported"},
      {"1-D", npy_file(dictionary("<f8", false, "(6,)"), six),
       "byte 60: shape (6,) has 1 axis; a matrix has 2 (channels, samples)"},
      {"3-D", npy_file(dictionary("<f8", false, "(1, 2, 3)"), six),
       "byte 60: shape (1, 2, 3) has 3 axes; a matrix has 2 (channels, samples)"},
      {"0-D", npy_file(dictionary("<f8", false, "()"), packed_doubles({1})),
       "byte 60: shape () has 0 axes; a matrix has 2 (channels, samples)"},
      {"too many values", npy_file(dictionary("<f8", false, "(100000, 100000)"), six),
       "byte 60: shape (100000, 100000) holds more values than a matrix can"},
      {"truncated data", good.substr(0, good.size() - 3),
       "byte 173: data ends after 5 of 6 values"},
      {"no data", good.substr(0, 128), "byte 128: data ends after 0 of 6 values"},
      {"bytes after the data", good + "??", "byte 176: 2 bytes follow the 6 values of the array"},
      {"NaN", npy_file(dictionary("<f8", false, "(2, 3)"), packed_doubles({1, 2, 3, 4, NAN, 6})),
       "byte 160: value 5 (row 2, column 2) is NaN, which the matrix files cannot hold"},
      {"infinity in Fortran order",
       npy_file(dictionary(">f4", true, "(2, 3)"),
                packed_floats({1, 2, 3, -INFINITY, 5, 6}, false)),
       "byte 140: value 5 (row 2, column 2) is infinite, which the matrix files cannot hold"},
      {"inexact integer",
       npy_file(dictionary("<i8", false, "(1, 2)"),
                packed({1, (std::uint64_t{1} << 53) + 1}, 8, true)),
       "byte 136: value 2 (row 1, column 2) 9007199254740993 has no exact double"},
      {"largest integer, whose double is past it",
       npy_file(dictionary("<i8", false, "(1, 1)"), packed({INT64_MAX}, 8, true)),
       "byte 128: value 1 (row 1, column 1) 9223372036854775807 has no exact double"},
      {"inexact unsigned",
       npy_file(dictionary("<u8", false, "(1, 1)"), packed({UINT64_MAX}, 8, true)),
       "byte 128: value 1 (row 1, column 1) 18446744073709551615 has no exact double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixText got = parse_npy(c.bytes);
    EXPECT_EQ(got.fault, c.fault);
    // No values may come with a fault, even when the bad value is the last one or when all six
    // were read and extra bytes follow.
    EXPECT_EQ(got.matrix.size(), 0);
  }
}

}  // namespace

}  // namespace ica
