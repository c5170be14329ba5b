/*
 * Checks the naming of input files in both directions: from an index to the names of its files,
 * and from a log name or a leftover of a replacement back to the index. An index has one number,
 * or two for a grid input, and the second is empty for a single input. The cases compare literal
 * text, so a change in the naming scheme shows up here as a failure. No test creates a file or
 * depends on another.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ica {

namespace {

TEST(InputNames, BothProgramsNamesAndTheirLogsReadBack) {
  struct Case {
    InputIndex where;
    const char* input;
    const char* log;
  };
  // The last case takes both ends of a 32-bit int. The lowest is written as a difference because
  // 2147483648 alone does not fit an int, and the minus sign applies only after the literal is
  // read.
  const Case cases[] = {
      {{7, std::nullopt}, "X_7.txt", "Log_7.txt"},
      {{-1, std::nullopt}, "X_-1.txt", "Log_-1.txt"},
      {{3, -2}, "X_3_-2.txt", "Log_3_-2.txt"},
      {{2147483647, -2147483647 - 1},
       "X_2147483647_-2147483648.txt",
       "Log_2147483647_-2147483648.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const InputNames names = input_names(c.where);
    EXPECT_EQ(names.input_matrix, c.input);
    EXPECT_EQ(names.run_log, c.log);
    // Dropping the leading X keeps the rest, so "X_3_-2.txt" must give "A_3_-2.txt".
    EXPECT_EQ(names.mixing_result, "A" + std::string(c.input).substr(1));
    EXPECT_EQ(names.component_result, "S" + std::string(c.input).substr(1));
    const std::optional<InputIndex> back = input_of_log_name(c.log);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->index, c.where.index);
    EXPECT_EQ(back->coord, c.where.coord);
  }
  // Only the names the programs write: numbers as "%d" prints them, nothing around them.
  for (const char* other :
       {"Log_01.txt", "Log_-0.txt", "Log_.txt", "Log_x.txt", "Log_1_2_3.txt", "Log_2147483648.txt",
        "Log_1.txt.partial", "X_1.txt", "Log_+1.txt", "Log_1_.txt", "log_1.txt", "Log_1.TXT"}) {
    // 2147483648 is one past the largest int, so a number that overflows must give no index, not
    // wrap round to another input's.
    EXPECT_FALSE(input_of_log_name(other).has_value()) << other;
  }
}

TEST(InputNames, EveryFileAnInputMayTouchIsNamed) {
  const std::vector<std::string> files = every_file_of(input_names({4, 1}));
  for (const char* name : {"X_4_1.txt", "Log_4_1.txt", "A_4_1.txt", "S_4_1.txt",
                           "A_4_1.txt.partial", "S_4_1.txt.partial", "A_4_1.txt.replaced"}) {
    // Only membership is checked: further names or another order in the list do not fail the test.
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
  }
}

TEST(InputNames, ALeftoverOfAStoppedReplacementNamesItsInput) {
  struct Case {
    const char* name;
    InputIndex where;
  };
  const Case cases[] = {
      {"A_7.txt.partial", {7, std::nullopt}},
      {"S_7.txt.replaced", {7, std::nullopt}},
      {"W_-2.txt.partial", {-2, std::nullopt}},
      {"A_3_-1.txt.replaced", {3, -1}},
      {"S_3_0.txt.partial", {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<InputIndex> where = input_of_unfinished_result(c.name);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->index, c.where.index);
    EXPECT_EQ(where->coord, c.where.coord);
  }
  // Neither the results themselves, nor the checkpoint's or the log's, nor names not ours.
  for (const char* other :
       {"A_7.txt", "A_7.txt.partial.partial", "Checkpoint_1_8.txt.partial", "Log_7.txt.partial",
        "X_7.txt.partial", "A_07.txt.partial", "A_7.txt.old", "A_7.txt.replaced~", ".partial",
        "A_.txt.partial", "B_7.txt.partial"}) {
    EXPECT_FALSE(input_of_unfinished_result(other).has_value()) << other;
  }
}

TEST(DirectoryPrefix, NamesAFileBesideAnother) {
  const struct {
    const char* name;
    const char* prefix;
  } cases[] = {{"rec.set", ""},
               {"data/rec.set", "data/"},
               {"/rec.set", "/"},
               {"a/b/rec.vhdr", "a/b/"},
               {"./rec", "./"}};
  // The prefix keeps its final slash, so a bare file name can be appended directly; with no
  // directory it is empty.
  for (const auto& c : cases) EXPECT_EQ(directory_prefix(c.name), c.prefix) << c.name;
}

TEST(ComesBefore, SingleIndicesFirstThenTheGridByIndexAndCoordinate) {
  std::vector<InputIndex> order = {{2, 1},  {10, std::nullopt}, {1, 10}, {-3, std::nullopt},
                                   {1, -1}, {2, std::nullopt},  {1, 2}};
  // Numbers compare by value, not as text, which would put Log_10 before Log_2.
  std::sort(order.begin(), order.end(), comes_before);
  std::vector<std::string> logs;
  for (const InputIndex& where : order) logs.push_back(input_names(where).run_log);
  EXPECT_EQ(logs, (std::vector<std::string>{"Log_-3.txt", "Log_2.txt", "Log_10.txt", "Log_1_-1.txt",
                                            "Log_1_2.txt", "Log_1_10.txt", "Log_2_1.txt"}));
}

}  // namespace

}  // namespace ica
