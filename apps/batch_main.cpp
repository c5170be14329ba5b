#include "batch_main.h"

#include <iostream>

#include "input_processing.h"
#include "memory_budget.h"
#include "process_setup.h"

namespace ica {

void walk_inputs(const InputSource& inputs, const RunParameters& parameters, int approach,
                 const BatchOptions& options, std::ostream& console) {
  if (options.jobs > 1) {
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.memory_budget = options.memory_limit.value_or(default_memory_budget());
    run_parallel_batch(inputs, parameters, approach, console, settings);
    return;
  }
  InputNames names;
  while (inputs(names)) process_input(names, parameters, approach, console);
}

int run_batch_program(int argc, char** argv, const BatchProgram& program) {
  const CommandLine<BatchOptions> command_line =
      parse_batch_command_line(argc, argv, program.text, std::cout, std::cerr);
  if (command_line.exit_status) return *command_line.exit_status;
  reuse_freed_matrix_memory();
  return run_dialogue(std::cin, std::cout, program.questions,
                      [&](const RunParameters& parameters, std::ostream& console) {
                        walk_inputs(program.inputs(parameters), parameters, program.approach,
                                    command_line.options, console);
                      });
}

}  // namespace ica
