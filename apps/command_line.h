// The command line both programs share: --jobs, --help, --version and the rejection of anything
// else. Without arguments nothing is printed and the dialogue runs as usual.
#pragma once

#include <ostream>
#include <string>

// What --help and --version tell about one program.
struct ProgramText {
  const char* name;
  const char* description;  // after the usage line: what the program does
  const char* dialogue;     // after the options: the questions, the files and an example
};

// Exit status of a command-line error, after 0 (a batch ran) and 1 (an unusable answer).
inline constexpr int kCommandLineErrorStatus = 2;

struct CommandLine {
  bool exit_now = false;  // --help, --version or an error was handled: end before the dialogue
  int exit_status = 0;
  int jobs = 1;  // worker threads; 1 is the plain sequential walk
};

// What --version prints: the program's name and version, the IT++ it was built against, the
// licence.
std::string version_text(const char* program_name);

// Parses `argv`; help and version text go to `out`, errors with a short usage to `errors`. Without
// --jobs the job count is the number of CPUs the process may run on.
CommandLine parse_command_line(int argc, const char* const* argv, const ProgramText& program,
                               std::ostream& out, std::ostream& errors);
