// Running the real programs in a directory with piped answers, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace ica {

struct ProgramRun {
  std::string console;  // standard output
  std::string errors;   // standard error
  int exit_status = -1;
};

// Who a program runs as. Root passes every permission check, so tests of read-only and
// unreadable files run the program as an unprivileged user: as root that is nobody (65534),
// otherwise the test's own user.
enum class RunAs { test_user, unprivileged_user };

// Runs `program` with `directory` as its working directory and `answers` as its whole input. Every
// program started here is ended after 300 seconds, as one that hangs would be.
ProgramRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::string& answers, RunAs user = RunAs::test_user);
// The same with `arguments` after the program name.
ProgramRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::string& answers, const std::vector<std::string>& arguments,
                       RunAs user = RunAs::test_user);

// Whether `text`, a program's output, holds `part` anywhere.
inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `arguments` followed by `more`.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more);

// Runs `program` with `arguments`, standard input empty, and only PATH=`search_path` in its
// environment, for the programs that look for gnuplot there.
ProgramRun run_with_search_path(const std::string& program, const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments,
                                const std::string& search_path);
// The test's own PATH, or the usual one when it has none.
std::string system_path();

// A program started in the background, for tests that act on it while it runs.
struct RunningProgram {
  pid_t pid = -1;
  std::unique_ptr<ScratchDirectory> io;  // its answers, console and errors
};
// What a started program's environment holds besides the entries given.
enum class Inherit { test_environment, nothing };
// `environment` holds "NAME=value" entries added to the test's own environment, in place of
// those of the same names, or the whole environment with Inherit::nothing.
RunningProgram start_program(const std::string& program, const std::filesystem::path& directory,
                             const std::string& answers, RunAs user = RunAs::test_user,
                             const std::vector<std::string>& arguments = {},
                             const std::vector<std::string>& environment = {},
                             Inherit inherit = Inherit::test_environment);
// Waits for the program to end and collects what it printed.
ProgramRun finish_program(RunningProgram& running);
// The exit status of a program that ended with `wait_status`; 128 + the signal that killed it.
int exit_status_of(int wait_status);

// Empty when programs can be run as an unprivileged user here, else why not.
std::string unprivileged_user_unavailable();

// Gives `path` and everything in it to the unprivileged user, so that the permission bits a test
// sets are the ones that count; nothing to do when the test is not root.
void hand_to_unprivileged_user(const std::filesystem::path& path);

}  // namespace ica
