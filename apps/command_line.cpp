#include "command_line.h"

#include <charconv>
#include <iostream>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "parallel_batch.h"

namespace {

// std::from_chars accepts exactly an optional minus and decimal digits, so "+3", " 3", "3x" and
// "0x3" are all refused.
bool parse_job_count(const std::string& text, int& jobs) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || value < 1) return false;
  jobs = value;
  return true;
}

}  // namespace

int parse_command_line(int argc, char** argv, const char* program_name, CommandLine& command_line) {
  CLI::App app{"Blind source separation of a numbered batch of mixture matrices", program_name};
  std::string jobs_text;
  app.add_option("--jobs", jobs_text,
                 "worker threads (default: the CPUs this process may run on); any count gives "
                 "the same console text and files as 1");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << program_name << ": " << error.what() << '\n';
    return 2;
  }
  if (jobs_text.empty() && app.count("--jobs") == 0) {
    command_line.jobs = available_cpu_count();
  } else if (!parse_job_count(jobs_text, command_line.jobs)) {
    std::cerr << program_name << ": --jobs needs a whole number of at least 1, not '" << jobs_text
              << "'\n";
    return 2;
  }
  return -1;
}
