/*
 * Converts a recording or matrix file, or a matrix already in memory, into a file of another
 * format, and words the report on it. convert_file() checks the output names and reads the input,
 * convert_matrix() checks the names and takes the caller's input, and both end in
 * convert_to_output(). That function shapes the matrix, builds and completes the header of a
 * recording, and writes temporary files that are renamed over their targets last. Failures travel
 * as text in `fault`, where an empty string means success, and the first one ends the conversion.
 */
#include "formats/conversion.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "files/input_file.h"
#include "files/label_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "formats/audio_file.h"
#include "formats/biosignal_file.h"
#include "formats/brainvision_file.h"
#include "formats/csv_file.h"
#include "formats/edf_file.h"
#include "formats/eeglab_file.h"
#include "formats/gdf_file.h"
#include "formats/mat_file.h"
#include "formats/matrix_text.h"
#include "formats/npy_file.h"
#include "formats/separation.h"

namespace ica {

namespace {

using Input = ConversionInput;

// Three routes lead to the same Input: a biosignal is read by its path, a MAT file by the name of
// the opened descriptor, and the other formats are loaded whole and parsed from memory. A failure
// comes back in `fault` without the file's name, which convert_file() puts in front.
Input read_input(const ConversionRequest& request) {
  Input input;
  if (request.input_kind.format == FileFormat::biosignal) {
    BiosignalRead read =
        read_biosignal(request.input, request.input_kind.biosignal, false, request.channels);
    input.matrix = std::move(read.matrix);
    input.header = std::move(read.header);
    input.note = std::move(read.note);
    // The reader was given the list and has applied it. Without this mark convert_to_output()
    // would choose a second time: after "3,4" two rows are left, and channel 3 would no longer be
    // found.
    input.channels_chosen = true;
    input.channels_refused = read.channels_refused;
    input.fault = std::move(read.fault);
    return input;
  }
  const InputFile opened(request.input);
  if (!opened.fault().empty()) {
    input.fault = opened.fault();
    return input;
  }
  if (request.input_kind.format == FileFormat::mat) {
    // libmatio opens by name: it is given the name of the very file opened here.
    MatrixText read = read_mat(opened.name_of_descriptor(), request.variable);
    input.matrix = std::move(read.matrix);
    input.fault = std::move(read.fault);
    return input;
  }
  BytesRead file = opened.read_all();
  if (!file.fault.empty()) {
    input.fault = file.fault;
    return input;
  }
  MatrixText read;
  switch (request.input_kind.format) {
    case FileFormat::matrix_text:
      read = parse_matrix_text(file.bytes);
      break;
    case FileFormat::csv: {
      // A CSV table can bring labels and a rate, which go into the header, so that a recording
      // written from it keeps them.
      CsvTable table = parse_csv_table(file.bytes, request.csv_layout);
      read.matrix = std::move(table.matrix);
      read.fault = std::move(table.fault);
      input.header.labels = std::move(table.labels);
      input.header.sample_rate = table.sample_rate;
      break;
    }
    case FileFormat::npy:
      read = parse_npy(file.bytes);
      break;
    case FileFormat::audio: {
      AudioRead audio = parse_audio(file.bytes);
      // The rate of audio is kept outside the header; output_header() falls back on it when
      // neither --rate nor the header gives one.
      input.sample_rate = audio.sample_rate;
      read.matrix = std::move(audio.matrix);
      read.fault = std::move(audio.fault);
      break;
    }
    // Both formats have returned above; the cases keep the switch complete over the formats.
    case FileFormat::mat:
    case FileFormat::biosignal:
      break;
  }
  input.matrix = std::move(read.matrix);
  input.fault = std::move(read.fault);
  return input;
}

// What the recording output is written with: the header of --like, or one made from the
// input's labels and rate, or --rate.
struct OutputHeader {
  RecordingHeader header;
  std::string fault;
  // Set beside a fault that another choice of channels can cure, and empty for the others.
  std::string advice;
};

// Two routes: with --like the header is taken whole from that recording, once its channel count is
// found to match the matrix; without it the input's own header is completed until it has a rate
// and one entry a channel in its texts. The matrix must have its final rows by now, since the
// count is taken from it.
OutputHeader output_header(const ConversionRequest& request, const Input& input) {
  OutputHeader output;
  RecordingHeader& header = output.header;
  const int channels = input.matrix.rows();
  if (!request.like.empty()) {
    const std::optional<FileKind> like = file_kind_of(request.like);
    const bool chosen = !request.like_channels.empty();
    // When both are .set files, convert_to_output() hands the --like path itself to
    // write_eeglab(), so a choice made in the header here would not reach what is taken from that
    // file.
    if (chosen && like->biosignal == BiosignalFormat::eeglab &&
        request.output_kind.biosignal == BiosignalFormat::eeglab) {
      output.fault = request.like +
                     ": --like-channels: a .set written like a .set keeps that data set's "
                     "channel locations of all its channels, which cannot be chosen among";
      return output;
    }
    const BiosignalRead read =
        read_biosignal(request.like, like->biosignal, true, request.like_channels);
    if (!read.fault.empty()) {
      output.fault =
          request.like + ": " +
          (read.channels_refused == ChannelRefusal::not_chosen ? "--like-channels: " : "") +
          read.fault;
      if (read.channels_refused == ChannelRefusal::rates_differ) {
        output.advice =
            request.like + ": " +
            (chosen ? "choose channels of one rate in --like-channels=LIST"
                    : "take the header of the channels of one rate with --like-channels=LIST");
      }
      return output;
    }
    const int like_channels = static_cast<int>(read.header.labels.size());
    // The labels stand for the channel count of the --like recording, which has to equal the rows:
    // entry n of the header describes row n.
    if (like_channels != channels) {
      output.fault = request.like + ": " +
                     (chosen ? "--like-channels chooses " + std::to_string(like_channels) +
                                   (like_channels == 1 ? " channel" : " channels")
                             : "it has " + std::to_string(like_channels) + " channels") +
                     ", " + request.input + " " + std::to_string(channels) +
                     ": --like takes a recording of the same channels";
      // A choice can shorten a header but not lengthen it, as a channel may be picked once. For 30
      // rows, a --like of 32 channels gets the advice and one of 28 does not.
      if (!chosen && like_channels > channels) {
        output.advice = request.like +
                        ": take the header of the channels the matrix holds with "
                        "--like-channels=LIST";
      }
      return output;
    }
    header = read.header;
    return output;
  }
  header = input.header;
  // The rate is settled in the order --rate, the input's header, the audio rate: --rate=500
  // replaces a header's 250, while an audio rate of 44100 is used when the header still has 0. If
  // 0 is left after that, the output cannot be written.
  if (request.sample_rate != 0) header.sample_rate = request.sample_rate;
  if (input.sample_rate != 0 && header.sample_rate == 0) header.sample_rate = input.sample_rate;
  if (header.sample_rate == 0) {
    output.fault = request.input + ": it has no sample rate, which " + request.output +
                   " needs: give --rate=HZ or --like=RECORDING";
    return output;
  }
  // Labels that do not come one a channel cannot be told apart by row, so the whole set gives way
  // to the numbers "1", "2" and so on.
  if (static_cast<int>(header.labels.size()) != channels) {
    header.labels.clear();
    for (int c = 0; c < channels; ++c) header.labels.push_back(std::to_string(c + 1));
  }
  // Added entries are empty, which settle_units() reads as a unit not known. The formatters then
  // get one entry a row in these texts.
  header.units.resize(channels);
  header.transducers.resize(channels);
  header.prefilterings.resize(channels);
  return output;
}

// Writes `bytes` into a new file beside `replacement`'s target, on the disk once finished; the
// fault names the target.
Status write_beside(ReplacementFile& replacement, const std::string& bytes) {
  const std::string& name = replacement.target();
  // The temporary file is created when `replacement` is constructed, so a failure to create it
  // first shows here.
  if (!replacement.status().ok()) {
    return failure(name + ": cannot create the temporary file " + replacement.status().file + ": " +
                       replacement.status().fault,
                   name);
  }
  Status written = replacement.write(bytes);
  // finish() completes the temporary file but does not touch the target; the caller still has to
  // call replace_target().
  if (written.ok()) written = replacement.finish(Durability::immediate);
  return written.ok() ? written : failure(name + ": write error: " + written.fault, name);
}

// Takes the channels `list` picks from `input`, with their labels, units and the rest; the
// fault of a list that picks none, empty on success.
std::string keep_chosen_channels(const std::string& list, ConversionInput& input) {
  const int rows = input.matrix.rows();
  RecordingHeader& header = input.header;
  // Labels that do not match the rows are replaced by empty strings, so the list can then pick by
  // number but not by name.
  const bool labelled = static_cast<int>(header.labels.size()) == rows;
  const ChannelChoice choice =
      choose_channels(list, labelled ? header.labels : std::vector<std::string>(rows));
  // Returning before keep_channels() leaves `input` as it was when the list is refused.
  if (!choice.fault.empty()) return choice.fault;
  keep_channels(choice.channels, input.matrix, header);
  return "";
}

// Writes `text` into a new file beside `name`, to be renamed over it once the output is in
// place; the fault names `name`.
Status prepare_beside(std::optional<ReplacementFile>& file, const std::string& name,
                      const std::string& text) {
  const Status replaceable = check_output_name(name);
  if (!replaceable.ok()) return failure(name + ": " + replaceable.fault, name);
  // A filled optional also tells the last loop of convert_to_output() that this file was asked for
  // and waits to be renamed.
  file.emplace(name, TemporaryName::unique);
  return write_beside(*file, text);
}

}  // namespace

// Finds the first nan or infinity, channel by channel, and words its place counted from 1: row 0,
// column 4 is "channel 1, sample 5". An empty string means that the values are all finite.
std::string non_finite_value(const itpp::mat& matrix) {
  for (int c = 0; c < matrix.rows(); ++c) {
    for (int n = 0; n < matrix.cols(); ++n) {
      const double value = matrix(c, n);
      if (std::isfinite(value)) continue;
      // nan is tested first because comparisons with it are false: by the sign test alone it would
      // be called "-inf".
      return "channel " + std::to_string(c + 1) + ", sample " + std::to_string(n + 1) + " is " +
             (std::isnan(value) ? "nan"
              : value > 0       ? "inf"
                                : "-inf");
    }
  }
  return "";
}

namespace {

std::string unit_name(const std::string& unit) {
  return unit.empty() ? "no stated unit" : unit;
}

// "in uV", or "in uV, mV (2 channels: ECG, EMG) and no stated unit (1 channel: Status)": the unit
// of the most channels (the first of those as common), then each other with its channels, in the
// order they first come.
std::string units_phrase(const std::vector<std::string>& units,
                         const std::vector<std::string>& labels) {
  // `distinct` and `counts` run in parallel: the unit at one index has its number of channels at
  // the same index of the other. `units` must not be empty, since the phrase begins with an entry
  // of `distinct`.
  std::vector<std::string> distinct;
  std::vector<int> counts;
  for (const std::string& unit : units) {
    const auto found = std::find(distinct.begin(), distinct.end(), unit);
    if (found == distinct.end()) {
      distinct.push_back(unit);
      counts.push_back(1);
    } else {
      ++counts[found - distinct.begin()];
    }
  }
  std::size_t most = 0;
  for (std::size_t u = 1; u < distinct.size(); ++u) {
    // The strict comparison keeps the earlier unit on a tie: one channel in uV followed by one in
    // mV gives "in uV" first.
    if (counts[u] > counts[most]) most = u;
  }
  std::string phrase = "in " + unit_name(distinct[most]);
  std::size_t named = 0;
  for (std::size_t u = 0; u < distinct.size(); ++u) {
    if (u == most) continue;
    std::string channels;
    for (std::size_t c = 0; c < units.size(); ++c) {
      if (units[c] != distinct[u]) continue;
      // A channel past the end of the labels is shown by its number, counted from 1.
      channels +=
          (channels.empty() ? "" : ", ") + (c < labels.size() ? labels[c] : std::to_string(c + 1));
    }
    // `named` counts the units after the main one, and the last of them gets " and ". With three
    // distinct units the first pass compares 1 with 2 and writes a comma, the second compares 2
    // with 2.
    phrase += (++named == distinct.size() - 1 ? " and " : ", ") + unit_name(distinct[u]) + " (" +
              std::to_string(counts[u]) + (counts[u] == 1 ? " channel: " : " channels: ") +
              channels + ")";
  }
  return phrase;
}

}  // namespace

// Builds the report from what convert_to_output() left in `conversion`. Empty lists and zero
// counts drop their part of the sentence, so formats that lack a rate, labels or units need no
// case of their own. The text ends in a newline, and a reading note follows on its own line.
std::string conversion_report(const ConversionRequest& request, const Conversion& conversion) {
  std::string report =
      request.input + " -> " + request.output + ": " + std::to_string(conversion.rows) +
      (conversion.rows == 1 ? " channel x " : " channels x ") + std::to_string(conversion.columns) +
      (conversion.columns == 1 ? " sample" : " samples");
  // Audio is scaled to full scale, out of any unit.
  if (!conversion.units.empty() && request.output_kind.format != FileFormat::audio) {
    report += " " + units_phrase(conversion.units, conversion.labels);
  }
  if (request.output_kind.format == FileFormat::audio) {
    report += " at " + std::to_string(conversion.sample_rate) + " Hz, scaled by " +
              shortest_text(conversion.scale);
  } else if (conversion.recording_rate > 0) {
    report += " at " + shortest_text(conversion.recording_rate) + " Hz";
  }
  if (!conversion.labels.empty()) {
    std::string labels;
    for (const std::string& label : conversion.labels)
      labels += (labels.empty() ? "" : ", ") + label;
    report += " (" + labels + ")";
  }
  // Set by the EDF and BDF branch, whose writer may fill up its last record.
  if (conversion.padded_samples > 0) {
    report += ", the last record filled with " + std::to_string(conversion.padded_samples) +
              " copies of the last sample";
  }
  return report + "\n" + (conversion.reading_note.empty() ? "" : conversion.reading_note + "\n");
}

namespace {

// Both fields are compared because output_refusal() asks this for outputs of any format, a CSV
// file included.
bool is_brainvision(const FileKind& kind) {
  return kind.format == FileFormat::biosignal && kind.biosignal == BiosignalFormat::brainvision;
}

// The letter u, the micro sign and the Greek mu are accepted. The last two look alike but differ
// in their UTF-8 bytes, so comparing with one of them would miss the other.
bool is_microvolts(const std::string& unit) {
  return unit == "uV" || unit == "\xC2\xB5V" || unit == "\xCE\xBCV";
}

}  // namespace

// Tests the rules common to the formats first, then those of the output's own format, and returns
// the reason for a refusal or an empty string. The test for an empty unit has to come first,
// because front() and back() need a character.
std::string unit_refusal(const std::string& unit, const FileKind& output) {
  if (unit.empty()) return "a unit needs a character at least";
  if (!ascii_or_micro_length(unit)) {
    return "a unit is written in printable ASCII characters and \"\xC2\xB5\"";
  }
  if (unit.front() == ' ' || unit.back() == ' ') {
    return "a unit has no blank at either end, which the readers of recordings drop";
  }
  switch (output.biosignal) {
    case BiosignalFormat::edf:
    case BiosignalFormat::bdf:
      return edf_unit_refusal(unit);
    case BiosignalFormat::gdf:
      return gdf_codes_unit(unit) ? ""
                                  : "GDF has no code for the unit '" + unit +
                                        "' (it codes the SI units and their prefixes: uV, mV, "
                                        "V, fT, ...)";
    case BiosignalFormat::eeglab:
      return is_microvolts(unit) ? ""
                                 : "an EEGLAB data set states no unit: EEGLAB and MNE-Python "
                                   "take its values as \xC2\xB5V";
    // No rule is added for this format beyond the common ones above.
    case BiosignalFormat::brainvision:
      break;
  }
  return "";
}

namespace {

// The channels of `labels` whose `units` are empty: "the channels" when all are, else "2
// channels (ECG, EMG)".
std::string channels_without_unit(const std::vector<std::string>& units,
                                  const std::vector<std::string>& labels) {
  std::string listed;
  std::size_t count = 0;
  for (std::size_t c = 0; c < units.size(); ++c) {
    if (!units[c].empty()) continue;
    ++count;
    listed +=
        (listed.empty() ? "" : ", ") + (c < labels.size() ? labels[c] : std::to_string(c + 1));
  }
  // Tested before the comparison with the size: for an empty `units` both numbers are 0, and "the
  // channels" would be reported as lacking a unit.
  if (count == 0) return "";
  if (count == units.size()) return "the channels";
  return std::to_string(count) + (count == 1 ? " channel (" : " channels (") + listed + ")";
}

// An EEGLAB data set has no unit of its own, and its readers take microvolts: the channels of no
// known unit, and those of another, are said.
void eeglab_unit_warnings(const std::string& output, const RecordingHeader& header,
                          std::vector<std::string>& warnings) {
  const std::string taken = ", and EEGLAB and MNE-Python take its values as \xC2\xB5V";
  // Two separate warnings can result. Units "uV", "" and "mV" give one for the second channel,
  // whose unit is not known, and one for the third, whose unit the file cannot state; the first
  // passes silently.
  const std::string unknown = channels_without_unit(header.units, header.labels);
  if (!unknown.empty()) {
    warnings.push_back(output + ": no unit is known for " + unknown +
                       "; an EEGLAB data set states none" + taken);
  }
  std::string others;
  for (std::size_t c = 0; c < header.units.size(); ++c) {
    const std::string& unit = header.units[c];
    if (unit.empty() || is_microvolts(unit)) continue;
    others += (others.empty() ? "" : ", ") +
              (c < header.labels.size() ? header.labels[c] : std::to_string(c + 1)) + " in " + unit;
  }
  if (!others.empty()) {
    warnings.push_back(output + ": an EEGLAB data set states no unit" + taken + ": " + others);
  }
}

// Fills the units `header` lacks with --unit, and says on `warnings` what is still unknown and
// how it is written: readers take a missing unit for volts, where EEG is in microvolts. The
// units left in `header` are those the output will state.
void settle_units(const ConversionRequest& request, RecordingHeader& header,
                  std::vector<std::string>& warnings) {
  // From here on there is one unit a label, so a channel whose unit was missing altogether counts
  // as one with an empty unit.
  header.units.resize(header.labels.size());
  if (!request.unit.empty()) {
    std::size_t filled = 0;
    for (std::string& unit : header.units) {
      // Units that are already stated stay: "mV" and "" with --unit=uV become "mV" and "uV".
      if (unit.empty()) {
        unit = request.unit;
        ++filled;
      }
    }
    // Without an empty unit to fill the option has no effect, and the user is told so instead of
    // believing that it replaced the units.
    if (filled == 0) {
      warnings.push_back("--unit=" + request.unit + " is left unused: " +
                         (request.like.empty() ? request.input : request.like) +
                         " gives every channel its unit, which is kept");
    }
  }
  if (request.output_kind.biosignal == BiosignalFormat::eeglab) {
    eeglab_unit_warnings(request.output, header, warnings);
    // The units stay in the header as they are, so the report still names them although the data
    // set does not state them.
    return;
  }
  // Listed before the default is filled in below; afterwards no empty unit would be left to name.
  const std::string unknown = channels_without_unit(header.units, header.labels);
  if (!unknown.empty() && is_brainvision(request.output_kind)) {
    warnings.push_back(request.output + ": no unit is known for " + unknown + ", written as " +
                       kBrainVisionDefaultUnit +
                       ", BrainVision's default: give --unit=UNIT for another");
    // The default goes into the header too, so that the report and a units file show what is
    // written.
    for (std::string& unit : header.units) {
      if (unit.empty()) unit = kBrainVisionDefaultUnit;
    }
  } else if (!unknown.empty()) {
    warnings.push_back(request.output + ": no unit is known for " + unknown +
                       ", and none is written, which MNE-Python reads as volts: give "
                       "--unit=UNIT (uV for microvolts)");
  }
  // A unit GDF has no code for is known but cannot be kept: said apart from the unknown ones.
  if (request.output_kind.biosignal == BiosignalFormat::gdf) {
    for (std::size_t c = 0; c < header.units.size(); ++c) {
      std::string& unit = header.units[c];
      // Empty units were covered by the warning above and are passed over, so a channel is not
      // warned about twice.
      if (unit.empty() || gdf_codes_unit(unit)) continue;
      warnings.push_back(request.output + ": GDF has no code for the unit '" + unit +
                         "' of channel " +
                         (c < header.labels.size() ? header.labels[c] : std::to_string(c + 1)) +
                         ", which is written without one");
      // Cleared after the warning is built, since `unit` refers to the header's own entry and the
      // text quotes it.
      unit.clear();
    }
  }
}

// Judged before anything is read or written, so that a long conversion is not wasted; empty
// when OUT may be replaced.
std::string output_refusal(const ConversionRequest& request) {
  std::vector<std::string> names = {request.output};
  // This output consists of three files, and each of the names has to be replaceable before work
  // starts.
  if (is_brainvision(request.output_kind)) {
    const BrainVisionCompanions companions = brainvision_companions(request.output);
    names.push_back(companions.data_path);
    names.push_back(companions.marker_path);
  }
  for (const std::string& name : names) {
    const Status replaceable = check_output_name(name);
    if (!replaceable.ok()) return name + ": " + replaceable.fault;
  }
  return "";
}

// Declared ahead because convert_file() and convert_matrix() both call it before its definition.
Conversion convert_to_output(const ConversionRequest& request, ConversionInput input);

}  // namespace

// Runs the cheap check of the output names, then the reading, then the shared conversion. A
// refusal of the channels gets the option's name in front, or advice on it when the rates differ,
// so the user knows what to change.
Conversion convert_file(const ConversionRequest& request) {
  Conversion result;
  result.fault = output_refusal(request);
  if (!result.fault.empty()) return result;
  Input input = read_input(request);
  if (!input.fault.empty()) {
    result.fault = request.input + ": " +
                   (input.channels_refused == ChannelRefusal::not_chosen ? "--channels: " : "") +
                   input.fault;
    if (input.channels_refused == ChannelRefusal::rates_differ) {
      result.advice = request.input + ": " +
                      (request.channels.empty() ? "choose channels of one rate with --channels=LIST"
                                                : "choose channels of one rate in --channels=LIST");
    }
    return result;
  }
  return convert_to_output(request, std::move(input));
}

// Takes an input the caller has already filled. Its `channels_chosen` has to be true if the
// channels of the request were applied before, or they are picked again from the rows that are
// left.
Conversion convert_matrix(const ConversionRequest& request, ConversionInput input) {
  Conversion result;
  result.fault = output_refusal(request);
  if (!result.fault.empty()) return result;
  return convert_to_output(request, std::move(input));
}

namespace {

// The conversion once OUT is known to be replaceable.
Conversion convert_to_output(const ConversionRequest& request, ConversionInput input) {
  Conversion result;
  const std::string in = request.input + ": ";
  const std::string out = request.output + ": ";
  // Ends the conversion before the steps below, which count and compare rows.
  if (input.matrix.size() == 0) {
    result.fault = in + "the matrix is empty: there is nothing to convert";
    return result;
  }
  if (request.transpose) {
    // Comes before the choice of channels, so that the list counts the new rows: for a table with
    // samples as rows, channel 3 is its third column.
    input.matrix = input.matrix.transpose();
    // The names and units were those of the columns, which are now samples.
    input.header.labels.clear();
    input.header.units.clear();
  }
  // Inputs whose reader did not apply the list are cut here, before the rows are compared with the
  // --like header, the decomposition and the labels.
  if (!request.channels.empty() && !input.channels_chosen) {
    const std::string fault = keep_chosen_channels(request.channels, input);
    if (!fault.empty()) {
      result.fault = in + "--channels: " + fault;
      return result;
    }
  }
  result.reading_note = input.note.empty() ? "" : in + input.note;
  // A guess from the shape, so it warns and goes on: 1000 x 8 is reported, 8 x 1000 is not. With
  // --transpose the user has already settled the question.
  if (!request.transpose && input.matrix.rows() > input.matrix.cols()) {
    result.warnings.push_back(in + std::to_string(input.matrix.rows()) + " channels x " +
                              std::to_string(input.matrix.cols()) +
                              " samples: more channels than samples; if its rows are samples (as "
                              "numpy and pandas lay them out), convert it with --transpose");
  }
  // The caller's step is optional. It runs before the finite test and the counts below, so those
  // judge the matrix as the step leaves it.
  if (request.before_writing) {
    // The input's own rate, or the one given for an input without one.
    const double rate = input.header.sample_rate > 0 ? input.header.sample_rate
                        : input.sample_rate > 0      ? input.sample_rate
                                                     : request.sample_rate;
    ChannelStepResult step = request.before_writing(input.matrix, rate);
    if (!step.fault.empty()) {
      result.fault = in + step.fault;
      return result;
    }
    result.notes = std::move(step.notes);
    for (const std::string& warning : step.warnings) result.warnings.push_back(in + warning);
  }
  const itpp::mat& matrix = input.matrix;
  // The whole matrix is tested before a temporary file is created, so a bad value leaves nothing
  // behind on the disk.
  if (const std::string where = non_finite_value(matrix); !where.empty()) {
    result.fault = in + where + ": only finite values are written";
    return result;
  }
  result.rows = matrix.rows();
  result.columns = matrix.cols();
  result.recording_rate = input.header.sample_rate;
  // Labels that do not match the rows are left out of the result. The report and the CSV output
  // then go without, and a labels file gets made-up names.
  if (static_cast<int>(input.header.labels.size()) == matrix.rows()) {
    result.labels = input.header.labels;
  }
  RecordingHeader header;
  // Recording formats need a complete header. Its rate, labels and units replace those noted
  // above, so that the report tells what is written and not what was read.
  if (is_recording(request.output_kind)) {
    OutputHeader output = output_header(request, input);
    if (!output.fault.empty()) {
      result.fault = output.fault;
      result.advice = output.advice;
      return result;
    }
    header = std::move(output.header);
    // Has to come before the units are copied into the result, as it fills, defaults or clears
    // entries of the header.
    settle_units(request, header, result.warnings);
    result.recording_rate = header.sample_rate;
    result.labels = header.labels;
    result.units = header.units;
  } else if (request.input_kind.format == FileFormat::biosignal &&
             static_cast<int>(input.header.units.size()) == matrix.rows()) {
    // The output has no header for these units, but the report and a units file can still show
    // them.
    result.units = input.header.units;
  }
  EeglabDecomposition decomposition;
  // Read and compared ahead of the writing, so that files which do not fit stop the conversion
  // early. The rows of the mixing matrix must equal the channels: one with 32 rows does not fit a
  // matrix of 30.
  if (!request.mixing_file.empty()) {
    Decomposition read = read_decomposition(request.mixing_file, request.unmixing_file);
    // The read fault is tested first so that a failed read is not reported as a wrong number of
    // channels.
    if (read.fault.empty() && read.mixing.rows() != matrix.rows()) {
      read.fault = request.mixing_file + " decomposes " + std::to_string(read.mixing.rows()) +
                   " channels, " + request.input + " has " + std::to_string(matrix.rows());
    }
    if (!read.fault.empty()) {
      result.fault = read.fault;
      return result;
    }
    decomposition = {std::move(read.mixing), std::move(read.unmixing)};
  }
  // The files beside the output are renamed into place after it, so that a failure leaves all
  // as they were.
  std::optional<ReplacementFile> labels_file;
  if (!request.labels_file.empty()) {
    std::vector<std::string> labels;
    for (int c = 0; c < matrix.rows(); ++c) {
      // A row without a label still gets a line, so that line n stays channel n: the third of an
      // unlabelled matrix is "channel_3".
      labels.push_back(static_cast<std::size_t>(c) < result.labels.size()
                           ? result.labels[c]
                           : "channel_" + std::to_string(c + 1));
    }
    const Status written = prepare_beside(labels_file, request.labels_file, format_labels(labels));
    if (!written.ok()) {
      result.fault = written.fault;
      return result;
    }
  }
  std::optional<ReplacementFile> units_file;
  if (!request.units_file.empty()) {
    std::vector<std::string> units = result.units;
    // Units may be missing altogether for outputs without a header; the padding gives one entry a
    // row, empty where no unit is known.
    units.resize(matrix.rows());
    const Status written = prepare_beside(units_file, request.units_file, format_units(units));
    if (!written.ok()) {
      result.fault = written.fault;
      return result;
    }
  }
  std::optional<ReplacementFile> events_file;
  if (!request.events_file.empty()) {
    // The file is prepared even when the input has no events, since the user asked for it by name.
    const Status written =
        prepare_beside(events_file, request.events_file, format_events_csv(input.header.events));
    if (!written.ok()) {
      result.fault = written.fault;
      return result;
    }
  }

  // Creates the temporary file; the existing output stays untouched until replace_target() near
  // the end.
  ReplacementFile replacement(request.output, TemporaryName::unique);
  if (!replacement.status().ok()) {
    result.fault = out + "cannot create the temporary file " + replacement.status().file + ": " +
                   replacement.status().fault;
    return result;
  }
  // A BrainVision header's data and marker files, complete before it and renamed into place
  // before it, so that a header never names what is not there yet.
  std::vector<ReplacementFile> companions;
  // The libraries that write by name are handed the file created exclusively; finish() checks
  // that the name still is that file.
  bool written_by_name = false;
  std::string bytes;
  // The branches of the switch leave their result in `bytes`, or have a library write the
  // temporary file, and report trouble in `fault`. The steps after the switch are shared, so a new
  // format has to follow one of these two ways and set `written_by_name` for the second.
  std::string fault;
  switch (request.output_kind.format) {
    case FileFormat::matrix_text:
      bytes = format_matrix_text(matrix);
      break;
    case FileFormat::csv:
      bytes = format_csv(matrix, request.csv_layout, result.labels);
      break;
    case FileFormat::npy:
      bytes = format_npy(matrix);
      break;
    case FileFormat::audio: {
      // --rate goes before the input's own rate. The result keeps the value for the report, which
      // shows it for audio in place of the recording rate.
      result.sample_rate = request.sample_rate != 0 ? request.sample_rate : input.sample_rate;
      AudioWrite audio = format_audio(matrix, request.output_kind.audio, result.sample_rate);
      bytes = std::move(audio.bytes);
      fault = std::move(audio.fault);
      result.scale = audio.scale;
      break;
    }
    case FileFormat::biosignal:
      if (is_brainvision(request.output_kind)) {
        const BrainVisionCompanions names = brainvision_companions(request.output);
        BrainVisionFiles files =
            format_brainvision(matrix, header, names.data_name, names.marker_name);
        fault = std::move(files.fault);
        // Room for both entries up front, so that adding the second does not move the first, which
        // already has its temporary file.
        companions.reserve(2);
        // The pairs hold pointers, so the names and the contents, which can be large, are not
        // copied for the loop.
        for (const auto& [name, content] : {std::pair{&names.data_path, &files.data},
                                            std::pair{&names.marker_path, &files.markers}}) {
          // A fault of the formatter means there is nothing to store; it is reported after the
          // switch.
          if (!fault.empty()) break;
          companions.emplace_back(*name, TemporaryName::unique);
          if (const Status written = write_beside(companions.back(), *content); !written.ok()) {
            result.fault = written.fault;
            return result;
          }
        }
        // The header file is the main output and goes through the shared write below, while the
        // two others are already finished beside their targets.
        bytes = std::move(files.header);
      } else if (request.output_kind.biosignal == BiosignalFormat::eeglab) {
        written_by_name = true;
        // Without --like this has no value and the path passed on is empty. The path is handed
        // over when that recording is an EEGLAB data set as well.
        const std::optional<FileKind> like = file_kind_of(request.like);
        const bool like_set = like && like->biosignal == BiosignalFormat::eeglab;
        // The data goes to the temporary name, but the name of the set is derived from the final
        // output, so the temporary one does not end up inside the file.
        fault = write_eeglab(replacement.temporary_name(), eeglab_set_name(request.output), matrix,
                             header, decomposition, like_set ? request.like : "")
                    .fault;
      } else if (request.output_kind.biosignal == BiosignalFormat::gdf) {
        GdfWrite gdf = format_gdf(matrix, header);
        bytes = std::move(gdf.bytes);
        fault = std::move(gdf.fault);
        if (!gdf.warning.empty()) result.warnings.push_back(request.output + ": " + gdf.warning);
      } else {
        // EDF and BDF are what is left after the three tests above, and they share one formatter
        // that differs by variant.
        EdfWrite edf =
            format_edf(matrix, header,
                       request.output_kind.biosignal == BiosignalFormat::bdf ? EdfVariant::bdf
                                                                             : EdfVariant::edf);
        bytes = std::move(edf.bytes);
        fault = std::move(edf.fault);
        // Kept for the report, which tells how many copies of the last sample were added.
        result.padded_samples = edf.padded_samples;
      }
      break;
    case FileFormat::mat:
      written_by_name = true;
      fault = write_mat(replacement.temporary_name(), matrix,
                        request.variable.empty() ? kDefaultMatVariable : request.variable)
                  .fault;
      break;
  }
  // A library has already written its file by name; writing the empty `bytes` as well would be
  // wrong for it.
  if (fault.empty() && !written_by_name) {
    const Status written = replacement.write(bytes);
    if (!written.ok()) fault = "write error: " + written.fault;
  }
  if (fault.empty()) {
    // Needed for both ways of writing, and before any rename: it completes the temporary file, so
    // what takes the target's place is finished.
    const Status finished = replacement.finish(Durability::immediate);
    if (!finished.ok()) fault = "write error: " + finished.fault;
  }
  // Faults of formatting, writing and finishing meet here and get the output's name, before any
  // target has been replaced.
  if (!fault.empty()) {
    result.fault = out + fault;
    return result;
  }
  for (ReplacementFile& companion : companions) {
    if (const Status replaced = companion.replace_target(Durability::immediate); !replaced.ok()) {
      result.fault = companion.target() + ": cannot replace it: " + replaced.fault;
      return result;
    }
  }
  if (const Status replaced = replacement.replace_target(Durability::immediate); !replaced.ok()) {
    result.fault = out + "cannot replace it: " + replaced.fault;
    return result;
  }
  // An empty optional stands for a file that was not asked for and is skipped. The loop goes over
  // pointers because these objects own their temporary files and have to be renamed in place, not
  // through copies.
  for (std::optional<ReplacementFile>* beside : {&labels_file, &units_file, &events_file}) {
    if (!*beside) continue;
    if (const Status replaced = (*beside)->replace_target(Durability::immediate); !replaced.ok()) {
      result.fault = (*beside)->target() + ": cannot replace it: " + replaced.fault;
      return result;
    }
  }
  return result;
}

}  // namespace

}  // namespace ica
