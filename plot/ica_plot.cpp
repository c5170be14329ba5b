// ica_plot: the components of one input, and its mixtures when given, drawn strip by strip over
// the samples by gnuplot.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "component_plot.h"
#include "gnuplot.h"

namespace ica {

namespace {

const char* const kProgram = "ica_plot";
const char* const kUsage = "Usage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n";

const char* const kHelp =
    "Draw the independent components of one input, the rows of its S file, one\n"
    "strip per component over the samples; with its X file, draw its mixtures too,\n"
    "one strip per channel, above them on the same sample axis.\n"
    "\n"
    "Options:\n"
    "  -h, --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "      --plot=FILE     draw into FILE, an SVG or PNG picture by its ending\n"
    "      --samples=FROM:TO\n"
    "                      draw the samples FROM to TO, counted from 0, TO excluded;\n"
    "                      without FROM from 0, without TO to the end (default: all)\n"
    "\n"
    "The picture is 1000 pixels wide. A range of more samples than that is drawn as\n"
    "1000 columns, each the minimum and maximum of its run of samples, so that a\n"
    "spike of a single sample stays visible; a shorter range shows every sample.\n"
    "The files are matrix text files as ica_batch reads and writes them; X_FILE must\n"
    "have as many samples (columns) as S_FILE. gnuplot (Debian package gnuplot-nox)\n"
    "is run from PATH, and FILE is replaced only when the picture is complete.\n"
    "\n"
    "Example: the components of input 3 under its mixtures, the first 2000 samples:\n"
    "  ica_plot --plot=input3.svg --samples=0:2000 S_3.txt X_3.txt\n"
    "\n"
    "Exit status:\n"
    "  0  the picture was drawn\n"
    "  1  a file could not be read or does not fit, the range is not within the\n"
    "     samples, or gnuplot is missing or failed; FILE is left as it was\n"
    "  2  command-line error\n"
    "\n"
    "See ica_plot(1) for the picture's layout.\n";
static_assert(kPictureWidth == 1000, "the help names the picture's width");

// What the command line asks for.
struct PlotRequest {
  bool exit_now = false;  // --help, --version or an error was handled
  int exit_status = 0;
  std::string components_file;
  std::string mixtures_file;  // empty: components only
  std::string picture_file;
  PlotFormat format = PlotFormat::svg;
  SampleRangeText samples;
};

PlotRequest exit_with(int status) {
  PlotRequest request;
  request.exit_now = true;
  request.exit_status = status;
  return request;
}

PlotRequest command_line_error(const std::string& message, std::ostream& errors) {
  errors << kProgram << ": " << message << "\n"
         << kUsage << "Try '" << kProgram << " --help' for more information.\n";
  return exit_with(kCommandLineErrorStatus);
}

// The value of the long option `name` at `arguments[at]`, given as "--name=VALUE" or as the next
// argument; nullopt when `arguments[at]` is not that option. `at` moves past what was taken.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::size_t& at,
                                        const std::string& name, std::string& missing) {
  const std::string& argument = arguments[at];
  if (argument.compare(0, name.size() + 1, name + "=") == 0)
    return argument.substr(name.size() + 1);
  if (argument != name) return std::nullopt;
  if (at + 1 == arguments.size()) {
    missing = "option '" + name + "' requires an argument";
    return std::string();
  }
  return arguments[++at];
}

// Parses the arguments as GNU programs do: options and operands in any order, "--" ends the
// options, and --help or --version anywhere wins over every other argument.
PlotRequest parse_plot_command_line(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& errors) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool help = false;
  bool version = false;
  std::string fault;
  std::optional<std::string> picture;
  std::optional<std::string> samples;
  std::vector<std::string> operands;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    std::string missing;
    if (options_ended || argument == "-" || argument[0] != '-') {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (std::optional<std::string> value = option_value(arguments, at, "--plot", missing)) {
      picture = *value;
    } else if (std::optional<std::string> value =
                   option_value(arguments, at, "--samples", missing)) {
      samples = *value;
    } else if (argument.compare(0, 7, "--help=") == 0 ||
               argument.compare(0, 10, "--version=") == 0) {
      missing = "option '" + argument.substr(0, argument.find('=')) + "' doesn't allow an argument";
    } else if (argument[1] == '-') {
      missing = "unrecognized option '" + argument + "'";
    } else {
      missing = "invalid option -- '" + argument.substr(1, 1) + "'";
    }
    if (fault.empty()) fault = missing;
  }
  if (help) {
    out << kUsage << kHelp << std::flush;
    return exit_with(0);
  }
  if (version) {
    out << version_text(kProgram) << std::flush;
    return exit_with(0);
  }
  if (!fault.empty()) return command_line_error(fault, errors);
  if (operands.empty()) return command_line_error("missing S_FILE operand", errors);
  if (operands.size() > 2) return command_line_error("extra operand '" + operands[2] + "'", errors);
  if (!picture) return command_line_error("missing --plot=FILE", errors);
  PlotRequest request;
  const std::optional<PlotFormat> format = plot_format_of(*picture);
  if (!format) {
    return command_line_error("--plot: " + *picture + " does not end in .svg or .png", errors);
  }
  if (samples) {
    request.samples = parse_sample_range(*samples);
    if (!request.samples.fault.empty()) return command_line_error(request.samples.fault, errors);
  }
  request.components_file = operands[0];
  if (operands.size() == 2) request.mixtures_file = operands[1];
  request.picture_file = *picture;
  request.format = *format;
  return request;
}

