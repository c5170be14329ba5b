// What ica_summary's --help and manual page tell of it: its description and its option table.
#pragma once

#include <vector>

#include "command_line/command_line.h"

namespace ica {

const ProgramText& summary_program();
extern const std::vector<OptionSpec> kSummaryOptions;

}  // namespace ica
