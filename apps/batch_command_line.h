// The options of the two batch programs, checked: the answers to their questions, the settings
// of the search, and how the batch runs.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "dialogue.h"
#include "memory_budget.h"

namespace ica {

struct BatchOptions {
  // Every answer, when the command line gives them all; then nothing is asked.
  std::optional<RunParameters> answers;
  std::optional<std::string> directory;    // -C: the batch runs there
  int jobs = 1;                            // worker threads; 1 is the plain sequential walk
  std::optional<MemorySize> memory_limit;  // what the parallel batch may hold; default when unset
  std::optional<double> threshold;
  std::optional<int> approach;  // FICA_APPROACH_SYMM or FICA_APPROACH_DEFL
  std::optional<std::uint64_t> seed;
  std::optional<int> max_iterations;
  std::optional<double> tolerance;
  bool quiet = false;
  bool progress = false;
  bool resume = false;
  bool unmixing = false;
  std::optional<int> decimals;
};

// Parses the command line of a program that asks `questions` (the non-linearity last). Without
// --jobs the job count is the number of CPUs the process may run on.
CommandLine<BatchOptions> parse_batch_command_line(int argc, const char* const* argv,
                                                   const ProgramText& program,
                                                   const std::vector<Question>& questions,
                                                   std::ostream& out, std::ostream& errors);

// The options of a program that asks `questions`, for its help.
std::vector<OptionSpec> batch_options(const std::vector<Question>& questions);

}  // namespace ica
