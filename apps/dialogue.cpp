/*
 * Runs the console dialogue: it prints the prompts, reads whole numbers straight from the stream
 * and stores each through its question's member pointer. The first unusable answer is kept as a
 * fault text, and a non-empty fault stops all further reading while the prompts go on. Reading
 * stops right behind the digits, so the line end of the last answer is still in the stream when
 * wait_for_enter is called.
 */
#include "apps/dialogue.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include <itpp/signal/fastica.h>

#include "files/text.h"

namespace ica {

namespace {

const char* const kRule = "=====================================";

// Each line is flushed by itself, so that it shows at once even when the output is a pipe.
void print_banner(std::ostream& out, const char* title_line) {
  out << kRule << '\n' << std::flush;
  out << title_line << '\n' << std::flush;
  out << kRule << '\n' << std::flush;
}

bool is_known_nonlinearity(int code) {
  return code == FICA_NONLIN_POW3 || code == FICA_NONLIN_TANH || code == FICA_NONLIN_GAUSS ||
         code == FICA_NONLIN_SKEW;
}

const char* reason_of(AnswerReading reading) {
  // There is no default label, so a compiler can point out a new reading that has no text here.
  switch (reading) {
    case AnswerReading::not_a_number:
      return "not a number";
    case AnswerReading::too_large:
      return "does not fit a signed 32-bit integer";
    case AnswerReading::end_of_input:
      return "end of input";
    case AnswerReading::ok:
      break;
  }
  return "";
}

}  // namespace

const Question kNonlinearityQuestion = {" select : ",
                                        "select",
                                        "nonlinearity",
                                        "NAME",
                                        "pow3, tanh, gauss or skew (or 10, 20, 30, 40)",
                                        &RunParameters::nonlinearity,
                                        R"(The non-linearity of FastICA:
.Cm pow3
or 10,
.Cm tanh
or 20,
.Cm gauss
or 30, and
.Cm skew
or 40.
)"};

void print_opening_banner(std::ostream& out) {
  print_banner(out, "           FastICA / IT++            ");
}

void print_closing_banner(std::ostream& out) {
  print_banner(out, "                End                  ");
}

// Looks at each character with peek before taking it, so the one that ends the number stays for
// the next reader: "12x" gives 12, and the next question then meets the x and is not a number. The
// answer is written only on ok.
AnswerReading read_answer(std::istream& in, int& answer) {
  using Traits = std::istream::traits_type;
  while (Traits::not_eof(in.peek()) && std::isspace(in.peek())) in.get();
  if (!Traits::not_eof(in.peek())) return AnswerReading::end_of_input;
  bool negative = false;
  // A sign is consumed even when no digit follows, so "-" alone or "- 5" is not a number.
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (!Traits::not_eof(in.peek()) || !std::isdigit(in.peek())) return AnswerReading::not_a_number;
  std::int64_t value = 0;
  bool fits = true;
  while (Traits::not_eof(in.peek()) && std::isdigit(in.peek())) {
    value = value * 10 + (in.get() - '0');
    // Keep consuming the digits of an oversized reply, but stop growing before int64 overflows.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) {
      fits = false;
      value = 0;
    }
  }
  // The loop lets 2147483648 through, one more than the largest int, because the sign is applied
  // only here: with a minus it is the smallest int and fits, without one the next test refuses it
  // as too large.
  if (negative) value = -value;
  if (!fits || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
    return AnswerReading::too_large;
  }
  answer = static_cast<int>(value);
  return AnswerReading::ok;
}

// The text must match exactly: "tanh" and "20" give 20, while "Tanh" and "020" give nothing. The
// dialogue is wider here, as read_answer takes "020" for 20.
std::optional<int> nonlinearity_code(std::string_view text) {
  const std::pair<std::string_view, int> names[] = {{"pow3", FICA_NONLIN_POW3},
                                                    {"tanh", FICA_NONLIN_TANH},
                                                    {"gauss", FICA_NONLIN_GAUSS},
                                                    {"skew", FICA_NONLIN_SKEW}};
  for (const auto& [name, code] : names) {
    if (text == name || text == std::to_string(code)) return code;
  }
  return std::nullopt;
}

Answers ask_questions(std::istream& in, std::ostream& out, const std::vector<Question>& questions) {
  Answers answers;
  // The prompt is printed before the fault is tested, which is what keeps the remaining questions
  // on the screen once reading has stopped. The early return also keeps the first fault from being
  // overwritten.
  auto ask = [&](const Question& question) {
    out << question.text;
    if (!answers.fault.empty()) return;
    const AnswerReading reading = read_answer(in, answers.parameters.*question.field);
    if (reading != AnswerReading::ok) {
      answers.fault =
          std::string("invalid answer to ") + question.name + " : " + reason_of(reading);
    }
  };
  for (const Question& question : questions) ask(question);
  out << "nonlinear_function_type \n";
  out << format_text("- FICA_NONLIN_POW3 : %d\n", FICA_NONLIN_POW3);
  out << format_text("- FICA_NONLIN_TANH : %d\n", FICA_NONLIN_TANH);
  out << format_text("- FICA_NONLIN_GAUSS : %d\n", FICA_NONLIN_GAUSS);
  ask(kNonlinearityQuestion);
  // Checked only without a fault: after a failed read the code is still 0, and the message about
  // an unknown function would hide the real reason.
  if (answers.fault.empty() && !is_known_nonlinearity(answers.parameters.nonlinearity)) {
    answers.fault =
        format_text("unknown nonlinearity function : %d", answers.parameters.nonlinearity);
  }
  return answers;
}

// The first call takes the line end that read_answer left behind, the second one waits for the
// operator. At the end of the input both return at once.
void wait_for_enter(std::istream& in) {
  in.get();
  in.get();
}

}  // namespace ica
