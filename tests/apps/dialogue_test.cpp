#include "dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ica {

namespace {

TEST(ReadAnswer, ReadsLikePercentD) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* left;  // what stays unread
  };
  const Case cases[] = {
      {"42\n", true, 42, "\n"},
      {"  \n\t-7 8", true, -7, " 8"},
      {"+3", true, 3, ""},
      {"12abc", true, 12, "abc"},
      {"2147483647", true, 2147483647, ""},
      {"-2147483648", true, -2147483647 - 1, ""},
      {"2147483648", false, 0, ""},
      {"-2147483649", false, 0, ""},
      {"99999999999999999999999", false, 0, ""},
      {"abc", false, 0, "abc"},
      {"", false, 0, ""},
      {"- 5", false, 0, " 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    int value = 0;
    EXPECT_EQ(read_answer(in, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
    std::string left;
    in.clear();
    std::getline(in, left, '\0');
    EXPECT_EQ(left, c.left);
  }
}

RunParameters walked;
int walks = 0;
void record_walk(const RunParameters& parameters, std::ostream& console) {
  walked = parameters;
  ++walks;
  console << "<walk>";
}

TEST(RunDialogue, FillsTheFieldsInQuestionOrderAndWaitsForTwoCharacters) {
  const std::vector<Question> questions = {{"a? ", &RunParameters::end_coord},
                                           {"b? ", &RunParameters::start_file_index}};
  std::istringstream in("5 -6 30\nXYZ");
  std::ostringstream out;
  walks = 0;
  EXPECT_EQ(run_dialogue(in, out, questions, record_walk), 0);
  ASSERT_EQ(walks, 1);
  EXPECT_EQ(walked.end_coord, 5);
  EXPECT_EQ(walked.start_file_index, -6);
  EXPECT_EQ(walked.nonlinearity, 30);
  const std::string text = out.str();
  EXPECT_NE(text.find("a? b? nonlinear_function_type \n"), std::string::npos);
  EXPECT_NE(text.find(" select : <walk>====="), std::string::npos);
  // The line end after the last answer and the operator's Enter.
  EXPECT_EQ(in.get(), 'Y');
}

TEST(RunDialogue, AcceptsEveryNonlinearityTheLibraryKnows) {
  for (int code : {10, 20, 30, 40}) {
    SCOPED_TRACE(code);
    std::istringstream in(std::to_string(code) + "\n");
    std::ostringstream out;
    walks = 0;
    EXPECT_EQ(run_dialogue(in, out, {}, record_walk), 0);
    EXPECT_EQ(walks, 1);
  }
}

}  // namespace

}  // namespace ica
