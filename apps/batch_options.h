// The options of the two batch programs, the one table their parsing, their --help and their
// manual pages come from: the answers to the questions, the settings of the table of settings,
// and how the batch runs.
#pragma once

#include <vector>

#include "apps/dialogue.h"
#include "command_line/command_line.h"

namespace ica {

// The groups the manual pages list the options in, in the pages' order; --help and --version
// come last, in kInformationGroup.
inline constexpr const char* kAnswerGroup = "the answers";
inline constexpr const char* kSearchGroup = "the search";
inline constexpr const char* kFilesWrittenGroup = "the files written";
inline constexpr const char* kConsoleGroup = "the console";
inline constexpr const char* kThreadsGroup = "threads and memory";
inline constexpr const char* kInformationGroup = "information";

// The options of a program that asks `questions` (the non-linearity is added last), in the order
// of --help. Their manual entries name what differs between the programs by "{approach}" (its
// own), "{place}" (what numbers an input), "{W}" (its W file) and "{X_1.txt}" (its input of index
// 1, "{X_-1.txt}" of index -1), which the program's page fills in.
std::vector<OptionSpec> batch_options(const std::vector<Question>& questions);

}  // namespace ica
