// The entry every tool's main goes through: its command line, the directory -C names, its work,
// and standard output checked at the end.
#pragma once

#include <iostream>
#include <optional>

#include "command_line/command_line.h"
#include "command_line/standard_output.h"

namespace ica {

// Parses `argv` with `parse` (argc, argv -> CommandLine), ends when that says so, enters the
// directory -C gave, and returns what `work` (the CommandLine -> an exit status) returns, or a
// failure when standard output did not take everything written to it (StandardOutputWatch).
template <typename Parse, typename Work>
int run_program(const ProgramText& program, int argc, char** argv, const Parse& parse,
                const Work& work) {
  StandardOutputWatch standard_output;
  const auto run = [&] {
    const auto command_line = parse(argc, argv);
    if (command_line.exit_status) return *command_line.exit_status;
    if (const std::optional<int> refused =
            enter_directory(program, command_line.directory, std::cerr)) {
      return *refused;
    }
    return work(command_line);
  };
  return standard_output.checked(program.name, run());
}

}  // namespace ica
