// The console dialogue both programs share: banners, questions, answer checks and closing wait.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "input_processing.h"

namespace ica {

struct Question {
  const char* text;
  int RunParameters::*field;
};

using Walk = std::function<void(const RunParameters& parameters, std::ostream& console)>;

void print_opening_banner(std::ostream& out);
void print_closing_banner(std::ostream& out);

// Reads one answer as "%d" would: white space, an optional sign, decimal digits. False, with
// nothing past the offending character consumed, when the reply is not a number or does not fit
// a signed 32-bit integer.
bool read_answer(std::istream& in, int& answer);

// Asks `questions` in order and then the non-linearity menu, runs `walk` when every answer is
// usable, and ends with the closing banner and the wait for Enter. Returns the exit status:
// 0 after a walk, 1 when an answer was unusable and nothing was processed.
int run_dialogue(std::istream& in, std::ostream& out, const std::vector<Question>& questions,
                 const Walk& walk);

}  // namespace ica
