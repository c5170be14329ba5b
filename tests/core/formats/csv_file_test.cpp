// The CSV reader and writer: both layouts, the header rule, RFC 4180 quoting, exact values, and
// the refusals with their line and field.
#include "formats/csv_file.h"
#include "files/text.h"
#include "support/mixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ica {

namespace {

// One accepted text and the matrix it must give. The loop below indexes row_major without a check,
// so the list has to hold rows * cols values.
struct ReadCase {
  const char* name;
  std::string text;
  CsvLayout layout;
  int rows;  // of the matrix: channels
  int cols;
  // Entry (r, col) of the matrix stands at r * cols + col: in a 2 by 3 case, entry (1, 0) is the
  // fourth value.
  std::vector<double> row_major;
};

// The matrix has a channel to a row whichever layout the text uses, so this one is transposed on
// reading: "1,2\n3,4\n5,6\n" gives the rows 1 3 5 and 2 4 6, where kRows gives 1 2, 3 4 and 5 6.
constexpr CsvLayout kColumns = CsvLayout::channels_in_columns;
constexpr CsvLayout kRows = CsvLayout::channels_in_rows;

TEST(ParseCsv, ReadsBothLayoutsWithAndWithoutHeader) {
  const std::vector<ReadCase> cases = {
      {"channels in columns", "1,2\n3,4\n5,6\n", kColumns, 2, 3, {1, 3, 5, 2, 4, 6}},
      {"channels in rows", "1,2\n3,4\n5,6\n", kRows, 3, 2, {1, 2, 3, 4, 5, 6}},
      {"header", "left,right\r\n1,2\r\n3,4\r\n", kColumns, 2, 2, {1, 3, 2, 4}},
      {"quoted header with a comma and a line end",
       "\"a, b\",\"c\nd\"\n1,2\n",
       kColumns,
       2,
       1,
       {1, 2}},
      {"header with an empty name (a pandas index column)",
       ",a,b\n0,1.5,2\n1,3,4\n",
       kColumns,
       3,
       2,
       {0, 1, 1.5, 3, 2, 4}},
      {"header in the rows layout", "t0,t1,t2\n1,2,3\n", kRows, 1, 3, {1, 2, 3}},
      {"one column", "x\n1\n2\n", kColumns, 1, 2, {1, 2}},
      {"byte-order mark, no final line end",
       "\xEF\xBB\xBF"
       "1,2\n3,4",
       kColumns,
       2,
       2,
       {1, 3, 2, 4}},
      {"lone CR line ends and trailing blank lines",
       "1,2\r3,4\r\n\n\r\n",
       kColumns,
       2,
       2,
       {1, 3, 2, 4}},
      {"quoted numbers and blanks around numbers",
       "\"1\", 2 \n\t3\t,\" 4\"\n",
       kColumns,
       2,
       2,
       {1, 3, 2, 4}},
      {"number forms at double precision",
       "0.1,-0,1e300,.5,-2.5E-3,5e-324\n",
       kRows,
       1,
       6,
       {0.1, -0.0, 1e300, 0.5, -2.5e-3, 0x1p-1074}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixText got = parse_csv(c.text, c.layout);
    // The three checks before the loop are ASSERTs, as a refused text or another shape would make
    // the indexing below run outside the matrix.
    ASSERT_EQ(got.fault, "");
    ASSERT_EQ(got.matrix.rows(), c.rows);
    ASSERT_EQ(got.matrix.cols(), c.cols);
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.cols; ++col) {
        // Bits are compared because == takes -0.0 and 0.0 as equal. The "number forms" case needs
        // the sign of -0 kept, and 5e-324 read as the smallest subnormal, 0x1p-1074, not rounded
        // to zero.
        EXPECT_EQ(bits_of(got.matrix(r, col)), bits_of(c.row_major[r * c.cols + col]))
            << "(" << r << ", " << col << ")";
      }
    }
  }
}

// A first row counts as a header when none of its fields is a number, and as data when all are; a
// mixture is refused, not guessed at. An empty field there is no number either, which is why
// "1,,3" is a mixture.
TEST(ParseCsv, RefusesNamingLineAndField) {
  struct Case {
    const char* name;
    std::string text;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"ragged: a longer row", "1,2\n3,4,5\n",
       "line 2, field 3: row has 3 fields where line 1 has 2 (ragged rows)"},
      {"ragged: a shorter row", "a,b,c\n1,2,3\n4,5\n",
       "line 3, field 3: row ends after 2 fields where line 1 has 3 (ragged rows)"},
      {"ragged: one field", "1,2\n3\n",
       "line 2, field 2: row ends after 1 field where line 1 has 2 (ragged rows)"},
      {"empty field", "1,2\n3,\n", "line 2, field 2: empty field"},
      {"blank field", "1,2\n3,\" \"\n", "line 2, field 2: empty field"},
      {"word among the numbers", "1,2\n3,4\n5,six\n", "line 3, field 2: 'six' is not a number"},
      {"nan is no number", "x,y\n1,nan\n", "line 2, field 2: 'nan' is not a number"},
      {"decimal comma in quotes", "1,2\n\"3,5\",4\n", "line 2, field 1: '3,5' is not a number"},
      {"long field shown cut", "1\n" + std::string(50, 'z') + "\n",
       "line 2, field 1: '" + std::string(40, 'z') + "...' is not a number"},
      {"out of range", "1,2\n3,-1e999\n", "line 2, field 2: '-1e999' is out of range"},
      {"partly numeric first row", "time,1\n0,2\n",
       "line 1: cannot tell whether the first row is a header: field 2 is a number, field 1 "
       "('time') is not"},
      {"partly numeric first row with an empty field", "1,,3\n4,5,6\n",
       "line 1: cannot tell whether the first row is a header: field 1 is a number, field 2 ('') "
       "is not"},
      {"two header rows", "a,b\nc,d\n1,2\n", "line 2, field 1: 'c' is not a number"},
      {"only a header", "a,b\r\n", "line 1: only a header row, no data"},
      {"empty file", "", "line 1: no data: the file is empty"},
      {"only line ends", "\n\r\n", "line 1: no data: the file is empty"},
      {"blank line first", "\n1,2\n", "line 1: empty line before the first row"},
      {"blank line among the rows", "1,2\n\n3,4\n", "line 2: empty line among the rows"},
      {"quoted field not closed", "1,2\n3,\"4\n5,6\n",
       "line 2, field 2: quoted field is not closed"},
      {"text after the closing quote", "1,\"2\"x\n",
       "line 1, field 2: text after the closing quote"},
      {"quote inside a field", "1,2\"\n", "line 1, field 2: quote inside an unquoted field"},
      {"line counted inside quotes", "\"a\nb\",c\n1,2\n3,x\n",
       "line 4, field 2: 'x' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixText got = parse_csv(c.text, kColumns);
    EXPECT_EQ(got.fault, c.fault);
    // A refusal leaves no part of a matrix, even when the rows before the fault were good.
    EXPECT_EQ(got.matrix.size(), 0);
  }
}

