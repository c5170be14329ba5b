/*
 * Turns argv into a list of options and operands, and writes the help, version and error texts
 * that go with it. parse_arguments builds a Parser over the program's table plus the two standard
 * options; parse sends each argument to the long or short form, and both hand what they find to
 * take, which stores it under its full long name or ends the run. An exit status set in the result
 * tells the caller to stop, and parsing stops there too. Values are stored as text, unchecked.
 */
#include "command_line/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/blas_library.h"

namespace ica {

namespace {

const OptionSpec kHelpOption = {
    "help", 'h', nullptr, "display this help and exit",
    R"(Print the help in the layout of GNU programs: the usage line, what the program
does, the options, the notes and examples that follow them, the exit statuses
and a pointer to this page; then exit.
)"};
// What version_text prints.
const OptionSpec kVersionOption = {
    "version", 0, nullptr, "output version information and exit",
    R"(Print the program's name and version, the versions of IT++ and of any other
library it was built against, the BLAS it runs with (the file
.Pa libblas.so.3
resolves to, with the build description of OpenBLAS) and the licence and
warranty lines, in the layout of GNU programs; then exit.
)"};

// Where the help of an option starts, as GNU programs align it.
constexpr std::size_t kHelpColumn = 24;

// The operands are tested by their first character, so a program without any gives "" and not
// nullptr.
std::string usage_line(const ProgramText& program) {
  std::string line = std::string("Usage: ") + program.name + " [OPTION]...";
  if (*program.operands != '\0') line += std::string(" ") + program.operands;
  return line + "\n";
}

// "  -j, --jobs=N" or "      --version"
std::string option_names(const OptionSpec& option) {
  // Both beginnings are six characters wide, so the long names line up whether or not there is a
  // letter.
  std::string names = option.short_name != 0 ? std::string("  -") + option.short_name + ", "
                                             : std::string("      ");
  names += std::string("--") + option.name;
  if (option.value != nullptr) names += std::string("=") + option.value;
  return names;
}

std::string option_lines(const OptionSpec& option) {
  std::string text = option_names(option);
  // At least two spaces must separate the names from the help. "  -j, --jobs=N" has 14 characters
  // and is padded to 24; names of more than 22 put their help on the next line.
  if (text.size() + 2 > kHelpColumn) {
    text += "\n" + std::string(kHelpColumn, ' ');
  } else {
    text.resize(kHelpColumn, ' ');
  }
  for (const char* c = option.help; *c != '\0'; ++c) {
    text += *c;
    if (*c == '\n') text += std::string(kHelpColumn, ' ');
  }
  return text + "\n";
}

// Holds references to the caller's program text, table and streams, so it must not outlive the
// call that made it. own_options stays apart from options because help_option_lines adds --help
// and --version itself and would otherwise list them twice.
struct Parser {
  const ProgramText& program;
  const std::vector<OptionSpec>& own_options;  // the program's, for its help
  std::vector<OptionSpec> options;             // with --help and --version
  std::ostream& out;
  std::ostream& errors;
  Arguments arguments;

  // The constant false lets a caller tell the fault and stop the parse in one return statement.
  bool refuse(const std::string& message) {
    arguments.exit_status = refuse_command_line(program, message, errors);
    return false;
  }

  // Acts on one option found; false when the program ends here.
  bool take(const OptionSpec& option, const std::string& value) {
    // Help and version act as soon as they are met: "--help --bogus" shows the help and exits with
    // 0, while "--bogus --help" is refused with 2.
    if (std::string(option.name) == kHelpOption.name) {
      out << help_text(program, own_options) << std::flush;
      arguments.exit_status = kExitSuccess;
      return false;
    }
    if (std::string(option.name) == kVersionOption.name) {
      out << version_text(program) << std::flush;
      arguments.exit_status = kExitSuccess;
      return false;
    }
    arguments.options.emplace_back(option.name, value);
    return true;
  }

  // "--name", "--name=value" or "--name value"; `at` moves past a value taken from the next one.
  bool take_long(int argc, const char* const* argv, int& at) {
    const std::string argument = argv[at];
    const std::size_t equals = argument.find('=');
    // For "--jobs=4" the equals sign is at 6, so the name is the 4 characters from 2 on. Without
    // one, npos takes the rest of the argument.
    const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
    std::vector<const OptionSpec*> matches;
    for (const OptionSpec& option : options) {
      // An exact name wins over longer ones that begin with it; otherwise "--in" could never be
      // given beside "--input".
      if (option.name == name) {
        matches = {&option};
        break;
      }
      // A prefix of the name counts as an abbreviation. The empty name of "--=x" begins every
      // option, so it ends as ambiguous.
      if (std::string(option.name).rfind(name, 0) == 0) matches.push_back(&option);
    }
    if (matches.empty()) return refuse("unrecognized option '" + argument + "'");
    if (matches.size() > 1) {
      std::string possibilities;
      for (const OptionSpec* match : matches)
        possibilities += std::string(" '--") + match->name + "'";
      return refuse("option '" + argument.substr(0, equals) +
                    "' is ambiguous; possibilities:" + possibilities);
    }
    const OptionSpec& option = *matches.front();
    const std::string full = std::string("--") + option.name;
    if (option.value == nullptr) {
      if (equals != std::string::npos)
        return refuse("option '" + full + "' doesn't allow an argument");
      return take(option, "");
    }
    // "--name=" gives an empty value, which is not the same as a missing one.
    if (equals != std::string::npos) return take(option, argument.substr(equals + 1));
    if (at + 1 == argc) return refuse("option '" + full + "' requires an argument");
    // The next argument is taken even when it begins with a dash, so "--jobs --help" gives jobs
    // the value "--help". Moving `at` keeps parse from reading the value again as an operand.
    return take(option, argv[++at]);
  }

