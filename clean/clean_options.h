// What ica_clean's --help and manual page tell of it: its description and its option table.
#pragma once

#include <vector>

#include "command_line/command_line.h"

namespace ica {

extern const ProgramText kCleanProgram;
extern const std::vector<OptionSpec> kCleanOptions;

}  // namespace ica