TEST(FormatCsv, WritesBothLayouts) {
  itpp::mat matrix(2, 3);
  const double values[] = {0.1, -0.0, 1e300, 2, 5e-324, -7.25};
  // Fills row by row: i = 4 goes to row 1, column 1, so channel 2 is 2, 5e-324, -7.25.
  for (int i = 0; i < 6; ++i) matrix(i / 3, i % 3) = values[i];
  // With channels in columns each line is one sample, below a header of generated names; the rows
  // layout gets no header. Lines end in CR LF, and numbers take their short form, 0.1 and not a
  // longer run of digits.
  EXPECT_EQ(format_csv(matrix, kColumns),
            "channel_1,channel_2\r\n0.1,2\r\n-0,5e-324\r\n1e+300,-7.25\r\n");
  EXPECT_EQ(format_csv(matrix, kRows), "0.1,-0,1e+300\r\n2,5e-324,-7.25\r\n");
}

// The seed is fixed, so each run tests the same values. With 3 by 40 a mistaken transposition
// changes the shape and fails before a value is compared.
TEST(FormatCsv, RoundTripIsExactInBothLayouts) {
  std::mt19937_64 random(11);
  itpp::mat matrix(3, 40);
  for (int i = 0; i < matrix.size(); ++i) matrix._data()[i] = random_finite_double(random);
  for (const CsvLayout layout : {kColumns, kRows}) {
    const MatrixText got = parse_csv(format_csv(matrix, layout), layout);
    ASSERT_EQ(got.fault, "");
    ASSERT_EQ(got.matrix.rows(), 3);
    ASSERT_EQ(got.matrix.cols(), 40);
    for (int i = 0; i < matrix.size(); ++i) {
      // The index runs over the raw storage of both matrices, which names the same entry in each
      // only because their shapes were asserted equal.
      ASSERT_EQ(bits_of(got.matrix._data()[i]), bits_of(matrix._data()[i])) << i;
    }
  }
}

// parse_csv refuses words among the data, so the table is taken apart by a small reader of its own
// here. The descriptions cover what needs quoting: a comma, quotes and a line end, besides blanks
// at the edges and an empty text.
TEST(FormatCsv, EventsReadBackAsTheyWereWritten) {
  const std::vector<RecordingEvent> events = {
      {-0.5, 0, "before"}, {0.1, 0.25, "Eyes closed"}, {1e-7, 0, " blank around "},
      {2, 0, "a, b"},      {3, 1, "said \"go\""},      {4, 0, "two\nlines"},
      {5, 0, ""},
  };
  const std::string text = format_events_csv(events);
  // rfind from position 0 can match only at the start, so this asks whether the text begins so.
  EXPECT_EQ(
      text.rfind("onset,duration,description\r\n-0.5,0,before\r\n0.1,0.25,Eyes closed\r\n", 0), 0u);
  // Read back as a table of text fields: each event's three fields as written.
  std::vector<std::string> lines;
  // A field collects until its separator, then joins the line in brackets: 3,1,"said ""go"""
  // becomes [3][1][said "go"]. Brackets make empty fields and edge blanks visible.
  std::string field, line;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      // A doubled quote stands for one and is tested before the closing quote, as its first half
      // would otherwise end the field. The second half is skipped.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',' || ch == '\r') {
      // The CR ends the last field and the LF after it ends the line, so this loop relies on CR
      // LF. A line end inside quotes never gets here and stays in its field.
      line += "[" + field + "]";
      field.clear();
    } else if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      field += ch;
    }
  }
  ASSERT_EQ(lines.size(), events.size() + 1);
  EXPECT_EQ(lines[0], "[onset][duration][description]");
  for (std::size_t e = 0; e < events.size(); ++e) {
    EXPECT_EQ(lines[e + 1], "[" + shortest_text(events[e].onset) + "][" +
                                shortest_text(events[e].duration) + "][" + events[e].description +
                                "]");
  }
}

}  // namespace

}  // namespace ica