  // "-h", "-j4", "-j 4", "-hj4".
  bool take_short(int argc, const char* const* argv, int& at) {
    const std::string argument = argv[at];
    for (std::size_t letter = 1; letter < argument.size(); ++letter) {
      const auto found =
          std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) {
            return option.short_name != 0 && option.short_name == argument[letter];
          });
      if (found == options.end()) {
        return refuse("invalid option -- '" + argument.substr(letter, 1) + "'");
      }
      if (found->value == nullptr) {
        if (!take(*found, "")) return false;
        continue;
      }
      // An option with a value ends the bundle, as the rest of the argument is its value: "-qj4"
      // is q, then j with "4", but "-jq" is j with "q".
      if (letter + 1 < argument.size()) return take(*found, argument.substr(letter + 1));
      if (at + 1 == argc) {
        return refuse("option requires an argument -- '" + argument.substr(letter, 1) + "'");
      }
      return take(*found, argv[++at]);
    }
    return true;
  }

  void parse(int argc, const char* const* argv) {
    bool options_ended = false;
    for (int at = 1; at < argc; ++at) {
      const std::string argument = argv[at];
      // A lone "-" and an empty argument are operands. Operands may stand between options, and
      // after the first "--" everything is one, even a second "--".
      if (options_ended || argument.size() < 2 || argument[0] != '-') {
        arguments.operands.push_back(argument);
      } else if (argument == "--") {
        options_ended = true;
      } else if (!(argument[1] == '-' ? take_long(argc, argv, at) : take_short(argc, argv, at))) {
        return;
      }
    }
  }
};

}  // namespace

bool Arguments::has(const std::string& name) const {
  // A flag is stored with an empty value, so being given shows in the optional and not in the
  // text.
  return value(name).has_value();
}

std::optional<std::string> Arguments::value(const std::string& name) const {
  // Searching from the end makes the last one count: "-j2 -j4" gives "4".
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

Arguments parse_arguments(int argc, const char* const* argv, const ProgramText& program,
                          const std::vector<OptionSpec>& options, std::ostream& out,
                          std::ostream& errors) {
  Parser parser{program, options, options, out, errors, {}};
  // Added to the parser's own copy; the caller's table stays as it is. This must come before
  // parse, which looks options up there.
  parser.options.push_back(kHelpOption);
  parser.options.push_back(kVersionOption);
  parser.parse(argc, argv);
  return parser.arguments;
}

OptionSpec directory_option(const char* help, const std::string& manual) {
  // The added sentence ends its line, as manual_entries requires, and must start on a new one, so
  // `manual` has to end with a line end itself.
  return {"directory", 'C', "DIR", help,
          manual + "A directory that cannot be entered ends the program with exit status 2.\n"};
}

OptionSpec quiet_option(const char* help, const std::string& manual) {
  return {"quiet", 'q', nullptr, help, manual};
}

const std::vector<OptionSpec>& standard_options() {
  static const std::vector<OptionSpec> options = {kHelpOption, kVersionOption};
  return options;
}

std::optional<int> enter_directory(const ProgramText& program,
                                   const std::optional<std::string>& directory,
                                   std::ostream& errors) {
  // nullopt stands both for no directory given and for one entered. The change holds for the whole
  // process, so relative paths used later start from there.
  if (!directory || ::chdir(directory->c_str()) == 0) return std::nullopt;
  return refuse_command_line(
      program, "cannot change to " + *directory + ": " + std::strerror(errno), errors);
}

int refuse_command_line(const ProgramText& program, const std::string& message,
                        std::ostream& errors) {
  // `message` comes without the program's name and without a line end; both are added here.
  errors << program.name << ": " << message << "\n"
         << usage_line(program) << "Try '" << program.name << " --help' for more information.\n";
  return kExitUsage;
}

std::string help_text(const ProgramText& program, const std::vector<OptionSpec>& options) {
  // The line end before "Options:" makes a blank line only when the description ends its own last
  // line; the details and exit statuses are joined in the same way.
  std::string text = usage_line(program) + program.description + "\nOptions:\n";
  text += help_option_lines(options);
  if (*program.details != '\0') text += std::string("\n") + program.details;
  return text + "\nExit status:\n" + program.exit_statuses + "\nSee " + program.name +
         "(1) for more.\n";
}

std::string help_option_lines(const std::vector<OptionSpec>& options) {
  std::string text;
  for (const OptionSpec& option : options) text += option_lines(option);
  return text + option_lines(kHelpOption) + option_lines(kVersionOption);
}

std::string version_text(const ProgramText& program) {
  // Read now: the BLAS is chosen at run time, by Debian's alternatives or LD_LIBRARY_PATH.
  const std::string blas = blas_in_use();
  // The libraries text follows the IT++ version directly, so it brings its own ", ". Without a
  // BLAS the whole line is left out.
  return std::string(program.name) + " " ICA_VERSION "\nBuilt against IT++ " ICA_ITPP_VERSION +
         program.libraries + ".\n" + (blas.empty() ? "" : "BLAS in use: " + blas + "\n") +
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace ica
