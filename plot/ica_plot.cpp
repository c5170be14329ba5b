// ica_plot: the components of one input, and its mixtures when given, drawn strip by strip over
// the samples by gnuplot.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "command_line/program_entry.h"
#include "files/label_file.h"
#include "files/text.h"
#include "pictures/component_plot.h"
#include "pictures/gnuplot.h"

namespace ica {

namespace {

const std::vector<OptionSpec> kPlotOptions = {
    {"plot", 0, "FILE", "draw into FILE, an SVG or PNG picture by its ending"},
    {"samples", 0, "FROM:TO",
     "samples FROM to TO, counted from 0, TO excluded;\n"
     "without FROM from 0, without TO to the end (default:\n"
     "all)"},
    {"rate", 0, "HZ", "the sample rate: the time axis in seconds"},
    {"labels", 0, "FILE",
     "the labels of the channels of X_FILE, one a line, as\n"
     "ica_convert --labels writes them, beside their strips"},
    directory_option("take the files, FILE too, from DIR"),
};

const ProgramText kProgram = {
    "ica_plot",
    "--plot=FILE S_FILE [X_FILE]",
    "Draw the independent components of one input, the rows of its S file, one\n"
    "strip per component over the samples; with its X file, draw its mixtures too,\n"
    "one strip per channel, above them on the same sample axis.\n",
    "The picture is 1000 pixels wide. A range of more samples than that is drawn as\n"
    "1000 columns, each the minimum and maximum of its run of samples, so that a\n"
    "spike of a single sample stays visible; a shorter range shows every sample.\n"
    "The files are matrix text files as ica_batch reads and writes them; X_FILE must\n"
    "have as many samples (columns) as S_FILE. gnuplot (Debian package gnuplot-nox)\n"
    "is run from PATH, and FILE is replaced only when the picture is complete.\n"
    "\n"
    "Example: the components of input 3 under its mixtures, the first 2000 samples:\n"
    "  ica_plot --plot=input3.svg --samples=0:2000 S_3.txt X_3.txt\n"
    "and of a recording at 256 Hz, over seconds, its channels by name:\n"
    "  ica_plot --plot=rec1.svg --rate=256 --labels=labels.txt S_1.txt X_1.txt\n",
    "  0  the picture was drawn\n"
    "  1  a file could not be read or does not fit, the range is not within the\n"
    "     samples, or gnuplot is missing or failed; FILE is left as it was\n"
    "  2  command-line error\n",
    "",
};
static_assert(kPictureWidth == 1000, "the help names the picture's width");

// What the command line asks for.
struct PlotRequest {
  std::string components_file;
  std::string mixtures_file;  // empty: components only
  std::string picture_file;
  PlotFormat format = PlotFormat::svg;
  SampleRangeText samples;
  double sample_rate = 0;   // 0: the axis counts samples
  std::string labels_file;  // empty: channels by number
};

CommandLine<PlotRequest> parse_plot_command_line(int argc, const char* const* argv) {
  const Arguments arguments =
      parse_arguments(argc, argv, kProgram, kPlotOptions, std::cout, std::cerr);
  if (arguments.exit_status) return ended<PlotRequest>(*arguments.exit_status);
  auto refuse = [&](const std::string& message) {
    return refused<PlotRequest>(kProgram, message, std::cerr);
  };
  CommandLine<PlotRequest> command_line;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.empty()) return refuse("missing S_FILE operand");
  if (operands.size() > 2) return refuse("extra operand '" + operands[2] + "'");
  const std::optional<std::string> picture = arguments.value("plot");
  if (!picture) return refuse("missing --plot=FILE");
  PlotRequest& request = command_line.options;
  const std::optional<PlotFormat> format = plot_format_of(*picture);
  if (!format) return refuse(unknown_plot_format(*picture));
  if (const std::optional<std::string> samples = arguments.value("samples")) {
    request.samples = parse_sample_range(*samples);
    if (!request.samples.fault.empty()) return refuse(request.samples.fault);
  }
  request.components_file = operands[0];
  if (operands.size() == 2) request.mixtures_file = operands[1];
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    const std::optional<double> value = parse_number<double>(*rate);
    if (!value || !std::isfinite(*value) || !(*value > 0)) {
      return refuse("invalid sample rate '" + *rate + "': --rate needs a positive number of hertz");
    }
    request.sample_rate = *value;
  }
  if (const std::optional<std::string> labels = arguments.value("labels")) {
    if (request.mixtures_file.empty()) return refuse("--labels names the channels of X_FILE");
    request.labels_file = *labels;
  }
  request.picture_file = *picture;
  request.format = *format;
  command_line.directory = arguments.value("directory");
  return command_line;
}

// Reads the files, checks that they and the range fit, and draws; returns the exit status.
int draw_components(const PlotRequest& request, std::ostream& errors) {
  const auto refuse = [&errors](const std::string& fault) {
    errors << kProgram.name << ": " << fault << "\n";
    return kExitFailure;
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
  std::vector<std::string> labels;
  if (!request.labels_file.empty()) {
    LabelRead read =
        read_labels_of(request.labels_file, mixtures.matrix.rows(), request.mixtures_file);
    if (!read.fault.empty()) return refuse(read.fault);
    labels = std::move(read.labels);
  }
  const ResolvedRange range = resolve_sample_range(request.samples, sample_count);
  if (!range.fault.empty()) return refuse(request.components_file + ": " + range.fault);

  StripSource mixture_strips{request.mixtures_file,
                             request.mixtures_file.empty() ? nullptr : &mixtures.matrix};
  if (!labels.empty()) mixture_strips.row_labels = &labels;
  const std::string script =
      component_plot_script({request.components_file, &components.matrix}, mixture_strips,
                            range.range, request.format, request.sample_rate);
  const Status drawn = draw_plot(gnuplot.program, script, request.picture_file);
  if (!drawn.fault.empty()) return refuse(drawn.fault);
  return kExitSuccess;
}

}  // namespace

}  // namespace ica

namespace {

int draw(const ica::CommandLine<ica::PlotRequest>& command_line) {
  return ica::draw_components(command_line.options, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  return ica::run_program(ica::kProgram, argc, argv, ica::parse_plot_command_line, draw);
}
