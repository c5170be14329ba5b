// The command line of every program of the project, after GNU's conventions: long options and
// their unambiguous abbreviations, "--name=value" or "--name value", short options alone or
// bundled ("-hj4"), "--" before operands that begin with a dash; one layout for --help and
// --version, and one set of exit statuses.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ica {

inline constexpr int kExitSuccess = 0;
// The work could not be done: an unusable answer, a refused file, a picture not drawn.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // the command line is wrong

// One row of a program's option table, from which its parsing, its --help and the entries of
// its manual page all come.
struct OptionSpec {
  const char* name;   // the long name, without "--"
  char short_name;    // 0 when it has none
  const char* value;  // its value in --help ("N", "FILE"); nullptr for a flag
  const char* help;   // one or more lines, "\n" between them
  // The manual page's entry after its ".It" line (mdoc); empty for an option described in the
  // entry of the option before it.
  std::string manual = {};
  // The value as the page spells it ("Ar w_file"); unset, the value of --help in lower case
  // ("N" stays), a choice "on|off" as "Cm on | off".
  const char* manual_value = nullptr;
  // The group of the page's options the entry is listed in, for a page that has several.
  const char* manual_group = nullptr;
};

// What --help and --version tell about a program.
struct ProgramText {
  const char* name;
  const char* operands;       // after "[OPTION]..." in the usage line; "" for none
  const char* description;    // what the program does, after the usage line
  const char* details;        // after the options: questions, files, examples
  const char* exit_statuses;  // the lines of the exit status section
  std::string libraries;      // after the IT++ version in --version, as ", libsndfile 1.2.0"
};

// The options and operands as given, before the program checks their values.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;  // long name and value, in order
  std::vector<std::string> operands;
  // Set when the program is to end now with it: --help or --version was shown, or a wrong
  // command line told on standard error.
  std::optional<int> exit_status;

  bool has(const std::string& name) const;
  // The value given last for `name`; nullopt when it was not given.
  std::optional<std::string> value(const std::string& name) const;
};

// What a program's command line asked for, checked: its options, unless the program is to end
// now with `exit_status`.
template <typename Options>
struct CommandLine {
  Options options;
  std::optional<int> exit_status;
  std::optional<std::string> directory;  // -C: the program works there
  bool quiet = false;                    // -q, where the program takes it
};

// The options every program that they apply to takes with the same name, letter and meaning;
// `help` says what they mean for the program. -C DIR, as make and tar take it: the program
// works in DIR, as if started there.
// `manual` is its page's entry, to which the sentence on a directory that cannot be entered is
// added.
OptionSpec directory_option(const char* help, const std::string& manual);
// -q: the program leaves out what it prints beside its results.
OptionSpec quiet_option(const char* help, const std::string& manual);

// --help and --version, which every program takes and its page lists last.
const std::vector<OptionSpec>& standard_options();

// Enters the directory -C gave, if any. One that cannot be entered is a wrong command line:
// told on `errors`, and kExitUsage returned.
std::optional<int> enter_directory(const ProgramText& program,
                                   const std::optional<std::string>& directory,
                                   std::ostream& errors);

// A command line that ends the program now with `status`.
template <typename Options>
CommandLine<Options> ended(int status) {
  CommandLine<Options> command_line;
  command_line.exit_status = status;
  return command_line;
}

// Parses `argv` against `options`, to which --help and --version are added: help and version go
// to `out`, a wrong command line with the usage line to `errors`.
Arguments parse_arguments(int argc, const char* const* argv, const ProgramText& program,
                          const std::vector<OptionSpec>& options, std::ostream& out,
                          std::ostream& errors);

// Tells a wrong command line on `errors` as GNU programs do; returns kExitUsage.
int refuse_command_line(const ProgramText& program, const std::string& message,
                        std::ostream& errors);

template <typename Options>
CommandLine<Options> refused(const ProgramText& program, const std::string& message,
                             std::ostream& errors) {
  return ended<Options>(refuse_command_line(program, message, errors));
}

std::string help_text(const ProgramText& program, const std::vector<OptionSpec>& options);
// The lines of --help under "Options:": those of `options`, then of --help and --version.
std::string help_option_lines(const std::vector<OptionSpec>& options);
std::string version_text(const ProgramText& program);

}  // namespace ica
