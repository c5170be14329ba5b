// Every program's manual page with the parts its option table makes made anew.
#pragma once

#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "command_line/manual_entries.h"

namespace ica {

// A program and the option table its --help and page come from.
struct ProgramOptions {
  std::string name;
  std::vector<OptionSpec> options;
};

// Every program, each with its page in the folder of pages, in the order make man goes by.
std::vector<ProgramOptions> program_options();

// The page `name`.1 of `folder` as the option table makes it, the grid program's from the index
// program's page; a fault when a page cannot be read or lacks the lines of a part.
ManualText made_page(const std::string& folder, const std::string& name);

}  // namespace ica
