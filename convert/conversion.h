// Converting one matrix file into another, the formats told by the file name extensions.
#pragma once

#include <optional>
#include <string>

#include "formats/audio_file.h"
#include "formats/csv_file.h"

namespace ica {

enum class FileFormat { matrix_text, csv, npy, mat, audio };

struct FileKind {
  FileFormat format;
  AudioFormat audio;  // what is written, for audio
};

// The kind of file a name stands for by its extension, in any letter case; nullopt when the
// extension names none.
std::optional<FileKind> file_kind_of(const std::string& file_name);

// The extensions known, for messages and help: ".txt .csv .npy .mat .wav ...".
std::string known_extensions();

struct ConversionRequest {
  std::string input;
  std::string output;
  FileKind input_kind;
  FileKind output_kind;
  CsvLayout csv_layout = CsvLayout::channels_in_columns;
  std::string variable;  // .mat variable; empty for the default
  int sample_rate = 0;   // audio output; 0 for that of the audio input
};

struct Conversion {
  int rows = 0;         // channels
  int columns = 0;      // samples
  int sample_rate = 0;  // of audio output
  double scale = 1;     // what audio output multiplied every value by
  std::string fault;    // "FILE: where: what", empty on success
};

// Reads the input, converts it and replaces the output with the result, only when it is
// complete: the result is written to a temporary file created beside the output, which is renamed
// over it, or removed on any failure. A refusal names the file and the position in it.
Conversion convert_file(const ConversionRequest& request);

// The line that tells what a successful conversion did: "a.csv -> a.txt: 4 channels x 400
// samples", and for audio the sample rate and the factor every value was scaled by.
std::string conversion_report(const ConversionRequest& request, const Conversion& conversion);

}  // namespace ica
