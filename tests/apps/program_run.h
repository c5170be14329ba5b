// Running the real programs in a scratch directory with piped answers, for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
  std::string console;  // standard output
  std::string errors;   // standard error
  int exit_status = -1;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::filesystem::path path;
};

// Runs `program` with `directory` as its working directory and `answers` as its whole input.
ProgramRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::string& answers);
// The same with command-line arguments after the program name.
ProgramRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::string& answers, const std::vector<std::string>& arguments);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// The names of all entries of `directory`, sorted.
std::vector<std::string> directory_entries(const std::filesystem::path& directory);

// The text of a matrix, one row per line, as a test writes an input file.
std::string matrix_file_text(const std::vector<std::vector<double>>& rows);

// Dialogue texts that frame every run.
extern const char* const kOpeningBanner;
extern const char* const kClosingBanner;
extern const char* const kNonlinearityMenu;
