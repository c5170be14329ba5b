/*
 * Checks the matrix text reader and writer by their results, down to the last bit or byte. Reader
 * tests feed texts from tables or seeded random generators to parse_matrix and compare fault,
 * counts and elements with fixed expectations or with strtof and strtod. Reading in parts is held
 * against reading the same text in one part. Writer tests compare the output with fixed texts and
 * with a plain printf loop over awkward doubles. The last test joins both sides through a
 * temporary file and allows for the error of six decimals and one float rounding.
 */
#include "files/matrix_file.h"
#include "support/mixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <itpp/base/specmat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ica {

namespace {

// Copies the bytes, because reading an integer through a float pointer breaks the aliasing rules.
// Any pattern is accepted, so random bits can yield infinities and NaNs, which callers that need
// finite values must drop.
float float_from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The 64-bit counterpart. writer_values() passes its random patterns on unfiltered, so infinities
// and NaNs reach the writer, while the strtod test skips them.
double double_from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A matrix from its elements listed row by row, as the files list them.
itpp::mat matrix_of(int rows, int cols, const std::vector<double>& row_major) {
  // Filling by (r, c) keeps the tests free of the storage order of itpp::mat, which is column by
  // column. With 3 columns, element (1, 0) comes from list index 1 * 3 + 0 = 3.
  itpp::mat m(rows, cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m(r, c) = row_major[static_cast<std::size_t>(r) * cols + c];
  return m;
}

// Returns the whole content wherever the stream stands. The rewind is needed twice over: after
// writing, the position is at the end, and C demands a repositioning between a write and a read on
// the same stream.
std::string text_of_stream(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, got);
  return text;
}

// What write_matrix produced, or "<write failed>".
std::string written_text(const itpp::mat& m, int decimals = 6) {
  // tmpfile() opens for both writing and reading and the file vanishes on fclose, so the text has
  // to be collected before the stream is closed.
  std::FILE* stream = std::tmpfile();
  if (!stream) return "<no tmpfile>";
  // A failed write comes back as a marker text, so a comparison with the expected output fails and
  // shows the reason.
  const bool ok = write_matrix(stream, m, decimals).ok();
  std::string text = ok ? text_of_stream(stream) : "<write failed>";
  std::fclose(stream);
  return text;
}

// The output of the printf loop that the writer must reproduce byte for byte.
std::string printf_text(const itpp::mat& m, int decimals = 6) {
  // Large enough for the longest field the tests print: -DBL_MAX with 17 decimals takes a sign,
  // 309 digits, a point, 17 decimals and a tab, 329 characters in all.
  char field[512];
  std::snprintf(field, sizeof field, "%d %d\n", m.rows(), m.cols());
  std::string text = field;
  for (int r = 0; r < m.rows(); ++r) {
    for (int c = 0; c < m.cols(); ++c) {
      // The tab follows the last value of a row too, so a row ends in a tab and a line feed.
      std::snprintf(field, sizeof field, "%.*f\t", decimals, m(r, c));
      text += field;
    }
    // Written even for a row without columns: a 3 x 0 matrix gives "3 0" and then three empty
    // lines.
    text += '\n';
  }
  return text;
}

// Runs of at least this many trailing zeros show that printf gave a value's exact expansion.
bool printed_exactly(const std::string& scientific) {
  // The search from e - 30 must run over zeros right up to the 'e'. For a positive value printed
  // with "%.300Le" the 'e' is at index 302, so characters 272 to 301 must all be '0'. Asking for e
  // > 40 keeps the unsigned e - 30 from wrapping round on short texts.
  const std::size_t e = scientific.find('e');
  return e != std::string::npos && e > 40 && scientific.find_first_not_of('0', e - 30) == e;
}

// The format must hold one conversion for a double; a float argument is widened first, which
// changes no value. Output beyond 511 characters would be cut without notice, so longer expansions
// need a buffer of their own, as in half_smallest_subnormal().
std::string print(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Separate from print() because the format needs the L modifier and because passing the value as a
// double would round away the extra bits that the near-tie texts depend on.
std::string print_long(const char* format, long double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Reader: accepted texts.

struct ReadCase {
  const char* name;
  std::string text;
  // The counts as the header gives them. They are reported even if the matrix holds nothing: "0 5"
  // must return 0 and 5 beside a 0 x 0 matrix.
  int rows;
  int cols;
  std::vector<double> row_major;  // empty when the matrix must be 0 x 0
};

// The reader is called without a precision here, which means single: the expected values that no
// float holds exactly are written as widened floats, such as double(0.01f) for "1E-2".
TEST(ParseMatrix, ReadsEveryLayoutAndNumberForm) {
  const std::vector<double> one_to_six = {1, 2, 3, 4, 5, 6};
  // The byte-order mark is a literal of its own because a hex escape swallows all hex digits after
  // it, and the header's 2 would become part of \xBF. The junk cases show that nothing is examined
  // once the last promised value has ended at white space; "3x", where the junk touches the value,
  // is a fault in the table further down.
  const std::vector<ReadCase> cases = {
      {"row per line", "2 3\n1 2 3\n4 5 6\n", 2, 3, one_to_six},
      {"all on one line", "2 3 1 2 3 4 5 6", 2, 3, one_to_six},
      {"arbitrary line breaks", "2\n3 1\n2 3 4\n\n\n5\n6", 2, 3, one_to_six},
      {"CRLF", "2 3\r\n1 2 3\r\n4 5 6\r\n", 2, 3, one_to_six},
      {"tabs as the writer puts them", "2 3\n1\t2\t3\t\n4\t5\t6\t\n", 2, 3, one_to_six},
      {"vertical tab and form feed", "2\v3\f1\v2\f3 4\r5\t6", 2, 3, one_to_six},
      {"leading white space", " \n\t 2 3\n1 2 3\n4 5 6\n", 2, 3, one_to_six},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "2 3\r\n1 2 3\r\n4 5 6\r\n",
       2, 3, one_to_six},
      {"signed header", "+2 +3 1 2 3 4 5 6", 2, 3, one_to_six},
      {"number forms",
       "2 4\n5. .5 +1 -0\n1e3 1E-2 -2.5e+1 +.25E1\n",
       2,
       4,
       {5, 0.5, 1, -0.0, 1000, double(0.01f), -25, 2.5}},
      {"single precision",
       "1 3 0.1 -0.1 3.14159265358979",
       1,
       3,
       {double(0.1f), double(-0.1f), double(3.14159265358979f)}},
      {"junk after the last value", "1 2\n1 2\nthis is not \x01\xff a number 1e", 1, 2, {1, 2}},
      {"surplus values", "1 2 1 2 3 4", 1, 2, {1, 2}},
      {"junk right after the last delimiter", "1 1 7\tx", 1, 1, {7}},
      {"e without exponent after the last value", "1 1 7 e", 1, 1, {7}},
      {"no rows", "0 5\n1 2 3 4 5\n", 0, 5, {}},
      {"no columns", "3 0", 3, 0, {}},
      {"no rows and junk", "-0 4 x y z", 0, 4, {}},
      {"zero by zero", "0 0\n", 0, 0, {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixText got = parse_matrix(c.text);
    // Stops the test here, since after a fault there are no elements to compare and indexing the
    // matrix would run outside it.
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(got.row_count, c.rows);
    EXPECT_EQ(got.column_count, c.cols);
    // A matrix without rows or without columns comes back as 0 x 0, so the header's counts are
    // found in row_count and column_count alone.
    if (c.row_major.empty()) {
      EXPECT_EQ(got.matrix.rows(), 0);
      EXPECT_EQ(got.matrix.cols(), 0);
      continue;
    }
    ASSERT_EQ(got.matrix.rows(), c.rows);
    ASSERT_EQ(got.matrix.cols(), c.cols);
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.cols; ++col) {
        const double want = c.row_major[static_cast<std::size_t>(r) * c.cols + col];
        // Compares bits because == takes -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(bits_of(got.matrix(r, col)), bits_of(want))
            << "at (" << r << ", " << col << "): " << got.matrix(r, col) << " vs " << want;
      }
    }
  }
}

// The float nearest to 0.1 is about 0.10000000149, so the two expectations together fail if the
// reader converts straight to double.
TEST(ParseMatrix, TenthArrivesAsTheWidenedFloat) {
  const MatrixText got = parse_matrix("1 1\n0.1\n");
  ASSERT_EQ(got.fault, "");
  EXPECT_EQ(got.matrix(0, 0), double(0.1f));
  EXPECT_NE(got.matrix(0, 0), 0.1);
}

// Plain decimals (digits and a point, no exponent) are what the programs write and read most,
// and take a shorter way than the other numbers: the same bits as strtof and strtod, at either
// precision, on both sides of every limit of that way (the digits a float or a double holds, the
// decimals whose power of ten it holds exactly) and on random values printed as the writer does.
TEST(ParseMatrix, PlainDecimalsConvertExactlyAsStrtofAndStrtod) {
  // The limits come from binary: 16777217 is 2^24 + 1, the first whole number a float cannot hold,
  // and 9007199254740993 is 2^53 + 1, the same for a double. 18446744073709551615 is the largest
  // 64-bit count, and the next entry no longer fits. The greatest exact power of ten is 10^10 in a
  // float, as 5^10 < 2^24 < 5^11, and 10^22 in a double, as 5^22 < 2^53 < 5^23.
  std::vector<std::string> texts = {
      "0",
      "-0",
      "+0",
      "0.0",
      "-0.0",
      "5.",
      "-5.",
      ".5",
      "-.5",
      "+.25",
      "0.1",
      "0.2",
      "0.3",
      "-0.7",
      "1.0000001",
      "0.99999994",
      "3.4028235",
      "16777215",
      "16777216",
      "16777217",
      "16777218",
      "1677721.7",
      "167772.17",
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "900719925474099.3",
      "0.9007199254740993",
      "18446744073709551615",
      "18446744073709551616",
      "99999999999999999999",
      "0.1234567891",
      "0.12345678912",
      "0.0000000001",
      "0.00000000001",
      "1234567890.1",
      "0.0000000000000000000001",
      "0.00000000000000000000001",
      "1.0000000000000000000001",
      "0000000000000000000000000001",
      "000000000000000000000000.1",
      "-000000.000001",
      "2.5",
      "3.5",
      "0.15625",
      "1.05",
      "4503599627370497.5",
      "8.589973e9",
      "123456789.123456",
      "9999999.999999",
  };
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(20261231u);
  for (int i = 0; i < 2000; ++i) {
    // The shift leaves 53 random bits, as many as a double holds, and the exponent runs from -73
    // to -34, so values stay below 2^19 = 524288. The remainder is cast to int before 73 is taken
    // off, because the unsigned difference would wrap round.
    const double value =
        std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 40) - 73);
    const double signed_value = random() % 2 ? -value : value;
    // The longer formats push the digit count past what the shorter way can take: six digits
    // before the point and 17 after it make 23, more than a 64-bit integer is sure to hold.
    for (const char* format : {"%.6f", "%.3f", "%.9f", "%.12f", "%.17f"})
      texts.push_back(print(format, signed_value));
  }
  // One row with a column per text, so texts[i] is found at element (0, i) in both readings.
  std::string file = "1 " + std::to_string(texts.size()) + "\n";
  for (const std::string& t : texts) file += t + '\t';
  const MatrixText single = parse_matrix(file, Precision::single);
  const MatrixText wide = parse_matrix(file, Precision::double_precision);
  // One bad token would empty the whole matrix, so the comparison below must not start after a
  // fault.
  ASSERT_EQ(single.fault, "");
  ASSERT_EQ(wide.fault, "");
  int mismatches = 0;
  // The cap keeps a general failure from printing thousands of lines; ADD_FAILURE itself lets the
  // loop go on.
  for (std::size_t i = 0; i < texts.size() && mismatches < 20; ++i) {
    const int c = static_cast<int>(i);
    // Widening the result of strtof to double is exact, so comparing double bits still compares
    // the floats.
    const double want_single = std::strtof(texts[i].c_str(), nullptr);
    const double want_double = std::strtod(texts[i].c_str(), nullptr);
    if (bits_of(single.matrix(0, c)) != bits_of(want_single)) {
      ++mismatches;
      ADD_FAILURE() << texts[i] << ": got " << print("%a", single.matrix(0, c)) << ", strtof gives "
                    << print("%a", want_single);
    }
    if (bits_of(wide.matrix(0, c)) != bits_of(want_double)) {
      ++mismatches;
      ADD_FAILURE() << texts[i] << ": got " << print("%a", wide.matrix(0, c)) << ", strtod gives "
                    << print("%a", want_double);
    }
  }
}

