// The entry both batch programs share: the command line, then the dialogue with the program's
// own questions, and a walk over the inputs its answers select.
#pragma once

#include <vector>

#include "command_line.h"
#include "dialogue.h"
#include "parallel_batch.h"

// What sets one batch program apart from the other.
struct BatchProgram {
  const ProgramText& text;
  std::vector<Question> questions;  // those before the non-linearity menu, in order
  InputSource (*inputs)(const RunParameters& parameters);  // the inputs in walk order
  int approach;                                            // handed to every separation
};

// Processes every input of `inputs` in order: one after the other with one job, on `jobs` worker
// threads otherwise, with the same console text and files.
void walk_inputs(const InputSource& inputs, const RunParameters& parameters, int approach, int jobs,
                 std::ostream& console);

// The whole program; returns its exit status.
int run_batch_program(int argc, char** argv, const BatchProgram& program);
