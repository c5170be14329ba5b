// The command line both programs take; the dialogue asks everything else.
#pragma once

struct CommandLine {
  int jobs = 1;  // worker threads; 1 is the plain sequential walk
};

// Parses the arguments; the default job count is the number of CPUs the process may run on.
// Returns -1 when the program goes on, otherwise the exit status to end with after a message on
// standard error (2 for an unusable command line).
int parse_command_line(int argc, char** argv, const char* program_name, CommandLine& command_line);
