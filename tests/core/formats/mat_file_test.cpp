// MATLAB files through libmatio: the default and the named variable, the numeric classes and
// file versions, a bit-exact round trip, and the refusals naming the variable.
#include "formats/mat_file.h"

#include <gtest/gtest.h>
#include <matio.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/format_fixtures.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

// {{1, 2, 3}, {4, 5, 6}} column by column.
const std::vector<double> kTwoByThree = {1, 4, 2, 5, 3, 6};

// The fixture numbers its values row by row from 1, so element (r, c) is r * 3 + c + 1; (1, 0)
// must be 4 and would be 2 if rows and columns were mixed up. A failed ASSERT leaves this helper
// only, not the calling test, and the size checks come first so that no element outside the matrix
// is read.
void expect_two_by_three(const MatrixRead& got) {
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), 2);
  ASSERT_EQ(got.matrix.cols(), 3);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got.matrix(r, c), r * 3 + c + 1) << r << ", " << c;
  }
}

// With an empty name the reader must choose by kind, skipping text, structure, complex and
// three-dimensional variables. Asking for "data" by name has to give the same matrix, so both ways
// are checked in each file version.
TEST(ReadMat, TakesTheOnlyMatrixAmongOtherVariables) {
  for (const int version : {MAT_FT_MAT5, MAT_FT_MAT73, MAT_FT_MAT4}) {
    SCOPED_TRACE(version);
    ScratchDirectory directory;
    const auto path = directory.path / "a.mat";
    std::vector<MatFixture> variables = {{"data", MatFixture::double_matrix, 2, 3, kTwoByThree}};
    if (version != MAT_FT_MAT4) {  // version 4 holds plain matrices only
      variables.push_back({"label", MatFixture::text});
      variables.push_back({"info", MatFixture::structure});
      variables.push_back({"z", MatFixture::complex_matrix, 2, 2, {1, 2, 3, 4}});
      variables.push_back({"volume", MatFixture::cube, 2, 2});
    }
    write_mat_fixture(path, variables, version);
    expect_two_by_three(read_mat(path, ""));
    expect_two_by_three(read_mat(path, "data"));
  }
}

TEST(ReadMat, ConvertsEveryNumericClass) {
  // The three matrices share their values and differ in stored class. Each has to be asked for by
  // name, because a file with more than one 2-D real numeric variable is refused when the name is
  // empty.
  ScratchDirectory directory;
  const auto path = directory.path / "a.mat";
  write_mat_fixture(path,
                    {{"s", MatFixture::single_matrix, 2, 3, kTwoByThree},
                     {"i", MatFixture::int16_matrix, 2, 3, kTwoByThree},
                     {"l", MatFixture::int64_matrix, 2, 3, kTwoByThree}},
                    MAT_FT_MAT5);
  for (const char* name : {"s", "i", "l"}) {
    SCOPED_TRACE(name);
    expect_two_by_three(read_mat(path, name));
  }
}

TEST(WriteMat, RoundTripIsBitExact) {
  itpp::mat matrix(3, 2);
  // Values that a detour through decimal text or float would spoil: a fraction without a finite
  // binary form, a negative zero, the largest double, the smallest subnormal, and a magnitude far
  // below the range of float.
  const double values[] = {0.1, -0.0, DBL_MAX, 0x1p-1074, -7, 1e-300};
  for (int i = 0; i < 6; ++i) matrix._data()[i] = values[i];
  ScratchDirectory directory;
  const auto path = (directory.path / "out.mat").string();
  ASSERT_EQ(write_mat(path, matrix, "mixture_1"), "");
  // The empty name works here because the file holds a single variable. The last check of the test
  // reads it again as mixture_1, which shows that the given name was stored.
  const MatrixRead got = read_mat(path, "");
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.matrix.rows(), 3);
  ASSERT_EQ(got.matrix.cols(), 2);
  // Bits are compared because -0.0 == 0.0 holds, so a lost sign would pass a comparison of values.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits_of(got.matrix._data()[i]), bits_of(values[i])) << i;
  EXPECT_EQ(read_mat(path, "mixture_1").fault, "");
}

