#include "summary_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "program_run.h"

namespace ica {

SummaryRun run_summary(const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, const std::string& search_path) {
  ScratchDirectory io;
  const std::filesystem::path output = io.path / "output";
  const std::filesystem::path errors = io.path / "errors";
  std::vector<char*> argv = {const_cast<char*>(ICA_SUMMARY_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string path_variable = "PATH=" + search_path;
  char* environment[] = {const_cast<char*>(path_variable.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), environment);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  SummaryRun run;
  run.output = read_file(output);
  run.errors = read_file(errors);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace ica
