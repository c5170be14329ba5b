// Converting one matrix file into another, the formats told by the file name extensions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/channel_choice.h"
#include "formats/csv_file.h"
#include "formats/file_kind.h"
#include "formats/recording_header.h"

namespace ica {

// What a step between reading and writing did to the channels: lines for the console, or why
// it could not.
struct ChannelStepResult {
  std::string notes;                  // each line ending in a newline
  std::vector<std::string> warnings;  // lines for standard error
  std::string fault;
};
// The step, given the channels (a row each) and their sample rate in hertz (0 when unknown).
using ChannelStep = std::function<ChannelStepResult(itpp::mat& channels, double sample_rate)>;

struct ConversionRequest {
  std::string input;
  std::string output;
  FileKind input_kind;
  FileKind output_kind;
  CsvLayout csv_layout = CsvLayout::channels_in_columns;
  std::string variable;  // .mat variable; empty for the default
  int sample_rate = 0;   // audio and recording output; 0 for that of the input
  std::string like;      // a recording whose header a recording output takes; empty for none
  // The channels of `like` whose header is taken, as choose_channels takes them; empty for all.
  std::string like_channels;
  std::string labels_file;     // where the channel labels go, one a line; empty for nowhere
  bool transpose = false;      // rows of the input are samples
  ChannelStep before_writing;  // a filter, say; empty for none
  // The channels of the input to convert, as choose_channels takes them; empty for all.
  std::string channels;
  std::string events_file;    // where a recording's events go as CSV; empty for nowhere
  std::string mixing_file;    // .set output: A and W of a decomposition written with the data;
  std::string unmixing_file;  // empty for none
  // Recording output: the unit written for the channels that have none; empty for none.
  std::string unit;
  std::string units_file;  // where the channels' units go, one a line; empty for nowhere
};

struct Conversion {
  int rows = 0;               // channels
  int columns = 0;            // samples
  int sample_rate = 0;        // of audio output
  double scale = 1;           // what audio output multiplied every value by
  double recording_rate = 0;  // of a recording read or written; 0 when there is none
  // Of the channels of a recording written, or else read, as its file spells them ("" for none);
  // empty when neither is a recording.
  std::vector<std::string> units;
  std::vector<std::string> labels;  // of the channels, when the input or --like names them
  std::int64_t padded_samples = 0;  // added to fill the last EDF or BDF data record
  std::string notes;                // what the step before writing said it did
  std::string reading_note;         // "FILE: what the reading left out", a line of the report
  // For standard error, a line each, after a conversion that went through.
  std::vector<std::string> warnings;
  std::string fault;   // "FILE: where: what", empty on success
  std::string advice;  // a line for standard error after the fault: the way on
};

// Reads the input, converts it and replaces the output with the result, only when it is
// complete: the result is written to a temporary file created beside the output, which is renamed
// over it, or removed on any failure. A BrainVision header's data and marker files (OUT with .eeg
// and .vmrk) are written so too, and renamed into place before it. A refusal names the file and
// the position in it.
Conversion convert_file(const ConversionRequest& request);

// What was read of an input: its matrix, and what it says of its channels and sample rate.
struct ConversionInput {
  itpp::mat matrix;
  int sample_rate = 0;           // of audio
  RecordingHeader header;        // of a recording; the labels and rate of a CSV file too
  std::string note;              // what the reading left out of the matrix
  bool channels_chosen = false;  // the reader has taken the channels the request picks
  ChannelRefusal channels_refused = ChannelRefusal::none;
  std::string fault;
};

// The part of convert_file after the reading: `input` stands for `request.input`, which is
// named in messages only, and is written to `request.output` as convert_file writes.
Conversion convert_matrix(const ConversionRequest& request, ConversionInput input);

// Where `matrix` holds a value that is not a finite number ("channel 2, sample 7 is -inf",
// counted from 1), or empty when it holds none: nothing of the kind is written as a result.
std::string non_finite_value(const itpp::mat& matrix);

// The line that tells what a successful conversion did: "a.csv -> a.txt: 4 channels x 400
// samples", and for audio the sample rate and the factor every value was scaled by; for a
// recording the unit, the sample rate and the labels: "rec.edf -> X_1.txt: 2 channels x 512
// samples in uV at 256 Hz (Fp1, Fp2)"; then the note of the reading, when there is one. Units
// that differ are named with the channels of each but the most common: "in uV and mV (2
// channels: ECG, EMG)"; a channel without one is of "no stated unit".
std::string conversion_report(const ConversionRequest& request, const Conversion& conversion);

// Why `unit` (UTF-8, as given on a command line) cannot be the unit of the channels of a
// recording `output`; empty when it can.
std::string unit_refusal(const std::string& unit, const FileKind& output);

}  // namespace ica
