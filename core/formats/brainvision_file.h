// BrainVision recordings: the header (.vhdr), the marker file (.vmrk) and the binary data file
// the header names, read as BrainVision Recorder and the other exporters write them, and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <itpp/base/mat.h>

#include "files/matrix_file.h"
#include "formats/biosignal_file.h"
#include "formats/recording_header.h"

namespace ica {

// The header's BinaryFormat.
enum class BrainVisionSampleType { int16, uint16, int32, float32 };

struct BrainVisionChannel {
  std::string label;      // UTF-8, whatever the header's code page
  std::string reference;  // the reference channel's name; empty for the common one
  double resolution = 1;  // `unit`s per stored step
  std::string unit;       // as the header spells it, with µ as "u": "uV" when it gives none
};

// What a header says, each value checked; `fault` is "line N: what" when it does not hold.
struct BrainVisionHeader {
  std::string data_file;    // a name in the header's folder
  std::string marker_file;  // empty for none
  int data_file_line = 0;   // where they are named, for messages
  int marker_file_line = 0;
  bool vectorized =
      false;  // a channel after the other, else multiplexed (a sample after the other)
  BrainVisionSampleType sample_type = BrainVisionSampleType::int16;
  bool big_endian = false;
  double sample_rate = 0;                   // hertz, from SamplingInterval
  std::optional<std::int64_t> data_points;  // per channel, when the header states them
  int data_points_line = 0;
  std::vector<BrainVisionChannel> channels;
  std::string fault;
};

// The header text as the file holds it: any letter case in section and key names, a UTF-8
// byte-order mark, CRLF or LF, comment lines, Codepage UTF-8, ANSI or Latin-1, and a [Comment]
// section of free text at its end.
BrainVisionHeader parse_brainvision_header(std::string_view text);

// The bytes a stored sample of `type` takes.
int brainvision_sample_bytes(BrainVisionSampleType type);

// The samples of the data file `bytes` in their channels' units, a channel per row; a length
// that is not a whole number of samples of every channel, or not the header's DataPoints, and a
// stored value that is not finite are refused.
MatrixText decode_brainvision_samples(const BrainVisionHeader& header, std::string_view bytes);

struct BrainVisionMarkers {
  std::vector<RecordingEvent> events;  // in onset order
  std::string start_date;              // of the first "New Segment" that has one: "dd.mm.yy"
  std::string start_time;              // "hh.mm.ss"
  std::string fault;                   // "line N: what"
};

// A marker file's markers as events of a recording of `sample_rate`: the onset of the sample a
// marker's position names (the first is 1), its size in samples as the duration, and
// "TYPE/DESCRIPTION" as the description ("Stimulus/S  1"), as MNE-Python names its annotations.
BrainVisionMarkers parse_brainvision_markers(std::string_view text, double sample_rate);

// Reads the header `file_name`, the data file it names and its marker file (the events). The
// companions are taken from the header's own folder only, each a regular file that is no link,
// opened without blocking and read through the descriptor that was checked; the data file's
// length must be what the header and its sample type imply. With `header_only`, the samples are
// checked but not read.
BiosignalRead read_brainvision(const std::string& file_name, bool header_only = false);

// The data and marker files written with the header `header_file`: its name with .eeg and .vmrk
// in place of its extension, beside it, and the names the header gives them.
struct BrainVisionCompanions {
  std::string data_path;
  std::string marker_path;
  std::string data_name;
  std::string marker_name;
};
BrainVisionCompanions brainvision_companions(const std::string& header_file);

struct BrainVisionFiles {
  std::string header;   // the .vhdr
  std::string markers;  // the .vmrk
  std::string data;     // the data file
  std::string fault;
};

// The unit of a channel whose unit field is empty, which the writer writes for a channel without
// a unit and for "uV".
inline constexpr const char* kBrainVisionDefaultUnit = "\xC2\xB5V";

// The three files of `matrix` (a channel per row, finite values) with `header`'s labels, units,
// rate, start and events; `data_file` and `marker_file` are the names the header and marker file
// give their companions. Samples are IEEE_FLOAT_32, multiplexed, which every BrainVision reader
// takes (MNE-Python and EEGLAB read no 64-bit type); an event's description "TYPE/DESCRIPTION"
// becomes its marker's type and description, one without a slash a Comment.
BrainVisionFiles format_brainvision(const itpp::mat& matrix, const RecordingHeader& header,
                                    const std::string& data_file, const std::string& marker_file);

}  // namespace ica
