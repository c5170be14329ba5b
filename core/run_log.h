// The run log: one text file per input recording its processing, reopened for every attempt.
#pragma once

#include <cstdio>
#include <string>

#include "reconstruction_check.h"

namespace ica {

// Creates or truncates the log and writes its opening words; nullptr when it cannot be created.
std::FILE* create_run_log(const std::string& name);

// Reopens the log for appending one attempt's block; nullptr when it cannot be opened.
std::FILE* reopen_run_log(const std::string& name);

void write_log_text(std::FILE* log, const std::string& text);

// Closes the log; false when a write to it or the close itself failed, as on a full disk.
bool close_run_log(std::FILE* log);

// The line that closes an attempt's block, followed by the block's empty line.
std::string log_totals_line(const ReconstructionError& error);

}  // namespace ica
