#include "batch_main.h"

#include <iostream>

#include "input_processing.h"

namespace ica {

void walk_inputs(const InputSource& inputs, const RunParameters& parameters, int approach, int jobs,
                 std::ostream& console) {
  if (jobs > 1) {
    run_parallel_batch(inputs, parameters, approach, console, jobs);
    return;
  }
  InputNames names;
  while (inputs(names)) process_input(names, parameters, approach, console);
}

int run_batch_program(int argc, char** argv, const BatchProgram& program) {
  const CommandLine command_line =
      parse_command_line(argc, argv, program.text, std::cout, std::cerr);
  if (command_line.exit_now) return command_line.exit_status;
  reuse_freed_matrix_memory();
  return run_dialogue(std::cin, std::cout, program.questions,
                      [&](const RunParameters& parameters, std::ostream& console) {
                        walk_inputs(program.inputs(parameters), parameters, program.approach,
                                    command_line.jobs, console);
                      });
}

}  // namespace ica
