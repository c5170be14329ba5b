/*
 * Feeds typed replies from string streams to the dialogue's parsing functions and compares what
 * they return, print and leave unread. The checks go from a single integer, through a whole round
 * of questions, to the text form of a nonlinearity. What stays in the stream matters throughout,
 * because each reply is read from where the previous one stopped and the final wait for Enter uses
 * the same stream.
 */
#include "apps/dialogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ica {

namespace {

TEST(ReadAnswer, ReadsLikePercentD) {
  struct Case {
    const char* text;
    AnswerReading reading;
    int value;
    // For "- 5" this is " 5": the sign has been consumed by the time the space shows that no digit
    // follows, whereas "abc" stays whole.
    const char* left;  // what stays unread
  };
  const Case cases[] = {
      {"42\n", AnswerReading::ok, 42, "\n"},
      {"  \n\t-7 8", AnswerReading::ok, -7, " 8"},
      {"+3", AnswerReading::ok, 3, ""},
      {"12abc", AnswerReading::ok, 12, "abc"},
      {"2147483647", AnswerReading::ok, 2147483647, ""},
      {"-2147483648", AnswerReading::ok, -2147483647 - 1, ""},
      {"2147483648", AnswerReading::too_large, 0, ""},
      {"-2147483649", AnswerReading::too_large, 0, ""},
      {"99999999999999999999999", AnswerReading::too_large, 0, ""},
      {"abc", AnswerReading::not_a_number, 0, "abc"},
      {"", AnswerReading::end_of_input, 0, ""},
      {"  \n", AnswerReading::end_of_input, 0, ""},
      {"- 5", AnswerReading::not_a_number, 0, " 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    int value = 0;
    EXPECT_EQ(read_answer(in, value), c.reading);
    // On the other readings the value is not checked, so the zeros in those rows are only fillers.
    if (c.reading == AnswerReading::ok) {
      EXPECT_EQ(value, c.value);
    }
    std::string left;
    // Reading up to the end of the text, as with "+3", sets the stream's end flag, and getline
    // would then extract nothing. The '\0' delimiter lets it take line ends too, so a leftover
    // "\n" can be compared.
    in.clear();
    std::getline(in, left, '\0');
    EXPECT_EQ(left, c.left);
  }
}

// The member pointer decides where a reply is stored: in "5 -6 30", 5 goes to end_coord and -6 to
// start_file_index. The nonlinearity is not listed, as ask_questions puts that question itself
// after these.
const std::vector<Question> kTwoQuestions = {
    {"a? ", "question a", "a", "N", "", &RunParameters::end_coord},
    {"b? ", "question b", "b", "N", "", &RunParameters::start_file_index}};

TEST(AskQuestions, FillsTheFieldsInQuestionOrder) {
  std::istringstream in("5 -6 30\nXYZ");
  std::ostringstream out;
  const Answers answers = ask_questions(in, out, kTwoQuestions);
  EXPECT_EQ(answers.fault, "");
  EXPECT_EQ(answers.parameters.end_coord, 5);
  EXPECT_EQ(answers.parameters.start_file_index, -6);
  EXPECT_EQ(answers.parameters.nonlinearity, 30);
  EXPECT_EQ(out.str(),
            "a? b? nonlinear_function_type \n- FICA_NONLIN_POW3 : 10\n- FICA_NONLIN_TANH : 20\n"
            "- FICA_NONLIN_GAUSS : 30\n select : ");
  // The line end after the last answer and the operator's Enter are what the wait reads.
  wait_for_enter(in);
  // Of "\nXYZ", the wait takes the line end and the X, which stands in for the operator's key.
  EXPECT_EQ(in.get(), 'Y');
}

// A refused reply names its question, and end of input is told from text that is no number;
// the rest of the questions are still shown.
TEST(AskQuestions, ARefusedReplyNamesItsQuestion) {
  struct Case {
    const char* replies;
    const char* fault;
  };
  // The first fault is the one reported: with no replies at all, question a is named although the
  // later ones have no answer either. 25 reads well as a number and is refused only as a code.
  const Case cases[] = {
      {"5 x 20\n", "invalid answer to question b : not a number"},
      {"5\n", "invalid answer to question b : end of input"},
      {"", "invalid answer to question a : end of input"},
      {"5 6 ten\n", "invalid answer to select : not a number"},
      {"5 99999999999 20\n", "invalid answer to question b : does not fit a signed 32-bit integer"},
      {"5 6 25\n", "unknown nonlinearity function : 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies);
    std::istringstream in(c.replies);
    std::ostringstream out;
    EXPECT_EQ(ask_questions(in, out, kTwoQuestions).fault, c.fault);
    EXPECT_NE(out.str().find(" select : "), std::string::npos);
  }
}

// The match is on the exact text: "020" is refused though its value is 20, and so is "TANH", which
// differs from a known name only in case.
TEST(NonlinearityCode, TakesTheNamesAndTheCodesTheLibraryKnows) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"pow3", 10},       {"tanh", 20},         {"gauss", 30},        {"skew", 40},
      {"10", 10},         {"40", 40},           {"25", std::nullopt}, {"TANH", std::nullopt},
      {"", std::nullopt}, {"020", std::nullopt}};
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(nonlinearity_code(text), code);
  }
}

}  // namespace

}  // namespace ica
