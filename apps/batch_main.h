// The entry both batch programs share: the command line, the answers from the options or the
// dialogue, and the walk over the inputs they select, sequential or parallel, resumable.
#pragma once

#include <vector>

#include "apps/batch_command_line.h"
#include "apps/dialogue.h"
#include "command_line/command_line.h"
#include "files/settings.h"

namespace ica {

// The questions both programs ask, around the grid program's coordinate range.
extern const Question kStartFileIndexQuestion;
extern const Question kEndFileIndexQuestion;
extern const Question kMinComponentCountQuestion;
extern const Question kMaxComponentCountQuestion;

// The exit statuses both programs tell in their help.
extern const char* const kBatchExitStatuses;

// What sets one batch program apart from the other.
struct BatchProgram {
  // Its details are its files and examples; the questions and what both programs say of the
  // answers come before them in --help.
  ProgramText text;
  std::vector<Question> questions;  // those before the non-linearity menu, in order
  bool grid;                        // its inputs are numbered by index and coordinate
  Approach approach;                // its own FastICA approach
};

// The whole program; returns its exit status.
int run_batch_program(int argc, char** argv, const BatchProgram& program);

}  // namespace ica
