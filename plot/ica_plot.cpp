// ica_plot: the components of one input, and its mixtures when given, drawn strip by strip over
// the samples by gnuplot; or the columns of its mixing matrix as scalp maps.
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
#include "formats/separation.h"
#include "formats/variance_share.h"
#include "pictures/component_plot.h"
#include "pictures/gnuplot.h"
#include "pictures/position_file.h"
#include "pictures/scalp_map.h"
#include "pictures/topography_plot.h"
#include "plot/plot_options.h"

namespace ica {

namespace {

// What the command line asks for.
struct PlotRequest {
  // With topography this is S_FILE, and it stays empty when A_FILE stands alone.
  std::string components_file;
  std::string mixtures_file;  // empty: components only
  std::string picture_file;
  // Follows from the name of the picture file through plot_format_of; a name it finds no format
  // for is refused during parsing.
  PlotFormat format = PlotFormat::svg;
  // Kept as parsed, because the range can be resolved only once the components are loaded and
  // their sample count is known.
  SampleRangeText samples;
  double sample_rate = 0;   // 0: the axis counts samples
  std::string labels_file;  // empty: channels by number
  // Scalp maps in place of the strips: the operands are then A_FILE [X_FILE S_FILE].
  bool topography = false;
  // Set only when topography is true; the strips never read it.
  std::string mixing_file;
  std::string positions_file;  // empty: the standard positions
};

// Turns the arguments into a PlotRequest in two separate branches. A --topography value takes the
// first branch, which returns on its own; without it the code below reads the operands as S_FILE
// [X_FILE] and requires --plot. Each refusal returns at once, so only the first fault found is
// reported, and no input file is opened here.
CommandLine<PlotRequest> parse_plot_command_line(int argc, const char* const* argv) {
  const Arguments arguments =
      parse_arguments(argc, argv, kPlotProgram, kPlotOptions, std::cout, std::cerr);
  // parse_arguments has already settled the outcome here, so its status is passed on and no
  // request is built.
  if (arguments.exit_status) return ended<PlotRequest>(*arguments.exit_status);
  auto refuse = [&](const std::string& message) {
    return refused<PlotRequest>(kPlotProgram, message, std::cerr);
  };
  CommandLine<PlotRequest> command_line;
  PlotRequest& request = command_line.options;
  const std::vector<std::string>& operands = arguments.operands;
  const std::optional<std::string> topography = arguments.value("topography");
  if (topography) {
    if (arguments.has("plot")) return refuse("--plot and --topography draw different files");
    for (const char* strip_option : {"samples", "rate"}) {
      if (arguments.has(strip_option)) {
        return refuse("--" + std::string(strip_option) + " applies to --plot, not --topography");
      }
    }
    if (operands.empty()) return refuse("missing A_FILE operand");
    // Shares need the mixtures and the components together, so two operands are refused. Past this
    // check and the next, the count is one or three.
    if (operands.size() == 2) {
      return refuse("--topography takes A_FILE alone or with both X_FILE and S_FILE");
    }
    if (operands.size() > 3) return refuse("extra operand '" + operands[3] + "'");
    const std::optional<PlotFormat> format = plot_format_of(*topography);
    if (!format) return refuse(unknown_plot_format(*topography, "--topography"));
    const std::optional<std::string> labels = arguments.value("labels");
    if (!labels) return refuse("--topography needs --labels=FILE, the names of the channels");
    request.topography = true;
    request.picture_file = *topography;
    request.format = *format;
    request.labels_file = *labels;
    // The order differs from that of the strips: operands A X S give mixing_file A, mixtures_file
    // X and components_file S, while for --plot the first operand is the components.
    request.mixing_file = operands[0];
    if (operands.size() == 3) {
      request.mixtures_file = operands[1];
      request.components_file = operands[2];
    }
    // An absent option becomes the empty string, which draw_topography takes as the standard
    // positions.
    request.positions_file = arguments.value("positions").value_or("");
    command_line.directory = arguments.value("directory");
    return command_line;
  }
  // From here on the request is for strips, so an option that only scalp maps use is refused
  // rather than silently ignored.
  if (arguments.has("positions")) return refuse("--positions applies to --topography only");
  if (operands.empty()) return refuse("missing S_FILE operand");
  if (operands.size() > 2) return refuse("extra operand '" + operands[2] + "'");
  const std::optional<std::string> picture = arguments.value("plot");
  if (!picture) return refuse("missing --plot=FILE");
  const std::optional<PlotFormat> format = plot_format_of(*picture);
  if (!format) return refuse(unknown_plot_format(*picture));
  // Only the wording of the range is checked here; whether it fits the recording is found out in
  // draw_components.
  if (const std::optional<std::string> samples = arguments.value("samples")) {
    request.samples = parse_sample_range(*samples);
    if (!request.samples.fault.empty()) return refuse(request.samples.fault);
  }
  request.components_file = operands[0];
  if (operands.size() == 2) request.mixtures_file = operands[1];
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    const std::optional<double> value = parse_number<double>(*rate);
    // Zero has to be refused because a sample_rate of 0 already means an axis in samples. The test
    // is written as not greater than zero, so 0 and -250 both fail it, while isfinite turns away
    // infinity and NaN.
    if (!value || !std::isfinite(*value) || !(*value > 0)) {
      return refuse("invalid sample rate '" + *rate + "': --rate needs a positive number of hertz");
    }
    request.sample_rate = *value;
  }
  if (const std::optional<std::string> labels = arguments.value("labels")) {
    // Labels belong to the rows of the mixtures, so without X_FILE there would be nothing to name.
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
  // Writes the fault under the program's name and yields the failure status, so that each check
  // below can report and leave in one return.
  const auto refuse = [&errors](const std::string& fault) {
    errors << kPlotProgram.name << ": " << fault << "\n";
    return kExitFailure;
  };
  // Looked for before any matrix is read, so a missing gnuplot is reported without first loading
  // large files.
  const FoundGnuplot gnuplot = find_gnuplot(std::getenv("PATH"), request.picture_file);
  if (!gnuplot.fault.empty()) return refuse(gnuplot.fault);

  const LoadedMatrix components = load_matrix_file(request.components_file);
  if (!components.fault.empty()) return refuse(components.fault);
  // Rows are components and columns are samples, in this matrix and in the mixtures.
  const int sample_count = components.matrix.cols();
  if (components.matrix.rows() == 0 || sample_count == 0) {
    return refuse(request.components_file + " holds no values to draw");
  }
  // Stays an empty matrix when no X_FILE was given; the strips then get a null pointer instead of
  // its address.
  LoadedMatrix mixtures;
  if (!request.mixtures_file.empty()) {
    mixtures = load_matrix_file(request.mixtures_file);
    if (!mixtures.fault.empty()) return refuse(mixtures.fault);
    if (mixtures.matrix.rows() == 0 || mixtures.matrix.cols() == 0) {
      return refuse(request.mixtures_file + " holds no values to draw");
    }
    // Both sets of strips share one range of samples, so the column counts must agree: 1000
    // samples of components against 999 of mixtures is refused.
    if (mixtures.matrix.cols() != sample_count) {
      return refuse(request.mixtures_file + " has " + std::to_string(mixtures.matrix.cols()) +
                    " samples, " + request.components_file + " " + std::to_string(sample_count) +
                    ": they are not of one input");
    }
  }
  std::vector<std::string> labels;
  if (!request.labels_file.empty()) {
    // The row count of the mixtures goes along because there is one label per channel; the
    // mixtures file is named for the fault text.
    LabelRead read =
        read_labels_of(request.labels_file, mixtures.matrix.rows(), request.mixtures_file);
    if (!read.fault.empty()) return refuse(read.fault);
    labels = std::move(read.labels);
  }
  // Resolved against the real sample count, which the parser could not know.
  const ResolvedRange range = resolve_sample_range(request.samples, sample_count);
  if (!range.fault.empty()) return refuse(request.components_file + ": " + range.fault);

  // Holds pointers to the local mixtures and labels, so both must outlive the making of the script
  // below.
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

// "ECG (channel 33), EOG (channel 34)"
std::string channels_named(const std::vector<int>& channels,
                           const std::vector<std::string>& labels) {
  // Channels are counted from 0 inside the program and from 1 in messages: index 32 with the label
  // ECG gives "ECG (channel 33)". Each index must be valid for labels, as it is used unchecked.
  std::string text;
  for (const int channel : channels) {
    text += (text.empty() ? "" : ", ") + labels[channel] + " (channel " +
            std::to_string(channel + 1) + ")";
  }
  return text;
}

// Reads the mixing matrix (with X and S, the separation), the labels and the positions, places
// the channels, and draws a scalp map per component; returns the exit status.
int draw_topography(const PlotRequest& request, std::ostream& errors) {
  const auto refuse = [&errors](const std::string& fault) {
    errors << kPlotProgram.name << ": " << fault << "\n";
    return kExitFailure;
  };
  const FoundGnuplot gnuplot = find_gnuplot(std::getenv("PATH"), request.picture_file);
  if (!gnuplot.fault.empty()) return refuse(gnuplot.fault);

  itpp::mat mixing;
  // Stays empty when no shares could be worked out; the maps are then drawn without them.
  std::vector<std::optional<double>> shares;
  // Why the shares are missing, held back until the picture has been drawn.
  std::string shares_note;
  if (request.mixtures_file.empty()) {
    LoadedMatrix loaded = load_matrix_file(request.mixing_file);
    if (!loaded.fault.empty()) return refuse(loaded.fault);
    mixing = std::move(loaded.matrix);
    shares_note = "the maps show no variance shares: they need X_FILE and S_FILE";
  } else {
    Separation separation =
        read_separation(request.mixtures_file, request.mixing_file, request.components_file);
    if (!separation.fault.empty()) return refuse(separation.fault);
    const VarianceShares found =
        variance_shares(separation.mixtures, separation.mixing, separation.components);
    // A fault in the shares does not end the run, unlike one in reading the files: it becomes a
    // note and the maps are still drawn.
    if (found.fault.empty()) {
      shares.assign(found.shares.begin(), found.shares.end());
    } else {
      shares_note = "the maps show no variance shares: " + found.fault;
    }
    // Moved only after variance_shares has used the matrix, as separation.mixing is not to be read
    // afterwards.
    mixing = std::move(separation.mixing);
  }
  if (mixing.rows() == 0 || mixing.cols() == 0) {
    return refuse(request.mixing_file + " holds no values to draw");
  }
  // Each row of the mixing matrix is a channel and each column a component, so the labels are
  // matched to its rows.
  const LabelRead labels = read_labels_of(request.labels_file, mixing.rows(), request.mixing_file);
  if (!labels.fault.empty()) return refuse(labels.fault);
  PositionFile positions;
  if (!request.positions_file.empty()) {
    positions = read_positions(request.positions_file);
    if (!positions.fault.empty()) return refuse(positions.fault);
  }
  // A null pointer asks for the standard positions; otherwise those read from the file are used.
  const ChannelPlacement placement = place_channels(
      labels.labels, request.positions_file.empty() ? nullptr : &positions.positions);
  // Channels without a position, and below those sharing one, are named on the error stream but do
  // not stop the drawing.
  if (!placement.unknown.empty()) {
    errors << kPlotProgram.name << ": left out of the scalp maps, of no known position: "
           << channels_named(placement.unknown, labels.labels) << "\n";
  }
  if (!placement.doubled.empty()) {
    errors << kPlotProgram.name << ": left out of the scalp maps, at the place of another channel: "
           << channels_named(placement.doubled, labels.labels) << "\n";
  }
  // Follows the order of placement.placed, the same order in which the column values are gathered
  // below, so point i and value i belong to one channel.
  std::vector<ScalpPoint> points;
  for (const PlacedChannel& channel : placement.placed) points.push_back(channel.point);
  // Each column at unit scale: the maps are drawn scaled to their largest magnitude anyway, and
  // the spline's sums stay within the doubles for a column of any scale.
  std::vector<std::vector<double>> columns(mixing.cols());
  for (int k = 0; k < mixing.cols(); ++k) {
    itpp::vec column(static_cast<int>(placement.placed.size()));
    for (std::size_t i = 0; i < placement.placed.size(); ++i) {
      // The value comes from the channel's own row but is stored at its place among the placed
      // ones. If channels 0, 2 and 3 are placed, row 2 goes to entry 1.
      column[static_cast<int>(i)] = mixing(placement.placed[i].channel, k);
    }
    const itpp::vec scaled = scaled_down(column, scale_exponent(column));
    columns[k].assign(scaled._data(), scaled._data() + scaled.size());
  }
  // One fit per component over the shared points; scalp_grids then turns the fit into the grids of
  // the picture.
  const SplineFit fit = fit_splines(points, columns);
  if (!fit.fault.empty()) return refuse(request.labels_file + ": " + fit.fault);
  const TopographyPicture picture{request.mixing_file, scalp_grids(fit, kScalpGridSize), points,
                                  shares};
  const Status drawn =
      draw_plot(gnuplot.program, topography_script(picture, request.format), request.picture_file);
  if (!drawn.fault.empty()) return refuse(drawn.fault);
  // Reached only after a successful drawing, so a failed run reports its fault alone, without this
  // note.
  if (!shares_note.empty()) errors << kPlotProgram.name << ": " << shares_note << "\n";
  return kExitSuccess;
}

}  // namespace

}  // namespace ica

namespace {

// The request alone decides between the two kinds of picture, and the status of the chosen
// function becomes that of the program.
int draw(const ica::CommandLine<ica::PlotRequest>& command_line) {
  return command_line.options.topography ? ica::draw_topography(command_line.options, std::cerr)
                                         : ica::draw_components(command_line.options, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  return ica::run_program(ica::kPlotProgram, argc, argv, ica::parse_plot_command_line, draw);
}
