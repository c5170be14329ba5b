/*
 * Parses the arguments with CLI11 but writes the help, the version and the error messages itself
 * in the GNU style. The parser collects what it does not know instead of refusing it, and
 * leftover_message then words the first such argument as getopt would. Nothing here ends the
 * process: each outcome is returned as a CommandLine, whose exit_now the caller has to look at
 * before it uses the job count.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "parallel_batch.h"

namespace {

const char* const kExitStatuses =
    "Exit status:\n"
    "  0  the batch ran; faults of single inputs are reported and skipped\n"
    "  1  an answer is not a number, does not fit a signed 32-bit integer, or names\n"
    "     an unknown non-linearity; nothing was processed\n"
    "  2  command-line error\n";

// "  -h, --help", "      --version" or "  -j, --jobs=N", as GNU programs list their options.
std::string option_names(const CLI::Option& option) {
  // Short names come first, then long ones, joined by commas. Flags expect no value, so a minimum
  // above 0 picks out the options that take one, and their type name is shown after "=". An option
  // without a short name is indented by six blanks, the two of the others plus the width of "-j,
  // ", so that the long names line up.
  std::string names;
  for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
  for (const std::string& name : option.get_lnames()) {
    names += (names.empty() ? "--" : ", --") + name;
  }
  if (option.get_expected_min() > 0) names += "=" + option.get_type_name();
  return (option.get_snames().empty() ? "      " : "  ") + names;
}

std::string option_list(const CLI::App& parser) {
  std::string text = "Options:\n";
  for (const CLI::Option* option : parser.get_options()) {
    std::string line = option_names(*option);
    // Descriptions start at column 20, or two blanks after names too long for that. "  -j,
    // --jobs=N" has 14 characters and gets six blanks; a line of 25 would grow to 27 and push its
    // description to the right.
    line.resize(std::max<size_t>(line.size() + 2, 20), ' ');
    text += line + option->get_description() + "\n";
  }
  return text;
}

std::string usage_line(const ProgramText& program) {
  return std::string("Usage: ") + program.name + " [OPTION]...\n";
}

std::string help_text(const ProgramText& program, const CLI::App& parser) {
  return usage_line(program) + program.description + "\n" + option_list(parser) + "\n" +
         program.dialogue + "\n" + kExitStatuses + "\nSee " + program.name +
         "(1) for the run log, the check and the faults.\n";
}

// What is wrong with the arguments the parser left over, named as getopt would name it; empty
// when only the "--" that ends the options is left.
std::string leftover_message(const std::vector<std::string>& leftover) {
  // Only the first "--" ends the options; after it everything is an operand, even "-x" or a second
  // "--". The test for two dashes must come before the one for a single dash, or "--foo" would be
  // reported as the short option '-foo'. A lone "-" is an operand, as the size test lets it
  // through to the last branch.
  bool options_ended = false;
  for (const std::string& argument : leftover) {
    if (argument == "--" && !options_ended) {
      options_ended = true;
    } else if (!options_ended && argument.rfind("--", 0) == 0) {
      return "unrecognized option '" + argument + "'";
    } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      return "invalid option -- '" + argument.substr(1) + "'";
    } else {
      return "extra operand '" + argument + "'";
    }
  }
  return "";
}

// std::from_chars takes exactly an optional minus and decimal digits, so "+3", " 3", "3x" and
// "0x3" are all refused.
bool parse_job_count(const std::string& text, int& jobs) {
  // Parsed into a local, so that the caller's count stays as it was on failure. The error code
  // catches empty text and numbers too large for an int, the end pointer catches trailing
  // characters, and the last test refuses 0 and negative counts.
  int value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || value < 1) return false;
  jobs = value;
  return true;
}

CommandLine command_line_error(const ProgramText& program, const std::string& message,
                               std::ostream& errors) {
  errors << program.name << ": " << message << "\n"
         << usage_line(program) << "Try '" << program.name << " --help' for more information.\n";
  // The job count keeps its default of 1, which has no meaning here because exit_now is set.
  return {true, kCommandLineErrorStatus};
}

}  // namespace

// Both macros must expand to string literals, since they are joined with the neighbouring text at
// compile time.
std::string version_text(const char* program_name) {
  return std::string(program_name) +
         " " ICA_VERSION
         "\n"
         "Built against IT++ " ICA_ITPP_VERSION
         ".\n"
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// The order of the checks decides what wins. A fault thrown by the parser comes first, then
// --help, then --version, and only then leftover arguments and the job count: "--help foo" and
// "--jobs=0 --help" both print the help and end with status 0.
CommandLine parse_command_line(int argc, const char* const* argv, const ProgramText& program,
                               std::ostream& out, std::ostream& errors) {
  // An empty argument vector has no program name for the parser to take; nothing was asked.
  if (argc < 1) return {};

  CLI::App parser(program.description, program.name);
  // The parser's own help flag and error texts do not follow the GNU conventions; both are
  // replaced by plain flags decided on below.
  parser.set_help_flag();
  // Unknown arguments end up in remaining() instead of raising the parser's own error, which gives
  // leftover_message its input.
  parser.allow_extras();
  bool help = false;
  bool version = false;
  // Without the override ban the parser would accept "--help=false" as a way to switch the flag
  // off; now it is a command-line error.
  parser.add_flag("-h,--help", help, "display this help and exit")->disable_flag_override();
  parser.add_flag("--version", version, "output version information and exit")
      ->disable_flag_override();
  // Kept as text so that parse_job_count decides what is valid and the message can quote the
  // argument as it was typed.
  std::string jobs;
  parser.add_option("-j,--jobs", jobs, "worker threads (default: every CPU available)")
      ->type_name("N");

  try {
    parser.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return command_line_error(program, error.what(), errors);
  }
  if (help) {
    out << help_text(program, parser) << std::flush;
    return {true, 0};
  }
  if (version) {
    out << version_text(program.name) << std::flush;
    return {true, 0};
  }
  const std::string leftover = leftover_message(parser.remaining());
  if (!leftover.empty()) return command_line_error(program, leftover, errors);
  CommandLine command_line;
  // The default is set first and replaced only when --jobs was given. The count is asked for, and
  // not whether the text is empty, so that an empty value is not mistaken for a missing option.
  command_line.jobs = available_cpu_count();
  if (parser.count("--jobs") != 0 && !parse_job_count(jobs, command_line.jobs)) {
    return command_line_error(
        program, "invalid job count '" + jobs + "': --jobs needs a whole number of at least 1",
        errors);
  }
  return command_line;
}
