// ica_components: a line per component of one separation with the figures that tell artefacts
// apart (share of the variance, kurtosis, peak frequency, correlation with chosen channels), as
// a table or CSV, and optionally a picture of the components titled with them.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "command_line/program_entry.h"
#include "components/component_report.h"
#include "components/components_options.h"
#include "files/label_file.h"
#include "files/text.h"
#include "formats/separation.h"
#include "pictures/component_plot.h"
#include "pictures/gnuplot.h"
#include "signal/artefact_finding.h"

namespace ica {

namespace {

// Both ends are accepted. The refusal prints these constants, but the manual text of --rate
// repeats them as plain numbers.
constexpr double kLowestRate = 1e-3;
constexpr double kHighestRate = 1e6;

// What the command line asks for, checked as far as possible without opening a file. An empty
// labels_file or picture_file and a sample_rate of 0 mean that the option was not given; `format`
// counts only with a picture_file.
struct ComponentsRequest {
  std::string mixtures_file;
  std::string mixing_file;
  std::string components_file;  // or the unmixing matrix's, with `unmixing`
  bool unmixing = false;
  double sample_rate = 0;
  std::vector<std::string> references;
  // Each --find: its artefact and the channels it names, resolved once the labels are read.
  std::vector<std::pair<Artefact, std::vector<std::string>>> rules;
  double threshold = 3;
  std::string labels_file;
  bool csv = false;
  std::string picture_file;
  PlotFormat format = PlotFormat::svg;
};

// Works through the arguments in a fixed order and returns at the first fault, with an exit status
// set. On success the status stays empty, which lets run_program go on to the directory and the
// work.
CommandLine<ComponentsRequest> parse_components_command_line(int argc, const char* const* argv) {
  const Arguments arguments =
      parse_arguments(argc, argv, kComponentsProgram, kComponentOptions, std::cout, std::cerr);
  if (arguments.exit_status) return ended<ComponentsRequest>(*arguments.exit_status);
  auto refuse = [](const std::string& message) {
    return refused<ComponentsRequest>(kComponentsProgram, message, std::cerr);
  };
  CommandLine<ComponentsRequest> command_line;
  ComponentsRequest& request = command_line.options;
  std::vector<std::string> operands = arguments.operands;
  const std::optional<std::string> unmixing = arguments.value("unmixing");
  const std::size_t wanted = unmixing ? 2 : 3;
  const char* const names[] = {"X", "A", "S"};
  if (operands.size() < wanted) {
    // The operands given so far index the first missing one: with only X present, size 1 names
    // "A".
    return refuse(std::string("missing operand ") + names[operands.size()]);
  }
  if (operands.size() > wanted) {
    return refuse("extra operand '" + operands[wanted] + "'" +
                  (unmixing ? ": --unmixing=W takes the place of S" : ""));
  }
  if (unmixing) {
    if (unmixing->empty()) return refuse("--unmixing needs a file name");
    // W takes the third place, so that the assignments below serve both forms and components_file
    // holds either S or W.
    operands.push_back(*unmixing);
  }
  request.unmixing = unmixing.has_value();
  request.mixtures_file = operands[0];
  request.mixing_file = operands[1];
  request.components_file = operands[2];
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    const std::optional<double> value = parse_number<double>(*rate);
    // Beyond these a recording's rate is a misread header, and a frequency could overflow.
    if (!value || !(*value >= kLowestRate && *value <= kHighestRate)) {
      return refuse("invalid sample rate '" + *rate + "': --rate needs a number of hertz from " +
                    shortest_text(kLowestRate) + " to " + shortest_text(kHighestRate));
    }
    request.sample_rate = *value;
  }
  // Walks all the options since --reference may be repeated; their order becomes the order of the
  // columns.
  for (const auto& [name, value] : arguments.options) {
    if (name == "reference") request.references.push_back(value);
  }
  for (const auto& [name, value] : arguments.options) {
    if (name != "find") continue;
    const std::size_t colon = value.find(':');
    // Without a colon, substr takes the whole value, so a bare "eog" is recognised as a kind here
    // and refused further down for its missing channels.
    const std::string kind = value.substr(0, colon);
    std::pair<Artefact, std::vector<std::string>> rule;
    if (kind == "eog" || kind == "ecg") {
      rule.first = kind == "eog" ? Artefact::eye : Artefact::heart;
      const std::string channels = colon == std::string::npos ? "" : value.substr(colon + 1);
      // For "eog:Fp1,Fp2" the first pass cuts "Fp1" at comma 3 and moves to 4; the second finds no
      // comma, takes the rest, "Fp2", and stops. An empty name, as after the last comma of
      // "eog:Fp1,", is refused. Without a colon the loop does not run at all.
      for (std::size_t at = 0; colon != std::string::npos;) {
        const std::size_t comma = channels.find(',', at);
        rule.second.push_back(channels.substr(at, comma - at));
        if (rule.second.back().empty()) {
          return refuse("--find=" + value + " needs channels: --find=" + kind +
                        ":REF[,REF]..., a row of X or a label");
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      if (rule.second.empty()) {
        return refuse("--find=" + value + " needs channels: --find=" + kind + ":REF[,REF]...");
      }
    } else if (value == "muscle") {
      // The whole value was compared, not just the kind, so "muscle:Fp1" falls through to the
      // refusal.
      rule.first = Artefact::muscle;
    } else {
      return refuse("invalid rule '" + value + "': --find takes eog:REF[,REF]..., " +
                    "ecg:REF[,REF]... or muscle");
    }
    request.rules.push_back(std::move(rule));
  }
  // Tested once all options are read, so --find may stand before --rate.
  if (!request.rules.empty() && !(request.sample_rate > 0)) {
    return refuse("--find needs the sample rate: give --rate=HZ");
  }
  if (const std::optional<std::string> threshold = arguments.value("threshold")) {
    const std::optional<double> value = parse_number<double>(*threshold);
    // Infinity is refused as well: no z-score could exceed it, and nothing would ever be marked.
    if (!value || !(*value > 0) || !std::isfinite(*value)) {
      return refuse("invalid threshold '" + *threshold + "': --threshold needs a positive number");
    }
    request.threshold = *value;
  }
  if (const std::optional<std::string> labels = arguments.value("labels")) {
    request.labels_file = *labels;
  }
  request.csv = arguments.has("csv");
  if (const std::optional<std::string> picture = arguments.value("plot")) {
    // The ending is judged while parsing, so an unknown one is refused before any matrix is read.
    const std::optional<PlotFormat> format = plot_format_of(*picture);
    if (!format) return refuse(unknown_plot_format(*picture));
    request.picture_file = *picture;
    request.format = *format;
  }
  // Only passed on: run_program enters the directory before the work starts, so relative file
  // names are taken from there.
  command_line.directory = arguments.value("directory");
  return command_line;
}

// Reads the separation, resolves channel names to rows, computes and marks the figures, then draws
// and prints. The names wait until here because they need the channel count and the labels.
int show_components(const ComponentsRequest& request) {
  const auto fail = [](const std::string& fault) {
    std::cerr << kComponentsProgram.name << ": " << fault << "\n";
    return kExitFailure;
  };
  FoundGnuplot gnuplot;
  if (!request.picture_file.empty()) {
    // Looked up first, so that a missing gnuplot ends the program before the matrices are read and
    // the figures computed.
    gnuplot = find_gnuplot(std::getenv("PATH"), request.picture_file);
    if (!gnuplot.fault.empty()) return fail(gnuplot.fault);
  }
  const Separation separation =
      request.unmixing
          ? read_unmixed_separation(request.mixtures_file, request.mixing_file,
                                    request.components_file)
          : read_separation(request.mixtures_file, request.mixing_file, request.components_file);
  if (!separation.fault.empty()) return fail(separation.fault);
  const int channels = separation.mixtures.rows();
  std::vector<std::string> labels;
  if (!request.labels_file.empty()) {
    LabelRead read = read_labels_of(request.labels_file, channels, request.mixtures_file);
    if (!read.fault.empty()) return fail(read.fault);
    labels = std::move(read.labels);
  }
  // The wrong name shows only after X is read, yet it is still reported as a command-line error,
  // not as a failed file.
  const auto no_channel = [&](const std::string& option, const std::string& reference) {
    return refuse_command_line(
        kComponentsProgram,
        option + reference + " names no channel of " + request.mixtures_file + " (rows 1 to " +
            std::to_string(channels) +
            (labels.empty() ? "" : ", or a label of " + request.labels_file) + ")",
        std::cerr);
  };
  std::vector<ReferenceChannel> references;
  for (const std::string& reference : request.references) {
    const int row = row_named(reference, labels, channels);
    if (row < 0) return no_channel("--reference=", reference);
    // Rows count from 0 inside and from 1 for the user. With labels, a channel chosen by number is
    // shown by its label too.
    references.push_back({row, labels.empty() ? std::to_string(row + 1) : labels[row]});
  }
  ArtefactSearch search;
  search.threshold = request.threshold;
  for (const auto& [artefact, names] : request.rules) {
    ArtefactRule rule;
    rule.artefact = artefact;
    for (const std::string& name : names) {
      const int row = row_named(name, labels, channels);
      if (row < 0) {
        return no_channel(std::string("--find=") + artefact_name(artefact) + ":", name);
      }
      rule.reference_rows.push_back(row);
    }
    // Rules keep their order from the command line; one for muscle has no names and so goes in
    // with empty reference_rows.
    search.rules.push_back(std::move(rule));
  }
  ComponentReport report = component_report(separation, request.sample_rate, references);
  if (!report.fault.empty()) return fail(request.mixtures_file + ": " + report.fault);
  if (!search.rules.empty()) {
    const ArtefactFinding finding =
        find_artefacts(separation.mixtures, separation.components, request.sample_rate, search);
    if (!finding.fault.empty()) return fail(finding.fault);
    if (!finding.warning.empty()) {
      std::cerr << kComponentsProgram.name << ": warning: " << finding.warning << "\n";
    }
    // Set even if no component was marked, so that the column "marked" tells that the rules ran.
    report.with_marks = true;
    for (std::size_t k = 0; k < report.components.size(); ++k) {
      // The marks are matched by index, so `finding` must hold one for each component, in the
      // order of the rows of S.
      report.components[k].marked = finding.marks[k];
    }
  }
  const bool with_frequency = request.sample_rate > 0;

  // The picture comes before the text: if drawing fails, the program ends without having printed
  // any figures.
  if (!request.picture_file.empty()) {
    std::vector<std::string> titles;
    for (std::size_t k = 0; k < report.components.size(); ++k) {
      titles.push_back(
          component_title(report.components[k], static_cast<int>(k), with_frequency, references));
    }
    // `components` holds pointers to the matrix and to `titles`, so both have to stay alive and
    // unmoved until the script is made.
    StripSource components{request.components_file, &separation.components};
    components.row_titles = &titles;
    const std::string script = component_plot_script(
        components, {}, {0, separation.components.cols()}, request.format, request.sample_rate);
    const Status drawn = draw_plot(gnuplot.program, script, request.picture_file);
    if (!drawn.fault.empty()) return fail(drawn.fault);
  }
  // A write that fails here does not change this function's status; run_program checks standard
  // output afterwards and turns success into failure.
  std::cout << (request.csv ? report_csv(report, with_frequency, references)
                            : report_table(report, with_frequency, references))
            << std::flush;
  return kExitSuccess;
}

}  // namespace

}  // namespace ica

namespace {

// Called only when parsing set no exit status and the directory, if one was given, was entered.
int run(const ica::CommandLine<ica::ComponentsRequest>& command_line) {
  return ica::show_components(command_line.options);
}

}  // namespace

int main(int argc, char** argv) {
  return ica::run_program(ica::kComponentsProgram, argc, argv, ica::parse_components_command_line,
                          run);
}
