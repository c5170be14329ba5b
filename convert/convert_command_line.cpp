#include "convert_command_line.h"

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "mat_file.h"

namespace ica {

namespace {

const char* const kUsage = "Usage: ica_convert [OPTION]... IN OUT\n";

const char* const kHelp =
    "Convert a matrix between file formats: the matrix text files of ica_batch\n"
    "(.txt), CSV (.csv), NumPy (.npy), MATLAB (.mat) and audio (.wav, .flac, ...).\n"
    "The formats come from the extensions of IN and OUT, in any letter case.\n"
    "Rows of a matrix are channels, columns are samples.\n"
    "\n"
    "Options:\n"
    "      --channels-in-rows  CSV: a channel per row (default: a channel per\n"
    "                          column, rows are samples)\n"
    "      --variable=NAME     .mat: the variable to read (default: the only 2-D\n"
    "                          real numeric one) and to write (default: X)\n"
    "      --rate=HZ           audio output: the sample rate (default: that of an\n"
    "                          audio input; required for any other input)\n"
    "  -h, --help              display this help and exit\n"
    "      --version           output version information and exit\n"
    "\n"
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
    "  ica_convert --variable data measurements.mat X_2.txt\n"
    "\n"
    "Exit status:\n"
    "  0  the file was converted\n"
    "  1  the input was refused or the output could not be written; OUT is as it was\n"
    "  2  command-line error\n"
    "\n"
    "See ica_convert(1) for the formats in detail.\n";

ConvertCommandLine finished(int status) {
  ConvertCommandLine command_line;
  command_line.exit_now = true;
  command_line.exit_status = status;
  return command_line;
}

ConvertCommandLine command_line_error(const std::string& message, std::ostream& errors) {
  errors << "ica_convert: " << message << "\n"
         << kUsage << "Try 'ica_convert --help' for more information.\n";
  return finished(kCommandLineErrorStatus);
}

enum class Option { channels_in_rows, variable, rate, help, version };

struct LongOption {
  const char* name;
  Option option;
  bool takes_value;
};

const LongOption kLongOptions[] = {
    {"channels-in-rows", Option::channels_in_rows, false},
    {"variable", Option::variable, true},
    {"rate", Option::rate, true},
    {"help", Option::help, false},
    {"version", Option::version, false},
};

// from_chars takes exactly an optional minus and decimal digits, so "+3", " 3" and "3x" are
// refused.
bool parse_sample_rate(const std::string& text, int& rate) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || value < 1) return false;
  rate = value;
  return true;
}

// The options as given, before they are checked against the operands.
struct Given {
  bool channels_in_rows = false;
  bool variable_given = false;
  std::string variable;
  bool rate_given = false;
  std::string rate;
  std::vector<std::string> operands;
};

