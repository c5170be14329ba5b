// The entry both batch programs share: the command line, then the dialogue with the program's
// own questions, and a walk over the inputs its answers select.
#pragma once

#include <vector>

#include "batch_command_line.h"
#include "command_line.h"
#include "dialogue.h"
#include "parallel_batch.h"

namespace ica {

// The questions both programs ask, around the grid program's coordinate range.
inline const Question kStartFileIndexQuestion = {"start file index : ",
                                                 &RunParameters::start_file_index};
inline const Question kEndFileIndexQuestion = {"end file endex : ", &RunParameters::end_file_index};
inline const Question kMinComponentCountQuestion = {"min component count : ",
                                                    &RunParameters::min_component_count};
inline const Question kMaxComponentCountQuestion = {"max component count : ",
                                                    &RunParameters::max_component_count};

// The exit statuses both programs tell in their help.
inline constexpr const char* kBatchExitStatuses =
    "  0  the batch ran; faults of single inputs are reported and skipped\n"
    "  1  an answer is not a number, does not fit a signed 32-bit integer, or names\n"
    "     an unknown non-linearity; nothing was processed\n"
    "  2  command-line error\n";

// What sets one batch program apart from the other.
struct BatchProgram {
  const ProgramText& text;
  std::vector<Question> questions;  // those before the non-linearity menu, in order
  InputSource (*inputs)(const RunParameters& parameters);  // the inputs in walk order
  int approach;                                            // handed to every separation
};

// Processes every input of `inputs` in order: one after the other with one job, on the command
// line's worker threads within its memory budget otherwise, with the same console text and files.
void walk_inputs(const InputSource& inputs, const RunParameters& parameters, int approach,
                 const BatchOptions& options, std::ostream& console);

// The whole program; returns its exit status.
int run_batch_program(int argc, char** argv, const BatchProgram& program);

}  // namespace ica
