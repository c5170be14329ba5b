// The header of EDF, EDF+ and BDF files, field by field as the formats' descriptions lay it out:
// checked before the recording is handed to the biosignal library, which trusts it, and written
// with the data for output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/recording_header.h"

namespace ica {

// EDF stores 16-bit samples, BDF 24-bit ones; the header layout is the same.
enum class EdfVariant { edf, bdf };

// The 256 bytes before the signals' fields, and the 256 bytes each signal adds to the header.
inline constexpr int kEdfFixedHeaderBytes = 256;
inline constexpr int kEdfSignalHeaderBytes = 256;

struct EdfSignal {
  std::string label;
  std::string transducer;
  std::string unit;
  std::string prefiltering;
  double physical_minimum = 0;
  double physical_maximum = 0;
  std::int64_t digital_minimum = 0;
  std::int64_t digital_maximum = 0;
  std::int64_t samples_per_record = 0;
};

struct EdfHeader {
  std::string patient;
  std::string recording;
  std::string start_date;
  std::string start_time;
  std::string reserved;  // "EDF+C", "EDF+D", "24BIT", ...
  std::int64_t header_bytes = 0;
  std::int64_t records = 0;  // as the file will be read: -1 in the file is counted from its size
  double record_duration = 0;
  std::vector<EdfSignal> signals;
  std::int64_t record_bytes = 0;
  std::string fault;  // "header byte B (FIELD): what", empty when the header holds
};

// Checks the header at the start of `bytes`, a file of `file_size` bytes (only its header needs
// to be in `bytes`): the version, every number field, a header length that matches the signal
// count, and data records that the file holds whole. The strings are the fields as the file has
// them, without their padding blanks.
EdfHeader parse_edf_header(std::string_view bytes, std::uint64_t file_size, EdfVariant variant);

// The length of the whole header, from its first 256 bytes; 0 when they cannot tell it.
std::int64_t edf_header_length(std::string_view fixed_header);

// EDF+ keeps its annotations in signals of this label; they hold no samples of a channel.
bool is_annotation_signal(const EdfSignal& signal);

// The header of the data signals. The sample rate is 0 when they do not share one.
RecordingHeader recording_header_of(const EdfHeader& header);

// "Fp1, Fp2 at 256 Hz; ECG at 512 Hz": the data signals grouped by their rate, in file order,
// for a refusal of a recording whose channels differ.
std::string sample_rates_of(const EdfHeader& header);

struct EdfWrite {
  std::string bytes;
  std::int64_t padded_samples = 0;  // repeated at the end to fill the last data record
  std::string fault;
};

// The file of `matrix` (a channel per row, finite values, in `header.units`) with the fields of
// `header`, which has a label and unit per row (empty strings are written blank) and a positive
// whole sample rate. Each channel's physical range is that of its values rounded outward to the
// field's 8 characters, and spans the whole digital range, so no value is clipped and the steps
// are as fine as the format allows. Text outside printable ASCII is replaced ("µV" becomes
// "uV"), and fields are cut to their width.
EdfWrite format_edf(const itpp::mat& matrix, const RecordingHeader& header, EdfVariant variant);

// The text of at most 8 characters for `value` in a header number field, rounded up or down so
// that it does not cross `value`.
std::string edf_number_text(double value, bool round_up);

}  // namespace ica
