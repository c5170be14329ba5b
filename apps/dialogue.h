// The console dialogue both programs share: banners, questions, answer checks and closing wait.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ica {

// The operator's answers; the coordinate range is asked by the grid program only.
struct RunParameters {
  int start_file_index = 0;
  int end_file_index = 0;
  int start_coord = 0;
  int end_coord = 0;
  int min_component_count = 0;
  int max_component_count = 0;
  int nonlinearity = 0;
};

struct Question {
  const char* text;    // as asked: "min component count : "
  const char* name;    // as messages name it: "min component count"
  const char* option;  // the command-line option that answers it: "min-components"
  const char* value;   // the option's value in --help: "N"
  const char* help;    // what the answer is, in --help
  int RunParameters::*field;
  // The option's entry in the manual pages (mdoc); "{X_-1.txt}" names the input of index -1.
  const char* manual = nullptr;
};

// The question after the non-linearity menu, the last of both programs.
extern const Question kNonlinearityQuestion;

void print_opening_banner(std::ostream& out);
void print_closing_banner(std::ostream& out);

enum class AnswerReading { ok, not_a_number, too_large, end_of_input };

// Reads one answer as "%d" would: white space, an optional sign, decimal digits. With anything
// but ok, nothing past the offending character is consumed.
AnswerReading read_answer(std::istream& in, int& answer);

// The non-linearity a name or code stands for: pow3 10, tanh 20, gauss 30, skew 40.
std::optional<int> nonlinearity_code(std::string_view text);

// What the questions got: every answer, or why not, as the console tells it.
struct Answers {
  RunParameters parameters;
  std::string fault;
};

// Asks `questions` in order and then the non-linearity menu, on `out`, reading from `in`. After
// the first unusable reply the rest are still shown, as the operator expects, but not read.
Answers ask_questions(std::istream& in, std::ostream& out, const std::vector<Question>& questions);

// The closing wait: two characters, the first normally the line end of the last answer.
void wait_for_enter(std::istream& in);

}  // namespace ica