ConvertCommandLine checked_request(const Given& given, std::ostream& errors) {
  if (given.operands.empty()) return command_line_error("missing operands IN and OUT", errors);
  if (given.operands.size() == 1) {
    return command_line_error("missing operand OUT after '" + given.operands[0] + "'", errors);
  }
  if (given.operands.size() > 2) {
    return command_line_error("extra operand '" + given.operands[2] + "'", errors);
  }
  ConvertCommandLine command_line;
  ConversionRequest& request = command_line.request;
  request.input = given.operands[0];
  request.output = given.operands[1];
  for (const std::string* name : {&request.input, &request.output}) {
    const std::optional<FileKind> kind = file_kind_of(*name);
    if (!kind) {
      return command_line_error("cannot tell the format of '" + *name +
                                    "' from its extension (known: " + known_extensions() + ")",
                                errors);
    }
    (name == &request.input ? request.input_kind : request.output_kind) = *kind;
  }
  const FileFormat in = request.input_kind.format;
  const FileFormat out = request.output_kind.format;

  request.channels_in_rows = given.channels_in_rows;
  if (given.channels_in_rows && in != FileFormat::csv && out != FileFormat::csv) {
    return command_line_error("--channels-in-rows applies to CSV files, and neither '" +
                                  request.input + "' nor '" + request.output + "' is one",
                              errors);
  }
  if (given.variable_given) {
    if (in != FileFormat::mat && out != FileFormat::mat) {
      return command_line_error("--variable applies to .mat files, and neither '" + request.input +
                                    "' nor '" + request.output + "' is one",
                                errors);
    }
    if (given.variable.empty()) return command_line_error("--variable needs a name", errors);
    if (out == FileFormat::mat && !is_mat_variable_name(given.variable)) {
      return command_line_error(
          "invalid variable name '" + given.variable +
              "': MATLAB names are a letter, then letters, digits or underscores, 63 at most",
          errors);
    }
    request.variable = given.variable;
  }
  if (given.rate_given) {
    if (out != FileFormat::audio) {
      return command_line_error(
          "--rate applies to audio output, and '" + request.output + "' is not audio", errors);
    }
    if (!parse_sample_rate(given.rate, request.sample_rate)) {
      return command_line_error("invalid sample rate '" + given.rate +
                                    "': --rate needs a whole number of hertz, at least 1",
                                errors);
    }
  } else if (out == FileFormat::audio && in != FileFormat::audio) {
    return command_line_error(
        "audio output needs --rate HZ: '" + request.input + "' has no sample rate", errors);
  }
  return command_line;
}

}  // namespace

ConvertCommandLine parse_convert_command_line(int argc, const char* const* argv, std::ostream& out,
                                              std::ostream& errors) {
  Given given;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
      given.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    Option option;
    std::string value;
    bool has_value = false;
    if (argument.rfind("--", 0) == 0) {
      const std::size_t equals = argument.find('=');
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      has_value = equals != std::string::npos;
      if (has_value) value = argument.substr(equals + 1);
      // An exact name, or else the one name it abbreviates.
      std::vector<const LongOption*> matches;
      for (const LongOption& candidate : kLongOptions) {
        const std::string full = candidate.name;
        if (full == name) {
          matches = {&candidate};
          break;
        }
        if (full.rfind(name, 0) == 0) matches.push_back(&candidate);
      }
      if (matches.empty())
        return command_line_error("unrecognized option '" + argument + "'", errors);
      if (matches.size() > 1) {
        std::string possibilities;
        for (const LongOption* match : matches)
          possibilities += std::string(" '--") + match->name + "'";
        return command_line_error("option '" + argument.substr(0, equals) +
                                      "' is ambiguous; possibilities:" + possibilities,
                                  errors);
      }
      const LongOption& matched = *matches.front();
      option = matched.option;
      const std::string full = std::string("--") + matched.name;
      if (has_value && !matched.takes_value) {
        return command_line_error("option '" + full + "' doesn't allow an argument", errors);
      }
      if (matched.takes_value && !has_value) {
        if (i + 1 == argc)
          return command_line_error("option '" + full + "' requires an argument", errors);
        value = argv[++i];
      }
    } else {
      // Only -h is short: "-hx" and "-x" name the first letter that is not.
      for (std::size_t letter = 1; letter < argument.size(); ++letter) {
        if (argument[letter] != 'h') {
          return command_line_error("invalid option -- '" + argument.substr(letter, 1) + "'",
                                    errors);
        }
      }
      option = Option::help;
    }
    switch (option) {
      case Option::help:
        out << kUsage << kHelp << std::flush;
        return finished(0);
      case Option::version:
        out << version_text("ica_convert",
                            ", libsndfile " ICA_SNDFILE_VERSION " and libmatio " ICA_MATIO_VERSION)
            << std::flush;
        return finished(0);
      case Option::channels_in_rows:
        given.channels_in_rows = true;
        break;
      case Option::variable:
        given.variable_given = true;
        given.variable = value;
        break;
      case Option::rate:
        given.rate_given = true;
        given.rate = value;
        break;
    }
  }
  return checked_request(given, errors);
}

}  // namespace ica
