/*
 * Starts programs in child processes whose standard streams are files in a scratch directory, then
 * waits for them and reads those files back. As the streams are files and not pipes, a program
 * that prints a lot cannot block for want of a reader. start_program forks and execs;
 * finish_program must follow while the RunningProgram still owns its directory, since the files
 * are removed with it. The run functions chain the two. When the test is root, further helpers
 * check that user 65534 can be switched to and give files to that user.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ica {

namespace fs = std::filesystem;

namespace {

// Every program a test starts ends by this (SIGALRM, which an exec keeps pending), so that one
// that hangs fails its test rather than holding up the suite.
constexpr unsigned kProgramTimeLimitSeconds = 300;

constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

bool is_root() {
  return ::geteuid() == 0;
}

// In the child: gives up root for good; false when that is not possible.
bool drop_to_unprivileged_user() {
  // The order matters: setuid comes last because the process then no longer has the privilege to
  // change its groups.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedGroup) == 0 &&
         ::setuid(kUnprivilegedUser) == 0;
}

}  // namespace

RunningProgram start_program(const std::string& program, const fs::path& directory,
                             const std::string& answers, RunAs user,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, Inherit inherit) {
  RunningProgram running;
  running.io = std::make_unique<ScratchDirectory>();
  const fs::path& io = running.io->path;
  const fs::path input = io / "answers";
  const fs::path output = io / "console";
  const fs::path errors = io / "errors";
  write_file(input, answers);
  // A test that is not root is already held to the permission bits, so it runs the program as
  // itself.
  const bool drop = user == RunAs::unprivileged_user && is_root();
  std::string executable = program;
  if (drop) {
    // The build tree may lie where the unprivileged user cannot reach it.
    executable = (io / fs::path(program).filename()).string();
    fs::copy_file(program, executable);
    // mkdtemp makes the directory for its owner alone; others need to read and search it to run
    // the copy inside.
    fs::permissions(io, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }
  // These arrays borrow the characters of strings that live until the function returns, and execve
  // needs a null pointer at the end of each.
  std::vector<char*> argv = {executable.data()};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // A program reads the first of two entries of one name: those given replace the inherited.
  auto replaced = [&environment](const char* variable) {
    const char* const equals = std::strchr(variable, '=');
    // The length takes in the '=', so that only whole names match: "PATH=/bin" compares 5
    // characters, which fit "PATH=/x" but not "PATH2=/x".
    const std::size_t length = equals == nullptr ? std::strlen(variable) : equals - variable + 1;
    return std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
      return given.compare(0, length, variable, length) == 0;
    });
  };
  std::vector<char*> variables;
  if (inherit == Inherit::test_environment) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!replaced(*variable)) variables.push_back(*variable);
    }
  }
  for (const std::string& variable : environment) {
    variables.push_back(const_cast<char*>(variable.c_str()));
  }
  variables.push_back(nullptr);
  // The strings and arrays are complete before the fork, which leaves the child little more than
  // system calls to make before the exec.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Opened while still root: the unprivileged user could not create files in this directory, but
    // descriptors already open stay usable after the switch.
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    // Status 126 means the switch of user failed, 127 that a file, the directory or the exec did.
    // The switch comes before chdir, so access to the directory is checked for the user the
    // program runs as.
    if (drop && !drop_to_unprivileged_user()) ::_exit(126);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(kProgramTimeLimitSeconds);
    ::execve(executable.c_str(), argv.data(), variables.data());
    ::_exit(127);
  }
  running.pid = child;
  return running;
}

// Call it once for each started program, as waitpid reaps the child. The files are read only after
// the wait, when the program has written all it will.
ProgramRun finish_program(RunningProgram& running) {
  int status = 0;
  ::waitpid(running.pid, &status, 0);
  ProgramRun run;
  run.console = read_file(running.io->path / "console");
  run.errors = read_file(running.io->path / "errors");
  run.exit_status = exit_status_of(status);
  return run;
}

// An exit with 3 gives 3; a program ended by the time limit dies of SIGALRM, 14 on Linux, and
// gives 142.
int exit_status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

ProgramRun run_program(const std::string& program, const fs::path& directory,
                       const std::string& answers, RunAs user) {
  return run_program(program, directory, answers, {}, user);
}

ProgramRun run_program(const std::string& program, const fs::path& directory,
                       const std::string& answers, const std::vector<std::string>& arguments,
                       RunAs user) {
  RunningProgram running = start_program(program, directory, answers, user, arguments);
  return finish_program(running);
}

ProgramRun run_with_search_path(const std::string& program, const fs::path& directory,
                                const std::vector<std::string>& arguments,
                                const std::string& search_path) {
  // execve does not search PATH, so `program` has to be a path itself; `search_path` only matters
  // to what the program looks up.
  RunningProgram running = start_program(program, directory, "", RunAs::test_user, arguments,
                                         {"PATH=" + search_path}, Inherit::nothing);
  return finish_program(running);
}

std::string system_path() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/bin:/bin";
}

std::string unprivileged_user_unavailable() {
  if (!is_root()) return "";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  // The switch is tried in a throwaway child, because the test process could not become root again
  // after it.
  if (child == 0) ::_exit(drop_to_unprivileged_user() && ::geteuid() != 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "running as root and cannot switch to user 65534";
}

void hand_to_unprivileged_user(const fs::path& path) {
  if (!is_root()) return;
  // lchown changes a link itself and not its target; with symlink_status below, a link to a
  // directory is not entered either, so nothing outside the tree changes owner.
  if (::lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) {
    throw std::runtime_error("chown failed: " + path.string());
  }
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::directory_iterator(path)) hand_to_unprivileged_user(entry.path());
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

}  // namespace ica
