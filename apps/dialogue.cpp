#include "dialogue.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include <itpp/signal/fastica.h>

#include "text.h"

namespace ica {

namespace {

const char* const kRule = "=====================================";

void print_banner(std::ostream& out, const char* title_line) {
  out << kRule << '\n' << std::flush;
  out << title_line << '\n' << std::flush;
  out << kRule << '\n' << std::flush;
}

bool is_known_nonlinearity(int code) {
  return code == FICA_NONLIN_POW3 || code == FICA_NONLIN_TANH || code == FICA_NONLIN_GAUSS ||
         code == FICA_NONLIN_SKEW;
}

}  // namespace

void print_opening_banner(std::ostream& out) {
  print_banner(out, "           FastICA / IT++            ");
}

void print_closing_banner(std::ostream& out) {
  print_banner(out, "                End                  ");
}

bool read_answer(std::istream& in, int& answer) {
  using Traits = std::istream::traits_type;
  while (Traits::not_eof(in.peek()) && std::isspace(in.peek())) in.get();
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (!Traits::not_eof(in.peek()) || !std::isdigit(in.peek())) return false;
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
  if (negative) value = -value;
  if (!fits || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
    return false;
  }
  answer = static_cast<int>(value);
  return true;
}

int run_dialogue(std::istream& in, std::ostream& out, const std::vector<Question>& questions,
                 const Walk& walk) {
  print_opening_banner(out);
  RunParameters parameters;
  // After the first unusable reply the rest of the questions are still shown, as the operator
  // expects, but nothing more is read: the reply would be misread as the next answer.
  bool answered = true;
  auto ask = [&](const char* text, int& field) {
    out << text;
    if (answered) answered = read_answer(in, field);
  };
  for (const Question& question : questions) ask(question.text, parameters.*question.field);
  out << "nonlinear_function_type \n";
  out << format_text("- FICA_NONLIN_POW3 : %d\n", FICA_NONLIN_POW3);
  out << format_text("- FICA_NONLIN_TANH : %d\n", FICA_NONLIN_TANH);
  out << format_text("- FICA_NONLIN_GAUSS : %d\n", FICA_NONLIN_GAUSS);
  ask(" select : ", parameters.nonlinearity);

  int status = 0;
  if (!answered) {
    out << "invalid answer : not a number\n";
    status = 1;
  } else if (!is_known_nonlinearity(parameters.nonlinearity)) {
    out << format_text("unknown nonlinearity function : %d\n", parameters.nonlinearity);
    status = 1;
  } else {
    walk(parameters, out);
  }
  print_closing_banner(out);
  in.get();
  in.get();
  return status;
}

}  // namespace ica
