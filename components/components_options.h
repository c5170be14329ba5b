// What ica_components' --help and manual page tell of it: its description and its option table.
#pragma once

#include <vector>

#include "command_line/command_line.h"

namespace ica {

extern const ProgramText kComponentsProgram;
extern const std::vector<OptionSpec> kComponentOptions;

}  // namespace ica
