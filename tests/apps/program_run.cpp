/*
 * Runs a program as a child process with its standard streams on files, and reads back what it
 * wrote once it has ended. Because they are files and not pipes, the parent can wait first and
 * read afterwards without the child blocking on a full pipe. They lie in a scratch directory of
 * their own, so the program's working directory holds no trace of them. The other functions write
 * inputs and read results for the tests around such a run.
 */
#include "program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

const char* const kOpeningBanner =
    "=====================================\n"
    "           FastICA / IT++            \n"
    "=====================================\n";
const char* const kClosingBanner =
    "=====================================\n"
    "                End                  \n"
    "=====================================\n";
const char* const kNonlinearityMenu =
    "nonlinear_function_type \n"
    "- FICA_NONLIN_POW3 : 10\n"
    "- FICA_NONLIN_TANH : 20\n"
    "- FICA_NONLIN_GAUSS : 30\n"
    " select : ";

ScratchDirectory::ScratchDirectory() {
  // mkdtemp overwrites the six X in place, so it needs a writable string, which then holds the
  // name of the directory made.
  std::string pattern = (fs::temp_directory_path() / "ica-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // Errors go into a code nobody reads, because a destructor must not throw.
  std::error_code ignored;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Done before the iterator moves on, so that a directory closed to its owner can be entered at
    // the next step.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The iterator gives what lies below the directory, not the directory itself.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

ProgramRun run_program(const std::string& program, const fs::path& directory,
                       const std::string& answers) {
  return run_program(program, directory, answers, {});
}

ProgramRun run_program(const std::string& program, const fs::path& directory,
                       const std::string& answers, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // The pointers lead into the caller's strings, which outlive the call; execv takes them as
  // non-const.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ScratchDirectory io;
  const fs::path input = io.path / "answers";
  const fs::path output = io.path / "console";
  const fs::path errors = io.path / "errors";
  write_file(input, answers);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and buffered output copied from the parent. execv comes after
    // chdir, so a relative program path is looked up in the new directory. Failures before or in
    // execv show as status 127.
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ProgramRun run;
  run.console = read_file(output);
  run.errors = read_file(errors);
  // A program ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> directory_entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string matrix_file_text(const std::vector<std::vector<double>>& rows) {
  // The column count is that of the first row; no rows at all give "0 0".
  std::string text = std::to_string(rows.size()) + " " +
                     std::to_string(rows.empty() ? 0 : rows.front().size()) + "\n";
  char number[64];
  for (const auto& row : rows) {
    for (double value : row) {
      // Nine significant digits and a space after each number, the last of a row included: a third
      // is written as "0.333333333 ".
      std::snprintf(number, sizeof number, "%.9g ", value);
      text += number;
    }
    text += "\n";
  }
  return text;
}
