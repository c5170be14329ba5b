// The options of the two batch programs, checked: the answers to their questions, the settings
// of the search, and how the batch runs.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/dialogue.h"
#include "batch/memory_budget.h"
#include "command_line/command_line.h"
#include "files/settings.h"

namespace ica {

struct BatchOptions {
  // Every answer, when the command line gives them all; then nothing is asked.
  std::optional<RunParameters> answers;
  int jobs = 1;                            // worker threads; 1 is the plain sequential walk
  std::optional<MemorySize> memory_limit;  // what the parallel batch may hold; default when unset
  // The settings of the table as the options give them; the approach may be the program's own.
  ChosenSettings settings;
  bool progress = false;
  bool resume = false;
};

// Parses the command line of a program that asks `questions` (the non-linearity last). Without
// --jobs the job count is the number of CPUs the process may run on (1 with a BLAS that takes one
// call at a time).
CommandLine<BatchOptions> parse_batch_command_line(int argc, const char* const* argv,
                                                   const ProgramText& program,
                                                   const std::vector<Question>& questions,
                                                   std::ostream& out, std::ostream& errors);

}  // namespace ica