// Each case pins the whole fault text, so a change of wording in the reader has to be repeated
// here. The lists in the faults follow the order in which the fixture writes its variables.
TEST(ReadMat, RefusesNamingTheVariable) {
  ScratchDirectory directory;
  const auto several = directory.path / "several.mat";
  // A and B both qualify as matrices, which makes the empty name ambiguous. The other four are
  // each refused for a reason of their own: text, complex values, a third dimension, a structure.
  write_mat_fixture(several,
                    {{"A", MatFixture::double_matrix, 2, 3, kTwoByThree},
                     {"B", MatFixture::int16_matrix, 1, 2, {1, 2}},
                     {"label", MatFixture::text},
                     {"z", MatFixture::complex_matrix, 1, 1, {1}},
                     {"volume", MatFixture::cube, 2, 2},
                     {"info", MatFixture::structure}},
                    MAT_FT_MAT5);
  const auto none = directory.path / "none.mat";
  write_mat_fixture(none,
                    {{"label", MatFixture::text}, {"z", MatFixture::complex_matrix, 1, 1, {1}}},
                    MAT_FT_MAT5);
  const auto empty = directory.path / "empty.mat";
  write_mat_fixture(empty, {}, MAT_FT_MAT5);
  const auto values = directory.path / "values.mat";
  // The int64 variable takes its values from the second list, since its point is lost in a double:
  // 2^53 + 1 is 9007199254740993, and above 2^53 neighbouring doubles lie 2 apart. It is the
  // second value of a 2x1 matrix, hence row 2, column 1 in the fault.
  write_mat_fixture(values,
                    {{"gap", MatFixture::double_matrix, 1, 3, {1, NAN, 3}},
                     {"big", MatFixture::int64_matrix, 2, 1, {}, {1, (std::int64_t{1} << 53) + 1}}},
                    MAT_FT_MAT5);
  const auto text = directory.path / "text.mat";
  write_file(text, "2 2\n1 2\n3 4\n");
  struct Case {
    std::filesystem::path file;
    const char* variable;
    std::string fault;
  };
  const Case cases[] = {
      {several, "",
       "several 2-D real numeric variables (A, B): name one with --variable; the file holds A "
       "(2x3 double), B (1x2 int16), label (1x4 char), z (1x1 complex double), volume (2x2x2 "
       "double), info (1x1 struct)"},
      {none, "", "no 2-D real numeric variable among label (1x4 char), z (1x1 complex double)"},
      {empty, "", "no 2-D real numeric variable: the file holds no variable"},
      {several, "C", "variable 'C': not in the file (it holds A, B, label, z, volume, info)"},
      {empty, "A", "variable 'A': not in the file, which holds no variable"},
      {several, "z", "variable 'z': is complex; a matrix is a 2-D real numeric variable"},
      {several, "volume",
       "variable 'volume': has 3 dimensions, not 2; a matrix is a 2-D real numeric variable"},
      {several, "label",
       "variable 'label': is char, not numeric; a matrix is a 2-D real numeric variable"},
      {several, "info",
       "variable 'info': is struct, not numeric; a matrix is a 2-D real numeric variable"},
      {values, "gap", "variable 'gap': value (row 1, column 2) is NaN"},
      {values, "big",
       "variable 'big': value (row 2, column 1) 9007199254740993 has no exact double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + c.variable);
    const MatrixRead got = read_mat(c.file, c.variable);
    EXPECT_EQ(got.fault, c.fault);
    // A refusal must not hand over part of a matrix, even where only one value is at fault, as
    // with the NaN in "gap".
    EXPECT_EQ(got.matrix.size(), 0);
  }
  const MatrixRead not_mat = read_mat(text, "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the fault is left open and is printed on failure.
  EXPECT_EQ(not_mat.fault.rfind("header: not a MATLAB .mat file libmatio can read", 0), 0u)
      << not_mat.fault;
}

// A file cut anywhere is refused, never read with the missing values made up; past the element's
// tag the fault names where the file ends and what the element states.
TEST(ReadMat, RefusesAFileCutShort) {
  ScratchDirectory directory;
  // 2000 doubles take 16000 bytes. Multiples of 0.25 are exact, and nearly all of them differ from
  // zero, so values filled in for missing ones would not look like the real ones.
  itpp::mat large(4, 500);
  for (int i = 0; i < large.size(); ++i) large._data()[i] = i * 0.25;
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t element;            // where the element that holds the matrix starts
    // For version 5 this is 136: the element starts at byte 128, after the file header, and its
    // tag takes 8 bytes. For version 4 it is 20, the length of the fixed header that opens the
    // matrix. Before that point the size is not yet fully known.
    std::uint64_t first_exact_cut;    // from which cut on the fault is the tag's
    std::vector<std::uint64_t> cuts;  // empty for every one
  };
  const auto path = [&](const char* name) { return (directory.path / name).string(); };
  ASSERT_EQ(write_mat(path("small.mat"), itpp::mat("1 2 3; 4 5 6"), "X"), "");
  ASSERT_EQ(write_mat(path("large.mat"), large, "X"), "");
  write_mat_fixture(path("version4.mat"), {{"data", MatFixture::double_matrix, 2, 3, kTwoByThree}},
                    MAT_FT_MAT4);
  std::vector<std::uint64_t> large_cuts;
  // The steps run from the end of the tag, 136, up to 15736. Since 520 is a multiple of 8, each
  // cut falls on an 8-byte boundary, where no half value gives the damage away.
  for (std::uint64_t cut = 136; cut < 16136; cut += 520) large_cuts.push_back(cut);
  const Case cases[] = {
      {"a small version 5 file", read_file(path("small.mat")), 128, 136, {}},
      {"a large version 5 file", read_file(path("large.mat")), 128, 136, large_cuts},
      {"a version 4 file", read_file(path("version4.mat")), 0, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint64_t> cuts = c.cuts;
    for (std::uint64_t cut = 1; cuts.empty() && cut < c.file.size(); ++cut) {
      cuts.push_back(cut);
    }
    for (const std::uint64_t cut : cuts) {
      SCOPED_TRACE(cut);
      // A cut at or past the end would leave the file whole, and the refusal expected below would
      // then be wrong.
      ASSERT_LT(cut, c.file.size());
      write_file(path("cut.mat"), c.file.substr(0, cut));
      const MatrixRead got = read_mat(path("cut.mat"), "");
      EXPECT_NE(got.fault, "");
      EXPECT_EQ(got.matrix.size(), 0);
      // Ahead of this point any fault will do; from here on the text must name the cut itself as
      // the end of the file. The stated size leaves out the element's own 8-byte tag, so it is the
      // file size less 128 and less 8 for an element at byte 128, while nothing is taken off for
      // one that starts at byte 0.
      if (cut >= c.first_exact_cut) {
        EXPECT_EQ(got.fault, "byte " + std::to_string(cut) +
                                 ": the file ends inside the element "
                                 "at byte " +
                                 std::to_string(c.element) + ", which states " +
                                 std::to_string(c.file.size() - c.element - (c.element ? 8 : 0)) +
                                 " bytes: it is cut short");
      }
    }
    // The uncut file must read without a fault, otherwise the refusals above could come from
    // something other than the cut.
    write_file(path("whole.mat"), c.file);
    EXPECT_EQ(read_mat(path("whole.mat"), "").fault, "");
  }
}

// A name starts with an ASCII letter, goes on with letters, digits or underscores, and has 1 to 63
// characters. The last two checks sit on both sides of that limit.
TEST(MatVariableName, FollowsMatlabRules) {
  for (const char* good : {"X", "x1", "mixture_1", "A_b_C"}) {
    EXPECT_TRUE(is_mat_variable_name(good)) << good;
  }
  for (const char* bad : {"", "1x", "_x", "a b", "a-b", "ä"}) {
    EXPECT_FALSE(is_mat_variable_name(bad)) << bad;
  }
  EXPECT_TRUE(is_mat_variable_name(std::string(63, 'a')));
  EXPECT_FALSE(is_mat_variable_name(std::string(64, 'a')));
}

}  // namespace

}  // namespace ica
