// ica_clean: the mixtures of one separation less the share of the listed components (or with
// only that share), in the mixtures' units, written in any format ica_convert writes.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "clean/clean_options.h"
#include "clean/component_removal.h"
#include "command_line/command_line.h"
#include "command_line/program_entry.h"
#include "files/component_marks.h"
#include "files/label_file.h"
#include "files/text.h"
#include "formats/conversion.h"
#include "formats/separation.h"

namespace ica {

namespace {

// What the command line asks for, filled by parse_clean_command_line and completed by clean. The
// components come either from list_text, parsed at once, or from report_file, which is read only
// in clean; a non-empty report_file tells the two cases apart.
struct CleanRequest {
  ComponentList components;
  bool keep = false;
  // Names the components in messages and in the report line: the list as typed, or one that clean
  // builds from the marks.
  std::string list_text;
  std::string report_file;  // of ica_components --find, whose marks give the components
  std::string mixtures_file;
  std::string mixing_file;
  std::string components_file;  // or the unmixing matrix's, with `unmixing`
  bool unmixing = false;
  std::string labels_file;
  ConversionRequest output;
};

// Checks whatever can be judged from the arguments alone and opens none of the matrices, so a
// wrong call is refused before any of them is read. The order of the checks matters: the output's
// kind is settled before the options that depend on it, and --like before --like-channels and
// --rate, which look at output.like.
CommandLine<CleanRequest> parse_clean_command_line(int argc, const char* const* argv) {
  const Arguments arguments =
      parse_arguments(argc, argv, kCleanProgram, kCleanOptions, std::cout, std::cerr);
  if (arguments.exit_status) return ended<CleanRequest>(*arguments.exit_status);
  auto refuse = [](const std::string& message) {
    return refused<CleanRequest>(kCleanProgram, message, std::cerr);
  };
  const std::optional<std::string> exclude = arguments.value("exclude");
  const std::optional<std::string> keep = arguments.value("keep");
  const std::optional<std::string> report = arguments.value("exclude-from");
  if (!exclude && !keep && !report) {
    return refuse("missing --exclude=LIST or --keep=LIST (or --exclude-from=REPORT)");
  }
  if (exclude && keep) return refuse("--exclude and --keep cannot be given together");
  if (report && (exclude || keep)) {
    return refuse("--exclude-from cannot be given with --exclude or --keep");
  }
  CommandLine<CleanRequest> command_line;
  CleanRequest& request = command_line.options;
  request.keep = keep.has_value();
  if (report) {
    if (report->empty()) return refuse("--exclude-from needs a file name");
    request.report_file = *report;
  } else {
    request.list_text = keep ? *keep : *exclude;
    request.components = parse_component_list(request.list_text);
    if (!request.components.fault.empty()) {
      return refuse(std::string(keep ? "--keep" : "--exclude") + ": " + request.components.fault);
    }
  }
  std::vector<std::string> operands = arguments.operands;
  const std::optional<std::string> unmixing = arguments.value("unmixing");
  const std::vector<std::string> names = unmixing ? std::vector<std::string>{"X", "A", "OUT"}
                                                  : std::vector<std::string>{"X", "A", "S", "OUT"};
  // The count of operands given is also the index of the first one missing: X and A alone report
  // S, or OUT with --unmixing.
  if (operands.size() < names.size()) return refuse("missing operand " + names[operands.size()]);
  if (operands.size() > names.size()) {
    return refuse("extra operand '" + operands[names.size()] + "'" +
                  (unmixing ? ": --unmixing=W takes the place of S" : ""));
  }
  if (unmixing) {
    if (unmixing->empty()) return refuse("--unmixing needs a file name");
    // Puts W where S would stand, so that the indices below hold for both forms: X A OUT becomes X
    // A W OUT.
    operands.insert(operands.begin() + 2, *unmixing);
  }
  request.unmixing = unmixing.has_value();
  request.mixtures_file = operands[0];
  request.mixing_file = operands[1];
  request.components_file = operands[2];
  ConversionRequest& output = request.output;
  output.input = operands[0];
  output.output = operands[3];
  for (int i = 0; i < 3; ++i) {
    if (operands[i] == operands[3]) return refuse("OUT '" + operands[3] + "' is also an input");
  }
  // X is taken as matrix text whatever its extension; only OUT has its format told by its name.
  output.input_kind = FileKind{FileFormat::matrix_text, {}, {}};
  const std::optional<FileKind> kind = file_kind_of(output.output);
  if (!kind) {
    return refuse("cannot tell the format of '" + output.output +
                  "' from its extension (known: " + known_extensions() + ")");
  }
  output.output_kind = *kind;
  const bool recording = is_recording(*kind);
  if (const std::optional<std::string> like = arguments.value("like")) {
    const std::optional<FileKind> like_kind = file_kind_of(*like);
    if (!recording) {
      return refuse("--like applies to recording output (" + biosignal_extensions() + ")");
    }
    if (!like_kind || !is_recording(*like_kind)) {
      return refuse("--like needs a recording (" + biosignal_extensions() + "), not '" + *like +
                    "'");
    }
    if (arguments.has("rate")) return refuse("--rate and --like both give the sample rate");
    output.like = *like;
  }
  if (const std::optional<std::string> channels = arguments.value("like-channels")) {
    if (output.like.empty()) return refuse("--like-channels needs --like=RECORDING");
    if (channels->empty()) return refuse("--like-channels needs a list of channels");
    output.like_channels = *channels;
  }
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    const std::optional<int> value = parse_number<int>(*rate);
    if (!value || *value < 1) {
      return refuse("invalid sample rate '" + *rate + "': --rate needs a whole number of hertz");
    }
    if (!recording && kind->format != FileFormat::audio) {
      return refuse("--rate applies to audio and recording output");
    }
    // Reached only for audio or recording output, and never together with --like. The branch below
    // asks for a rate when neither option gave one; it offers --like only for recordings, as audio
    // output has already been refused that option.
    output.sample_rate = *value;
  } else if (output.like.empty() && (recording || kind->format == FileFormat::audio)) {
    return refuse("'" + output.output + "' needs --rate=HZ" +
                  (recording ? " or --like=RECORDING" : ""));
  }
  if (const std::optional<std::string> unit = arguments.value("unit")) {
    if (!recording) {
      return refuse("--unit applies to recording output (" + biosignal_extensions() + ")");
    }
    // An empty answer from unit_refusal means that the unit is accepted; the kind is passed
    // because the answer can depend on the output format.
    if (const std::string why = unit_refusal(*unit, *kind); !why.empty()) {
      return refuse("invalid unit '" + *unit + "' for " + output.output + ": " + why);
    }
    output.unit = *unit;
  }
  if (const std::optional<std::string> labels = arguments.value("labels")) {
    request.labels_file = *labels;
  }
  command_line.directory = arguments.value("directory");
  command_line.quiet = arguments.has("quiet");
  return command_line;
}

// With `quiet` the report line is left out.
int clean(CleanRequest request, bool quiet) {
  const auto fail = [](const std::string& fault) {
    std::cerr << kCleanProgram.name << ": " << fault << "\n";
    return kExitFailure;
  };
  const Separation separation =
      request.unmixing
          ? read_unmixed_separation(request.mixtures_file, request.mixing_file,
                                    request.components_file)
          : read_separation(request.mixtures_file, request.mixing_file, request.components_file);
  if (!separation.fault.empty()) return fail(separation.fault);
  if (!request.report_file.empty()) {
    const std::optional<std::string> text = read_text_file(request.report_file);
    if (!text) return fail(request.report_file + ": cannot be read");
    const MarkedComponents marked = read_marked_components(*text);
    if (!marked.fault.empty()) return fail(request.report_file + ": " + marked.fault);
    // The marks take the place of the typed list, so the range check below covers both sources. An
    // empty list is valid here and leaves X as it is.
    request.components.components = marked.components;
    std::string list;
    // Marks on components 1 and 3 give "1,3", in the form a user would have typed.
    for (int k : marked.components) list += (list.empty() ? "" : ",") + std::to_string(k);
    request.list_text = list + " (marked in " + request.report_file + ")";
  }
  const int count = separation.components.rows();
  // component_beyond returns 0 when all numbers fit, which skips the branch. With 4 components and
  // the list 2,5,7 it returns 5. This has to come before without_components, which would index
  // past the matrices, and it can come only now, as the count is known once S is read or computed.
  if (const int beyond = component_beyond(request.components, count)) {
    return refuse_command_line(
        kCleanProgram,
        "component " + std::to_string(beyond) + " is not in " + request.components_file +
            ", which has " + std::to_string(count) + (count == 1 ? " component" : " components"),
        std::cerr);
  }
  ConversionInput input;
  input.matrix = without_components(separation, request.components.components, request.keep);
  // Finite operands can still overflow in the product: 1e200 times 1e200 is infinite as a double.
  // The result is checked before conversion so that no such value reaches OUT.
  if (const std::string where = non_finite_value(input.matrix); !where.empty()) {
    return fail(request.mixtures_file + (request.keep ? " with only " : " less ") +
                request.list_text + ": " + where +
                ", a_k s_k beyond the range of doubles: nothing is written");
  }
  if (!request.labels_file.empty()) {
    // Passes the number of rows of X, since each channel needs one label.
    LabelRead labels =
        read_labels_of(request.labels_file, input.matrix.rows(), request.mixtures_file);
    if (!labels.fault.empty()) return fail(labels.fault);
    input.header.labels = std::move(labels.labels);
  }
  const Conversion conversion = convert_matrix(request.output, std::move(input));
  if (!conversion.fault.empty()) {
    // The status that fail returns is not used here, because the advice has to follow the fault
    // before the function returns.
    fail(conversion.fault);
    if (!conversion.advice.empty()) {
      std::cerr << kCleanProgram.name << ": " << conversion.advice << "\n";
    }
    return kExitFailure;
  }
  for (const std::string& warning : conversion.warnings) {
    std::cerr << kCleanProgram.name << ": warning: " << warning << "\n";
  }
  std::string report = conversion_report(request.output, conversion);
  const std::size_t count_removed = request.components.components.size();
  // Inserts the phrase right behind the input's name, which relies on conversion_report starting
  // its line with that name: for X_1.txt it goes in at position 7, giving "X_1.txt less components
  // 1,3". A count of zero arises only with --exclude-from, as a typed list names at least one
  // component or is refused, so report_file is set in that case.
  report.insert(request.output.input.size(),
                count_removed == 0
                    ? " less no component, as none is marked in " + request.report_file
                    : std::string(request.keep ? " with only " : " less ") +
                          (count_removed == 1 ? "component " : "components ") + request.list_text);
  if (!quiet) std::cout << report << std::flush;
  return kExitSuccess;
}

}  // namespace

}  // namespace ica

namespace {

// Passes on only the request and the quiet flag. The directory is recorded by the parser but not
// used by clean, which opens relative names as they stand, so it has to take effect before this
// call.
int run(const ica::CommandLine<ica::CleanRequest>& command_line) {
  return ica::clean(command_line.options, command_line.quiet);
}

}  // namespace

int main(int argc, char** argv) {
  // The parser and the runner are handed over as functions, and the value run_program returns
  // becomes the exit status.
  return ica::run_program(ica::kCleanProgram, argc, argv, ica::parse_clean_command_line, run);
}
