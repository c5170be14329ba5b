// The options of the two batch programs, checked.
#pragma once

#include <optional>
#include <ostream>

#include "command_line.h"
#include "memory_budget.h"

namespace ica {

struct BatchOptions {
  int jobs = 1;                            // worker threads; 1 is the plain sequential walk
  std::optional<MemorySize> memory_limit;  // what the parallel batch may hold; default when unset
};

// Without --jobs the job count is the number of CPUs the process may run on.
CommandLine<BatchOptions> parse_batch_command_line(int argc, const char* const* argv,
                                                   const ProgramText& program, std::ostream& out,
                                                   std::ostream& errors);

}  // namespace ica
