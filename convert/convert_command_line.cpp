#include "convert/convert_command_line.h"

#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "files/text.h"
#include "formats/mat_file.h"

namespace ica {

const ProgramText kConvertProgram = {
    "ica_convert",
    "IN OUT",
    "Convert a matrix between file formats: the matrix text files of ica_batch\n"
    "(.txt), CSV (.csv), NumPy (.npy), MATLAB (.mat) and audio (.wav, .flac, ...).\n"
    "The formats come from the extensions of IN and OUT, in any letter case.\n"
    "Rows of a matrix are channels, columns are samples.\n",
    "Formats:\n"
    "  .txt   \"rows columns\", then the values row by row; written in the shortest\n"
    "         text that reads back to the same double\n"
    "  .csv   RFC 4180, numbers only; a first row without numbers is a header;\n"
    "         written with CRLF and, with a channel per column, the header\n"
    "         channel_1,...,channel_N\n"
    "  .npy   2-D float32, float64 or integer arrays, C or Fortran order; written as\n"
    "         float64 in C order, format version 1.0\n"
    "  .mat   any version libmatio reads; written as MAT 5, one double variable\n"
    "  audio  .wav .flac .ogg .oga .opus .mp3 .aiff .aif .au .snd .caf .w64 .rf64\n"
    "         through libsndfile: samples read as doubles in [-1, 1); written as\n"
    "         16-bit PCM (Vorbis, Opus, MP3 for those), scaled by one factor so\n"
    "         that the largest magnitude is full scale\n"
    "\n"
    "Examples:\n"
    "  ica_convert recording.wav X_1.txt\n"
    "  ica_convert --rate 8000 S_1.txt S_1.wav\n"
    "  ica_convert --variable data measurements.mat X_2.txt\n",
    "  0  the file was converted\n"
    "  1  the input was refused or the output could not be written; OUT is as it was\n"
    "  2  command-line error\n",
    ", libsndfile " ICA_SNDFILE_VERSION " and libmatio " ICA_MATIO_VERSION,
};

namespace {

const std::vector<OptionSpec> kConvertOptions = {
    {"channels-in-rows", 0, nullptr,
     "CSV: a channel per row (default: a channel per column,\n"
     "rows are samples)"},
    {"variable", 0, "NAME",
     ".mat: the variable to read (default: the only 2-D real\n"
     "numeric one) and to write (default: X)"},
    {"rate", 0, "HZ",
     "audio output: the sample rate (default: that of an audio\n"
     "input; required for any other input)"},
    directory_option("take IN and OUT from DIR"),
    quiet_option("leave out the line that reports the conversion"),
};

bool parse_sample_rate(const std::string& text, int& rate) {
  const std::optional<int> value = parse_number<int>(text);
  if (!value || *value < 1) return false;
  rate = *value;
  return true;
}

CommandLine<ConversionRequest> refuse(const std::string& message, std::ostream& errors) {
  return refused<ConversionRequest>(kConvertProgram, message, errors);
}

CommandLine<ConversionRequest> checked_request(const Arguments& arguments, std::ostream& errors) {
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.empty()) return refuse("missing operands IN and OUT", errors);
  if (operands.size() == 1) {
    return refuse("missing operand OUT after '" + operands[0] + "'", errors);
  }
  if (operands.size() > 2) {
    return refuse("extra operand '" + operands[2] + "'", errors);
  }
  CommandLine<ConversionRequest> command_line;
  ConversionRequest& request = command_line.options;
  request.input = operands[0];
  request.output = operands[1];
  for (const std::string* name : {&request.input, &request.output}) {
    const std::optional<FileKind> kind = file_kind_of(*name);
    if (!kind) {
      return refuse("cannot tell the format of '" + *name +
                        "' from its extension (known: " + known_extensions() + ")",
                    errors);
    }
    (name == &request.input ? request.input_kind : request.output_kind) = *kind;
  }
  const FileFormat in = request.input_kind.format;
  const FileFormat out = request.output_kind.format;

  if (arguments.has("channels-in-rows")) {
    if (in != FileFormat::csv && out != FileFormat::csv) {
      return refuse("--channels-in-rows applies to CSV files, and neither '" + request.input +
                        "' nor '" + request.output + "' is one",
                    errors);
    }
    request.csv_layout = CsvLayout::channels_in_rows;
  }
  if (const std::optional<std::string> variable = arguments.value("variable")) {
    if (in != FileFormat::mat && out != FileFormat::mat) {
      return refuse("--variable applies to .mat files, and neither '" + request.input + "' nor '" +
                        request.output + "' is one",
                    errors);
    }
    if (variable->empty()) return refuse("--variable needs a name", errors);
    if (out == FileFormat::mat && !is_mat_variable_name(*variable)) {
      return refuse(
          "invalid variable name '" + *variable +
              "': MATLAB names are a letter, then letters, digits or underscores, 63 at most",
          errors);
    }
    request.variable = *variable;
  }
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    if (out != FileFormat::audio) {
      return refuse("--rate applies to audio output, and '" + request.output + "' is not audio",
                    errors);
    }
    if (!parse_sample_rate(*rate, request.sample_rate)) {
      return refuse(
          "invalid sample rate '" + *rate + "': --rate needs a whole number of hertz, at least 1",
          errors);
    }
  } else if (out == FileFormat::audio && in != FileFormat::audio) {
    return refuse("audio output needs --rate HZ: '" + request.input + "' has no sample rate",
                  errors);
  }
  command_line.directory = arguments.value("directory");
  command_line.quiet = arguments.has("quiet");
  return command_line;
}

}  // namespace

CommandLine<ConversionRequest> parse_convert_command_line(int argc, const char* const* argv,
                                                          std::ostream& out, std::ostream& errors) {
  const Arguments arguments =
      parse_arguments(argc, argv, kConvertProgram, kConvertOptions, out, errors);
  if (arguments.exit_status) return ended<ConversionRequest>(*arguments.exit_status);
  return checked_request(arguments, errors);
}

}  // namespace ica