// Reads the files, checks that they and the range fit, and draws; returns the exit status.
int draw_components(const PlotRequest& request, std::ostream& errors) {
  const auto refuse = [&errors](const std::string& fault) {
    errors << kProgram << ": " << fault << "\n";
    return 1;
  };
  const FoundGnuplot gnuplot = find_gnuplot(std::getenv("PATH"), request.picture_file);
  if (!gnuplot.fault.empty()) return refuse(gnuplot.fault);

  const LoadedMatrix components = load_matrix_file(request.components_file);
  if (!components.fault.empty()) return refuse(components.fault);
  const int sample_count = components.matrix.cols();
  if (components.matrix.rows() == 0 || sample_count == 0) {
    return refuse(request.components_file + " holds no values to draw");
  }
  LoadedMatrix mixtures;
  if (!request.mixtures_file.empty()) {
    mixtures = load_matrix_file(request.mixtures_file);
    if (!mixtures.fault.empty()) return refuse(mixtures.fault);
    if (mixtures.matrix.rows() == 0 || mixtures.matrix.cols() == 0) {
      return refuse(request.mixtures_file + " holds no values to draw");
    }
    if (mixtures.matrix.cols() != sample_count) {
      return refuse(request.mixtures_file + " has " + std::to_string(mixtures.matrix.cols()) +
                    " samples, " + request.components_file + " " + std::to_string(sample_count) +
                    ": they are not of one input");
    }
  }
  const ResolvedRange range = resolve_sample_range(request.samples, sample_count);
  if (!range.fault.empty()) return refuse(request.components_file + ": " + range.fault);

  const std::string script = component_plot_script(
      {request.components_file, &components.matrix},
      {request.mixtures_file, request.mixtures_file.empty() ? nullptr : &mixtures.matrix},
      range.range, request.format);
  const DrawnPlot drawn = draw_plot(gnuplot.program, script, request.picture_file);
  if (!drawn.fault.empty()) return refuse(drawn.fault);
  return 0;
}

}  // namespace

}  // namespace ica

int main(int argc, char** argv) {
  const ica::PlotRequest request = ica::parse_plot_command_line(argc, argv, std::cout, std::cerr);
  if (request.exit_now) return request.exit_status;
  return ica::draw_components(request, std::cerr);
}
