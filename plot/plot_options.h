// What ica_plot's --help and manual page tell of it: its description and its option table.
#pragma once

#include <vector>

#include "command_line/command_line.h"

namespace ica {

extern const ProgramText kPlotProgram;
extern const std::vector<OptionSpec> kPlotOptions;

}  // namespace ica