// A large text is read in parts side by side: every part count gives the values of the reading
// from the start, and the fault that reading reports, wherever the fault lies (the first part,
// a later one, the boundary between two, the end).
TEST(ParseMatrixInParts, GivesTheMatrixAndTheFaultOfOnePart) {
  std::mt19937 random(7u);
  std::vector<std::string> values;
  // 12 rows of 3001 make 36012 values between -4 and 4. Every fifth has an exponent, so tokens
  // differ in length and in the way they are converted, and cuts between parts fall at varying
  // places within them.
  for (int i = 0; i < 12 * 3001; ++i) {
    const double value = std::ldexp(static_cast<double>(random()), -29) - 4;
    values.push_back(print(i % 5 == 0 ? "%.3e" : "%.6f", value));
  }
  // Writes the first `last` tokens under a header that still promises all 36012, which is how the
  // cases that end early are made. The line feed goes after indices 3000, 6001 and so on, the last
  // value of each row.
  auto text_of = [](const std::vector<std::string>& tokens, std::size_t last) {
    std::string text = "12 3001\n";
    for (std::size_t i = 0; i < last; ++i) text += tokens[i] + (i % 3001 == 3000 ? "\n" : "\t");
    return text;
  };
  const std::string sound = text_of(values, values.size());
  // Works on a copy of the list, so a fault put into one case does not show up in the next.
  auto with_token = [&](std::size_t index, const std::string& token) {
    std::vector<std::string> changed = values;
    changed[index] = token;
    return text_of(changed, changed.size());
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Indices count from 0 while faults count from 1: index 17 is value 18, in row 1, and index
  // 36012 / 2 = 18006 is value 18007, the first of row 7. "1e39" is a well-formed number that only
  // the single range refuses.
  const Case cases[] = {
      {"sound", sound},
      {"sound, blanks at the end", sound + " \n\n\t "},
      {"more values than promised", sound + "1.5 2.5\n"},
      {"a word in the first part", with_token(17, "x")},
      {"a word in the middle", with_token(values.size() / 2, "1.5.2")},
      {"two faults, the earlier told", with_token(30000, "1e")},
      {"out of range near the end", with_token(values.size() - 3, "1e39")},
      {"ends early", text_of(values, values.size() - 1)},
      {"ends early in the first part", text_of(values, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reading in one part is the reference for all the others.
    const MatrixText whole = parse_matrix_in_parts(c.text, Precision::single, 1);
    for (int parts : {2, 3, 7, 16}) {
      SCOPED_TRACE(std::to_string(parts) + " parts");
      const MatrixText got = parse_matrix_in_parts(c.text, Precision::single, parts);
      // The text of a fault names the value, row and column, so equality also catches a part that
      // counts from its own start instead of from the start of the file.
      EXPECT_EQ(got.fault, whole.fault);
      EXPECT_EQ(got.row_count, whole.row_count);
      EXPECT_EQ(got.column_count, whole.column_count);
      // Must hold before the loop, which indexes both matrices with the same i.
      ASSERT_EQ(got.matrix.size(), whole.matrix.size());
      int mismatches = 0;
      for (int i = 0; i < got.matrix.size() && mismatches < 5; ++i) {
        if (bits_of(got.matrix(i)) != bits_of(whole.matrix(i))) {
          ++mismatches;
          ADD_FAILURE() << "element " << i << ": " << got.matrix(i) << " against "
                        << whole.matrix(i);
        }
      }
    }
  }
  // Anchors the reference: if the one-part reading refused the sound text, or accepted the bad
  // one, the comparisons above could still agree with it.
  EXPECT_EQ(parse_matrix_in_parts(sound, Precision::single, 1).fault, "");
  EXPECT_NE(parse_matrix_in_parts(with_token(17, "x"), Precision::single, 1).fault, "");
}

// A process that may start no thread (its user's process limit reached) still reads in parts:
// the parts the system would not give a thread are read by the calling one. As root the limit
// does not bind, so the child gives up root first.
TEST(ParseMatrixInParts, ReadsWhenNoThreadCanBeStarted) {
  // The reference is read before the fork, so the child has it in its own copy of memory and a
  // fault in the text itself is told by the parent.
  std::string text = "3 400\n";
  for (int i = 0; i < 1200; ++i) text += std::to_string(i % 97) + "." + std::to_string(i % 7) + " ";
  const MatrixText whole = parse_matrix_in_parts(text, Precision::double_precision, 1);
  ASSERT_EQ(whole.fault, "");
  // The lowered limit and the change of user cannot be undone, so they are confined to a child
  // process. The child leaves by _exit, which skips exit handlers and does not flush stdio buffers
  // copied from the parent a second time.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to go first: once the user is no longer root, the process may not change its
    // group.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // Soft and hard limit are both 1, and the child itself already counts as one, so any further
    // thread of this user would go over the limit.
    const rlimit limit{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(4);
    // Turns an exception into an exit code; without the catch it would unwind into the test
    // framework inside the child, and a second copy of the test run would go on.
    try {
      const MatrixText parts = parse_matrix_in_parts(text, Precision::double_precision, 4);
      ::_exit(parts.fault.empty() && parts.matrix == whole.matrix ? 0 : 5);
    } catch (...) {
      ::_exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only for a process that exited by itself, so this check has to come
  // before the code is compared.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3: cannot give up root, 4: no limit, 5: another matrix, 6: it threw";
}

// ---------------------------------------------------------------------------------------------
// Reader: faults.

struct FaultCase {
  // A std::string rather than a C string, so that a text may contain zero bytes; such cases are
  // built with an explicit length.
  std::string text;
  // Compared in full, so a change to the reader's wording or numbering must be made here too.
  std::string fault;
  int rows;  // the counts returned along with the fault
  int cols;
};

// Three stages show in the results: a bad header gives counts of 0 and 0, impossible sizes and bad
// values give the header's counts, and in all of them the matrix is 0 x 0.
TEST(ParseMatrix, ReportsTheFirstFault) {
  // Positions follow from the value's number: value 5 of a 2 x 3 matrix has index 4, and 4 / 3 = 1
  // and 4 % 3 = 1 give row 2, column 2. 46341 squared is 2147488281, just above the largest int,
  // while 50000 x 40000 still fits one and is refused for the shortness of the text. -2147483648
  // is an int and so a negative count, but one less is out of range. The last two cases show that
  // position decides which fault is told, not its kind.
  const std::vector<FaultCase> cases = {
      {"", "header is not a row and a column count", 0, 0},
      {" \r\n\t", "header is not a row and a column count", 0, 0},
      {"2", "header is not a row and a column count", 0, 0},
      {"2 ", "header is not a row and a column count", 0, 0},
      {"2.5 3\n1 2 3 4 5 6", "header is not a row and a column count", 0, 0},
      {"2 3.0 1 2 3 4 5 6", "header is not a row and a column count", 0, 0},
      {"2x 3", "header is not a row and a column count", 0, 0},
      {"- 3", "header is not a row and a column count", 0, 0},
      {"1e1 1", "header is not a row and a column count", 0, 0},
      {"rows cols", "header is not a row and a column count", 0, 0},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "1 1 1",
       "header is not a row and a column count", 0, 0},
      {std::string("\x00\x01\xfe\xff\x7f", 5), "header is not a row and a column count", 0, 0},
      {"2147483648 1 1", "count in header is out of range", 0, 0},
      {"1 -2147483649 1", "count in header is out of range", 0, 0},
      {"5000000000 2", "count in header is out of range", 0, 0},
      {"2 99999999999999999999999999999", "count in header is out of range", 0, 0},
      {"-2 3 1 2 3 4 5 6", "negative count in header", 0, 0},
      {"2 -3 1 2 3 4 5 6", "negative count in header", 0, 0},
      {"-2147483648 0", "negative count in header", 0, 0},
      {"100000 100000\n1 2 3\n", "header promises 100000 x 100000 values, more than can be held",
       100000, 100000},
      {"46341 46341", "header promises 46341 x 46341 values, more than can be held", 46341, 46341},
      {"50000 40000\n1 2 3\n", "header promises 50000 x 40000 values, more than the file can hold",
       50000, 40000},
      {"2 3", "file ends after 0 of 6 values", 2, 3},
      {"2 3\n", "file ends after 0 of 6 values", 2, 3},
      {"2 3 1 2 3 4", "file ends after 4 of 6 values", 2, 3},
      {"2 3\r\n1 2 3\r\n4 5\r\n\r\n", "file ends after 5 of 6 values", 2, 3},
      {"2 3 1 2 x 4 5 6", "value 3 (row 1, column 3) is not a number", 2, 3},
      {"2 2 1 2 inf 4", "value 3 (row 2, column 1) is not a number", 2, 2},
      {"1 1 -inf", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 nan", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 NaN", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 2 1 0x1p3", "value 2 (row 1, column 2) is not a number", 1, 2},
      {"1 1 1.5.2", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1e", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1e+", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1e5x", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 3x", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 .", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 -", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 .e5", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 +-1", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1,5", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"2 2 1 2\n3 4,", "value 4 (row 2, column 2) is not a number", 2, 2},
      {std::string("1 2 1\0", 6), "value 1 (row 1, column 1) is not a number", 1, 2},
      {"2 2\n\x01\x02\x03\xff", "value 1 (row 1, column 1) is not a number", 2, 2},
      {"1 1 1e39", "value 1 (row 1, column 1) is out of range", 1, 1},
      {"2 3 1 2 3\n4 -1e39 6", "value 5 (row 2, column 2) is out of range", 2, 3},
      {"1 1 3.5e38", "value 1 (row 1, column 1) is out of range", 1, 1},
      {"1 1 1e99999999999999999999", "value 1 (row 1, column 1) is out of range", 1, 1},
      // Exactly halfway between FLT_MAX and 2^128: the tie goes to the even 2^128, past the range.
      {"1 1 340282356779733661637539395458142568448", "value 1 (row 1, column 1) is out of range",
       1, 1},
      {"1 3 x 1e39 1", "value 1 (row 1, column 1) is not a number", 1, 3},
      {"1 3 1e39 x 1", "value 1 (row 1, column 1) is out of range", 1, 3},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const MatrixText got = parse_matrix(c.text);
    // These checks do not end the test on a mismatch, as nothing after them indexes the matrix, so
    // the remaining cases still run.
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.row_count, c.rows);
    EXPECT_EQ(got.column_count, c.cols);
    EXPECT_EQ(got.matrix.rows(), 0);
    EXPECT_EQ(got.matrix.cols(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Reader: conversion to single precision.

TEST(ParseMatrix, KnownSinglePrecisionRoundings) {
  struct Known {
    std::string text;
    double value;
  };
  // Too small a number is no fault: it becomes zero and keeps its sign, unlike too large a one.
  // Ties go to the even neighbour in both directions: 16777217 goes down to 16777216, but
  // 16777219, between 16777218 and 16777220, goes up. The last two tokens show that leading zeros
  // count neither as digits nor against the range; there 55 decimals and e55 cancel to 1.
  const std::vector<Known> cases = {
      {"1e-50", 0.0},
      {"-1e-50", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"-0.0", -0.0},
      {"0e-999", 0.0},
      {"1.40129846e-45", 0x1p-149},
      {"-1.40129846e-45", -0x1p-149},
      // Just below half the smallest subnormal, and just above it.
      {"7.006492321624085e-46", 0.0},
      {"7.0064923216240862e-46", 0x1p-149},
      // Exactly half the smallest subnormal: the tie goes to the even zero.
      {print("%.200e", 0x1p-150), 0.0},
      {"1.17549435e-38", double(FLT_MIN)},
      {"3.40282347e38", double(FLT_MAX)},
      {"340282356779733661637539395458142568447.9", double(FLT_MAX)},
      {"1e-40", double(1e-40f)},
      {"16777217", 16777216.0},  // halfway between two floats, to the even one
      {"16777219", 16777220.0},
      {"000000000000000000000000000001.5", 1.5},
      {"0.0000000000000000000000000000000000000000000000000000001e55", 1.0},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE("token: " + c.text);
    const MatrixText got = parse_matrix("1 1\n" + c.text + "\n");
    ASSERT_EQ(got.fault, "");
    // Bits again, since half of the tiny cases differ from their partner in nothing but the sign
    // of zero or of the value.
    EXPECT_EQ(bits_of(got.matrix(0, 0)), bits_of(c.value))
        << print("%a", got.matrix(0, 0)) << " vs " << print("%a", c.value);
  }
}

// Number texts whose nearest float is easy to get wrong: random floats printed short and long,
// ties between neighbouring floats and texts a hair either side of them, subnormals, the range
// boundaries and random long digit strings.
std::vector<std::string> conversion_texts() {
  std::mt19937 random(20240611u);
  std::vector<std::string> texts;
  // Nine significant digits are enough to tell any two floats apart, 17 do so for doubles, and 46
  // go beyond both. Infinities and NaNs are left out because the grammar refuses their spelling.
  const auto add_float = [&](float value) {
    if (!std::isfinite(value)) return;
    texts.push_back(print("%.9g", value));
    texts.push_back(print("%.17g", value));
    texts.push_back(print("%.45e", value));
  };
  for (int i = 0; i < 3000; ++i) add_float(float_from_bits(random()));
  // The mask clears the eight exponent bits and keeps the sign and the 23 fraction bits, which
  // leaves a subnormal or a zero.
  for (int i = 0; i < 500; ++i) add_float(float_from_bits(random() & 0x807fffffu));  // subnormal
  for (float f : {FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                  std::nextafter(FLT_MIN, 0.0f), std::nextafter(FLT_MAX, 0.0f)})
    add_float(f);

  // Takes the float `low` and its upper neighbour and adds the point halfway between them, plus
  // the long doubles just below and above it, with both signs. For 1.0f the neighbour is 1 + 2^-23
  // and the tie 1 + 2^-24.
  const auto add_tie = [&](float low) {
    const float high = std::nextafter(low, HUGE_VALF);
    // FLT_MAX has no finite upper neighbour, so there is no tie to build from it.
    if (!std::isfinite(high)) return;
    // Both neighbours fit a double exactly, so their mean is the exact tie.
    const long double tie = (double(low) + double(high)) / 2;
    for (long double value : {tie, std::nextafter(tie, 0.0L), std::nextafter(tie, HUGE_VALL)}) {
      const std::string text = print_long("%.300Le", value);
      // A printf that rounds would turn a tie into a text beside it and the case would test
      // something else unnoticed; so that counts as a failure and the text is not used.
      if (!printed_exactly(text)) {
        ADD_FAILURE() << "not an exact expansion: " << text;
        continue;
      }
      texts.push_back(text);
      texts.push_back("-" + text);
    }
  };
  // 0x7f7fffff is the pattern of FLT_MAX, so the remainder gives zero or a positive float below
  // it. The next loop's 0x00800000 is the pattern of FLT_MIN, which limits it to zero and the
  // subnormals.
  for (int i = 0; i < 1000; ++i) add_tie(float_from_bits(random() % 0x7f7fffffu));
  for (int i = 0; i < 200; ++i) add_tie(float_from_bits(random() % 0x00800000u));
  // Starting points where the spacing or the kind of float changes: zero, either side of the
  // smallest normal number, the top of the range and two powers of two.
  for (float f : {0.0f, FLT_MIN, std::nextafter(FLT_MIN, 0.0f), std::nextafter(FLT_MAX, 0.0f), 1.0f,
                  16777216.0f})
    add_tie(f);
  // Just below the overflow threshold (halfway between FLT_MAX and 2^128): rounds to FLT_MAX.
  texts.push_back(print_long("%.60Le", std::nextafter((double(FLT_MAX) + 0x1p128) / 2, 0.0L)));

  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int sign = random() % 3;
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    // One to 40 digits, with the point before digit number `point`. With 5 digits, point 0 gives
    // ".ddddd" and point 4 "dddd.d", while point 5 is not reached in the loop and leaves a whole
    // number.
    const int digits = 1 + random() % 40;
    const int point = random() % (digits + 1);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    // Runs from -70 to 39, so texts fall below the smallest subnormal as well as near the upper
    // limit.
    const int exponent = static_cast<int>(random() % 110) - 70;
    text += (random() % 2 ? 'e' : 'E') + std::to_string(exponent);
    // Texts that overflow are dropped, because a single fault would make the reader return no
    // matrix for the whole list.
    if (!std::isinf(std::strtof(text.c_str(), nullptr))) texts.push_back(text);
  }
  return texts;
}

TEST(ParseMatrix, ConvertsExactlyAsStrtof) {
  const std::vector<std::string> texts = conversion_texts();
  std::string file = "1 " + std::to_string(texts.size()) + "\n";
  for (const std::string& t : texts) file += t + ' ';
  const MatrixText got = parse_matrix(file);
  ASSERT_EQ(got.fault, "");
  // Guards the index in the loop and shows that each text was read as one value.
  ASSERT_EQ(got.matrix.cols(), static_cast<int>(texts.size()));
  int mismatches = 0;
  for (std::size_t i = 0; i < texts.size() && mismatches < 20; ++i) {
    const double want = std::strtof(texts[i].c_str(), nullptr);
    const double have = got.matrix(0, static_cast<int>(i));
    if (bits_of(have) != bits_of(want)) {
      ++mismatches;
      ADD_FAILURE() << texts[i] << ": got " << print("%a", have) << ", strtof gives "
                    << print("%a", want);
    }
  }
  // Guards against a generator that quietly yields too little. At most 10524 texts come from
  // floats, 7236 from ties, one from the overflow threshold and 3000 from random digits, so losing
  // one of the larger groups falls below the bound.
  EXPECT_GT(texts.size(), 20000u);
}

// ---------------------------------------------------------------------------------------------
// Reader: double precision, for the converter. The grammar and the faults are those of single
// precision; only the range and the rounding differ.

TEST(ParseMatrixDouble, SameGrammarAndFaults) {
  // The halfway point is DBL_MAX + 2^970, as neighbouring doubles at that size lie 2^971 apart. It
  // has to be summed and printed as a long double, because in double arithmetic the sum would
  // already round to infinity.
  const std::vector<FaultCase> cases = {
      {"2 3.0 1 2 3 4 5 6", "header is not a row and a column count", 0, 0},
      {"-2 3 1 2 3 4 5 6", "negative count in header", 0, 0},
      {"2147483648 1 1", "count in header is out of range", 0, 0},
      {"50000 40000\n1 2 3\n", "header promises 50000 x 40000 values, more than the file can hold",
       50000, 40000},
      {"2 3 1 2 3 4", "file ends after 4 of 6 values", 2, 3},
      {"2 3 1 2 x 4 5 6", "value 3 (row 1, column 3) is not a number", 2, 3},
      {"2 2 1 2 inf 4", "value 3 (row 2, column 1) is not a number", 2, 2},
      {"1 1 nan", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 2 1 0x1p3", "value 2 (row 1, column 2) is not a number", 1, 2},
      {"1 1 1.5.2", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1e+", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 .e5", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"1 1 1,5", "value 1 (row 1, column 1) is not a number", 1, 1},
      {"2 3 1 2 3\n4 -1e309 6", "value 5 (row 2, column 2) is out of range", 2, 3},
      {"1 1 1e99999999999999999999", "value 1 (row 1, column 1) is out of range", 1, 1},
      // Exactly halfway between DBL_MAX and 2^1024: the tie goes to the even 2^1024.
      {"1 1 " + print_long("%.0Lf", static_cast<long double>(DBL_MAX) + 0x1p970L),
       "value 1 (row 1, column 1) is out of range", 1, 1},
  };
  for (const FaultCase& c : cases) {
    // Cut to 60 characters because the halfway token alone has 309 digits.
    SCOPED_TRACE("text: \"" + c.text.substr(0, 60) + "\"");
    const MatrixText got = parse_matrix(c.text, Precision::double_precision);
    EXPECT_EQ(got.fault, c.fault);
    EXPECT_EQ(got.row_count, c.rows);
    EXPECT_EQ(got.column_count, c.cols);
    EXPECT_EQ(got.matrix.size(), 0);
  }
}

// The exact expansion of 2^-1075, 752 significant digits.
std::string half_smallest_subnormal() {
  // Uses its own buffer since the text is longer than print_long() can hold. The power is built
  // from 1.0L because 2^-1075 as a double would round to zero. snprintf returns the length without
  // the final zero byte, so the resize trims the text to what was printed.
  std::string text(1000, '\0');
  text.resize(static_cast<std::size_t>(
      std::snprintf(text.data(), text.size(), "%.760Le", std::ldexp(1.0L, -1075))));
  return text;
}

TEST(ParseMatrixDouble, KnownRoundings) {
  struct Known {
    std::string text;
    double value;
  };
  // The same checks as for single precision at the limits of a double. "5e-324" is not the exact
  // value of the smallest subnormal, but that is the double nearest to it.
  const std::vector<Known> cases = {
      {"0.1", 0.1},
      {"-0.1", -0.1},
      {"3.14159265358979", 3.14159265358979},
      {"1e39", 1e39},  // out of the single range, fine here
      {"-0", -0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"4.9406564584124654e-324", 0x1p-1074},
      {"5e-324", 0x1p-1074},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1.7976931348623157e308", DBL_MAX},
      // Exactly half the smallest subnormal: the tie goes to the even zero.
      {half_smallest_subnormal(), 0.0},
      {"9007199254740993", 9007199254740992.0},  // halfway between two doubles, to the even one
  };
  for (const Known& c : cases) {
    SCOPED_TRACE("token: " + c.text.substr(0, 40));
    const MatrixText got = parse_matrix("1 1\n" + c.text + "\n", Precision::double_precision);
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(bits_of(got.matrix(0, 0)), bits_of(c.value))
        << print("%a", got.matrix(0, 0)) << " vs " << print("%a", c.value);
  }
}

TEST(ParseMatrixDouble, ConvertsExactlyAsStrtod) {
  std::mt19937_64 random(20251231u);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    const double value = double_from_bits(random());
    if (!std::isfinite(value)) continue;
    // 17 significant digits identify a double, 16 may name a point beside it that rounds
    // elsewhere, and 41 are more than a double can carry.
    texts.push_back(print("%.17g", value));
    texts.push_back(print("%.16g", value));
    texts.push_back(print("%.40e", value));
  }
  for (int i = 0; i < 500; ++i) {
    // The mask keeps the sign and the 52 fraction bits and clears the exponent, so no check for
    // infinity or NaN is needed.
    texts.push_back(print("%.17g", double_from_bits(random() & 0x800fffffffffffffu)));  // subnormal
  }
  // Random digit strings as in conversion_texts(), but with exponents from -350 to 349, which
  // reach past both ends of the double range.
  for (int i = 0; i < 2000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 40);
    const int point = static_cast<int>(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    // Overflowing texts would be a fault and cost the whole matrix, so they stay out; those that
    // underflow to zero are kept.
    if (!std::isinf(std::strtod(text.c_str(), nullptr))) texts.push_back(text);
  }
  std::string file = "1 " + std::to_string(texts.size()) + "\n";
  for (const std::string& t : texts) file += t + ' ';
  const MatrixText got = parse_matrix(file, Precision::double_precision);
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.cols(), static_cast<int>(texts.size()));
  int mismatches = 0;
  for (std::size_t i = 0; i < texts.size() && mismatches < 20; ++i) {
    const double want = std::strtod(texts[i].c_str(), nullptr);
    const double have = got.matrix(0, static_cast<int>(i));
    if (bits_of(have) != bits_of(want)) {
      ++mismatches;
      ADD_FAILURE() << texts[i] << ": got " << print("%a", have) << ", strtod gives "
                    << print("%a", want);
    }
  }
}

// Unlike the file reader, parse_value() skips no white space: a blank before, after or inside the
// token makes it not a number. The two "1e39" cases differ in precision alone and show that the
// range depends on it.
TEST(ParseValue, TakesOneWholeTokenOfTheGrammar) {
  struct Case {
    std::string token;
    Precision precision;
    ValueReading reading;
    double value;
  };
  const Case cases[] = {
      {"1.5", Precision::single, ValueReading::ok, 1.5},
      {"+.25E1", Precision::double_precision, ValueReading::ok, 2.5},
      {"0.1", Precision::single, ValueReading::ok, double(0.1f)},
      {"0.1", Precision::double_precision, ValueReading::ok, 0.1},
      {"1e39", Precision::single, ValueReading::out_of_range, 0},
      {"1e39", Precision::double_precision, ValueReading::ok, 1e39},
      {"-1e309", Precision::double_precision, ValueReading::out_of_range, 0},
      {"", Precision::double_precision, ValueReading::not_a_number, 0},
      {" 1", Precision::double_precision, ValueReading::not_a_number, 0},
      {"1 ", Precision::double_precision, ValueReading::not_a_number, 0},
      {"1 2", Precision::double_precision, ValueReading::not_a_number, 0},
      {"nan", Precision::double_precision, ValueReading::not_a_number, 0},
      {"1e", Precision::double_precision, ValueReading::not_a_number, 0},
      {"x1", Precision::double_precision, ValueReading::not_a_number, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("token '" + c.token + "'");
    double value = 0;
    EXPECT_EQ(parse_value(c.token, c.precision, value), c.reading);
    // The value is compared after a successful reading alone; the 0 in the other cases is a filler
    // and says nothing about what is left in the variable.
    if (c.reading == ValueReading::ok) {
      EXPECT_EQ(bits_of(value), bits_of(c.value));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reader: streams.

TEST(ReadMatrix, ReadsTheRestOfTheStream) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  // The first line would be a bad header, so the test passes only if reading starts at the
  // stream's current position and not at its beginning.
  std::fputs("skipped line\n2 2\n1 2\n3 4\n", stream);
  std::rewind(stream);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
  const MatrixText got = read_matrix(stream);
  // Closed before the assertions, since a failing ASSERT returns at once and would leave the
  // stream open.
  std::fclose(stream);
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), 2);
  ASSERT_EQ(got.matrix.cols(), 2);
  // The two elements off the diagonal tell the orders apart: a transposed matrix would have 3 and
  // 2 here.
  EXPECT_EQ(got.matrix(0, 1), 2.0);
  EXPECT_EQ(got.matrix(1, 0), 3.0);
}

TEST(ReadMatrix, ReadsStreamsLongerThanOneChunk) {
  // About 5 MB, so several reads with a growing chunk are needed.
  const int rows = 16;
  const int cols = 25000;
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::fprintf(stream, "%d %d\n", rows, cols);
  for (int r = 0; r < rows; ++r) {
    // Each value names its own position, so a piece lost or doubled between two reads shifts all
    // that follow. The fraction .25 keeps the largest, 399999.25, exact in a float: times 4 it is
    // 1599997, below 2^24.
    for (int c = 0; c < cols; ++c) std::fprintf(stream, "%d.25\t", r * cols + c);
    std::fputc('\n', stream);
  }
  std::rewind(stream);
  const MatrixText got = read_matrix(stream);
  std::fclose(stream);
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), rows);
  ASSERT_EQ(got.matrix.cols(), cols);
  // Checks a sample of the columns, as 400000 assertions would be slow. The steps of 997 end at
  // column 24925, so the last element gets a check of its own afterwards.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; c += 997)
      ASSERT_EQ(got.matrix(r, c), double(float(r * cols + c + 0.25))) << r << ", " << c;
  EXPECT_EQ(got.matrix(rows - 1, cols - 1), double(float(rows * cols - 1 + 0.25)));
}

TEST(ReadMatrix, ReportsAStreamError) {
  // On Linux a directory can be opened for reading but the first read fails, which gives a stream
  // error without special hardware. Where the opening itself fails, the test is skipped.
  std::FILE* directory = std::fopen("/", "r");
  if (!directory) GTEST_SKIP() << "cannot open a directory as a stream here";
  const MatrixText got = read_matrix(directory);
  std::fclose(directory);
  EXPECT_EQ(got.fault, "read error after 0 bytes");
  EXPECT_EQ(got.matrix.size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Writer.

TEST(WriteMatrix, WritesTheExactSmallExamples) {
  struct Example {
    const char* name;
    itpp::mat matrix;
    std::string text;
  };
  // The last case pins signs and rounding: -1e-9 keeps its minus sign though all its decimals are
  // zero, and 0.0078125 is an exact tie at the sixth decimal that goes to the even 0.007812.
  const std::vector<Example> cases = {
      {"2 x 2", matrix_of(2, 2, {1, 2, 3, 4}), "2 2\n1.000000\t2.000000\t\n3.000000\t4.000000\t\n"},
      {"row-major order", matrix_of(2, 3, {1, 2, 3, 4, 5, 6}),
       "2 3\n1.000000\t2.000000\t3.000000\t\n4.000000\t5.000000\t6.000000\t\n"},
      {"empty", itpp::mat(), "0 0\n"},
      {"signs and rounding", matrix_of(1, 4, {-0.0, -1e-9, 0.0078125, -2.5}),
       "1 4\n-0.000000\t-0.000000\t0.007812\t-2.500000\t\n"},
  };
  for (const Example& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written_text(c.matrix), c.text);
  }
}

// Doubles whose "%f" spelling is easy to get wrong.
std::vector<double> writer_values() {
  std::mt19937_64 random(20240612u);
  // The list covers signed zeros, values on or beside half a millionth, carries such as 0.9999995,
  // numbers with hundreds of digits, and infinities and NaNs with either sign. No spelling is
  // written down for them, as the test takes it from printf.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.0000005,
                                -0.0000005,
                                2.5e-7,
                                -2.5e-7,
                                5e-7,
                                4.999999999e-7,
                                5.000000001e-7,
                                1.5e-6,
                                2.5e-6,
                                0.0000015,
                                -1e-9,
                                -4.9e-7,
                                -5e-7,
                                999999.9999995,
                                0.9999995,
                                0.5,
                                1.5,
                                2.5,
                                1e15 + 0.5,
                                0x1p53,
                                0x1p53 + 2,
                                1e22,
                                1e23,
                                1e300,
                                -1e300,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                -DBL_MIN,
                                DBL_TRUE_MIN,
                                -DBL_TRUE_MIN,
                                HUGE_VAL,
                                -HUGE_VAL,
                                std::nan(""),
                                -std::nan(""),
                                double_from_bits(0x7ff0000000000001u),
                                double_from_bits(0xfff8000000000123u),
                                double(FLT_MAX),
                                3.14159265358979,
                                -2.718281828459045};
  // Odd multiples of 2^-7 have seven decimals ending in 5: exact ties at the sixth decimal.
  for (int k = 1; k < 256; k += 2) {
    // Dividing by 128 is exact, so these are true ties: 1/128 = 0.0078125 goes down to 0.007812
    // and 3/128 = 0.0234375 goes up to 0.023438. Adding 12345 keeps the tie exact behind a longer
    // whole part.
    values.push_back(k / 128.0);
    values.push_back(-k / 128.0);
    values.push_back(12345 + k / 128.0);
  }
  // Around the bound of the writer's short path and around halves at the seventh decimal.
  for (double bound : {999999.9999995, 1e6, 1e6 + 0.25, 999999.999999}) {
    values.push_back(std::nextafter(bound, 0.0));
    values.push_back(bound);
    values.push_back(-std::nextafter(bound, 2e6));
  }
  for (int i = 0; i < 3000; ++i) {
    // A whole number of millionths plus a half: 1234567.5 gives 1.2345675, with a 5 as seventh
    // decimal. The division rounds, so most results lie a hair off the tie, and the neighbours and
    // the small offsets of at most 1e-10 added below cover both sides.
    const double micros = double(random() % 2000000000) - 1e9 + 0.5;
    const double half = micros / 1e6;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
    values.push_back(half + (double(random() % 2000) - 1000) * 1e-13);
  }
  // Fractions 2^-m have m decimals, the last a 5: rounding far below the sixth decimal.
  for (int m = 8; m <= 40; ++m) values.push_back(double(random() % 1000) + std::ldexp(1.0, -m));
  for (int i = 0; i < 3000; ++i) values.push_back(double_from_bits(random()));
  for (int i = 0; i < 3000; ++i) {
    // Builds a mantissa from 1 to 2 and an exponent from -40 to 89, which spreads the values
    // evenly over the sizes between tiny and far beyond a 64-bit integer; plain random bits would
    // land mostly outside that range.
    const double mantissa = 1 + double(random() >> 11) / 0x1p53;
    const int exponent = static_cast<int>(random() % 130) - 40;
    values.push_back((random() % 2 ? -1 : 1) * std::ldexp(mantissa, exponent));
  }
  return values;
}

// printf_text() states the expected output, so the decimals besides 6 and the non-finite values
// need no table of their own.
TEST(WriteMatrix, MatchesPrintfByteForByte) {
  std::vector<double> values = writer_values();
  const int rows = 7;
  // Rounds the count up to a multiple of 7 and fills the gap with 1.25, because matrix_of() needs
  // a full last row.
  values.resize((values.size() + rows - 1) / rows * rows, 1.25);
  const int cols = static_cast<int>(values.size()) / rows;

  std::mt19937_64 random(7u);
  std::vector<double> big(300 * 400);
  for (double& v : big) v = std::ldexp(double(random() >> 11) / 0x1p53 - 0.5, random() % 40);
  // -1e300 takes 302 characters before the point, so long fields keep turning up at different
  // places among the short ones.
  for (std::size_t i = 0; i < big.size(); i += 101) big[i] = -1e300;  // long fields too

  const struct {
    const char* name;
    itpp::mat matrix;
  } cases[] = {
      {"awkward values", matrix_of(rows, cols, values)},
      {"larger than the buffer", matrix_of(300, 400, big)},
      {"rows without columns", itpp::mat(3, 0)},
      {"one column", matrix_of(4, 1, {1, -2, 3e-7, 4e7})},
  };
  for (const auto& c : cases) {
    for (int decimals : {6, 1, 9, 17}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(decimals) + " decimals");
      const std::string want = printf_text(c.matrix, decimals);
      const std::string have = written_text(c.matrix, decimals);
      // Needed before std::mismatch, which reads as many bytes from `have` as `want` has and would
      // run past the end of a shorter text.
      ASSERT_EQ(have.size(), want.size());
      const auto split = std::mismatch(want.begin(), want.end(), have.begin());
      if (split.first != want.end()) {
        const std::size_t at = static_cast<std::size_t>(split.first - want.begin());
        // Starts the excerpt 40 bytes before the difference, or at 0 if there are fewer, as the
        // unsigned subtraction would wrap round.
        const std::size_t from = at < 40 ? 0 : at - 40;
        ADD_FAILURE() << "first difference at byte " << at << ":\nprintf: " << want.substr(from, 80)
                      << "\nwriter: " << have.substr(from, 80);
      }
    }
  }
}

TEST(WriteMatrix, ReportsFailedWrites) {
  const itpp::mat small = matrix_of(2, 2, {1, 2, 3, 4});
  // 100000 zeros of nine bytes each, tab included, make about 900 KB, far more than stdio buffers.
  const itpp::mat large = itpp::zeros(200, 500);

  EXPECT_FALSE(write_matrix("/nonexistent-dir/x.txt", small).ok());
  // The result must name the file that failed, so that a caller can tell the user which one it
  // was.
  EXPECT_EQ(write_matrix("/nonexistent-dir/x.txt", small).file, "/nonexistent-dir/x.txt");
  EXPECT_FALSE(write_matrix("", small).ok());

  // The stream is valid but opened for reading, so the writes themselves are refused.
  std::FILE* read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  EXPECT_FALSE(write_matrix(read_only, small).ok());
  std::fclose(read_only);

  // On Linux /dev/full can be opened like any file, but writing to it fails as on a full disk. The
  // checks above have run by then, so skipping loses just this part.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const itpp::mat* m : {&small, &large}) {
    SCOPED_TRACE(m->size());
    // A small matrix only fails when stdio flushes; a large one already in fwrite.
    EXPECT_FALSE(write_matrix("/dev/full", *m).ok());
    // The stream is still open when the result is tested, so the writer must flush before it
    // returns; a small matrix would otherwise sit in the buffer and look written until fclose.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(write_matrix(full, *m).ok());
    std::fclose(full);
  }
}

// ---------------------------------------------------------------------------------------------
// Round trip.

TEST(MatrixFile, WrittenMatrixReadsBack) {
  std::mt19937_64 random(99u);
  const int rows = 16;
  const int cols = 5000;
  itpp::mat original(rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // 53 random bits scaled to the range from -1 to 1, then multiplied by a power of two from
      // 2^-12 to 2^11, so that both terms of the error bound matter.
      const double unit = double(random() >> 11) / 0x1p53 * 2 - 1;
      original(r, c) = std::ldexp(unit, static_cast<int>(random() % 24) - 12);
    }
  }
  // Set after the loop, which would overwrite them: a negative zero, a value that six decimals
  // turn into 0.000000, and one with seven digits before the point.
  original(0, 0) = -0.0;
  original(1, 1) = 4e-7;
  original(2, 2) = -1e6 - 0.5;

  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the six
  // X's.
  char name[] = "/tmp/matrix_file_test_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The descriptor is not used; mkstemp is here for a unique name and an existing file, which the
  // writer then opens by name.
  close(fd);
  const bool written = write_matrix(std::string(name), original).ok();
  std::FILE* stream = std::fopen(name, "r");
  // Removing the name after opening leaves the stream readable on POSIX systems, and doing it
  // before the assertions means no file stays behind if one fails.
  std::remove(name);
  ASSERT_TRUE(written);
  ASSERT_NE(stream, nullptr);
  const MatrixText got = read_matrix(stream);
  std::fclose(stream);

  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), rows);
  ASSERT_EQ(got.matrix.cols(), cols);
  // For -1000000.5 the bound is 5e-7 plus about 0.06, the rounding to a float; for values near
  // zero the first term decides, which lets 4e-7 come back as 0.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Six decimals, then the float nearest to them.
      const double bound = 5e-7 + std::fabs(original(r, c)) * 0x1p-24;
      ASSERT_NEAR(got.matrix(r, c), original(r, c), bound) << "at (" << r << ", " << c << ")";
    }
  }
}

}  // namespace

}  // namespace ica
