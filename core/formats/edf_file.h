// EDF, EDF+ and BDF files, field by field as the formats' descriptions lay them out: the header
// checked whole before a sample is read, the samples scaled by the header's ranges into the units
// the file states, EDF+ annotations and BioSemi's trigger codes kept as events, and the file
// written with the data and events for output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <itpp/base/mat.h>

#include "formats/channel_choice.h"
#include "formats/recording_header.h"

namespace ica {

// EDF stores 16-bit samples, BDF 24-bit ones; the header layout is the same.
enum class EdfVariant { edf, bdf };

// The 256 bytes before the signals' fields, and the 256 bytes each signal adds to the header.
inline constexpr int kEdfFixedHeaderBytes = 256;
inline constexpr int kEdfSignalHeaderBytes = 256;

// The sample rates read, in hertz; beyond them a header is damaged rather than a recording.
inline constexpr double kLowestSampleRate = 1e-3;
inline constexpr double kHighestSampleRate = 1e6;

// The text fields are Latin-1 in the file (the formats allow ASCII only, but writers put "µV" and
// accented names there, and every reader takes them so); here they are UTF-8, without their
// padding blanks.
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
  EdfVariant variant = EdfVariant::edf;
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
// count, rates within the bounds above, ranges that scale, and data records that fill the rest of
// the file exactly.
EdfHeader parse_edf_header(std::string_view bytes, std::uint64_t file_size, EdfVariant variant);

// The length of the whole header, from its first 256 bytes; 0 when they cannot tell it.
std::int64_t edf_header_length(std::string_view fixed_header);

// EDF+ keeps its annotations in signals of this label; they hold no samples of a channel.
bool is_annotation_signal(const EdfSignal& signal);

// BioSemi's trigger channel of a BDF file ("Status"): its samples are trigger codes and the
// amplifier's status bits, no channel of the matrix.
bool is_trigger_signal(const EdfHeader& header, const EdfSignal& signal);

// The places in `header.signals` of the channels of the matrix: neither annotations nor triggers.
std::vector<int> data_signals(const EdfHeader& header);

// The header of the data signals `chosen` (places in `header.signals`). The sample rate is 0 when
// they do not share one.
RecordingHeader recording_header_of(const EdfHeader& header, const std::vector<int>& chosen);
RecordingHeader recording_header_of(const EdfHeader& header);

// "Fp1, Fp2 at 256 Hz; ECG at 512 Hz": the signals `chosen` grouped by their rate, in file
// order, for a refusal of channels whose rates differ.
std::string sample_rates_of(const EdfHeader& header, const std::vector<int>& chosen);
std::string sample_rates_of(const EdfHeader& header);

// What the annotation signal of one data record holds: its time-keeping annotation (the record's
// start, in seconds from the header's start time) and its events, onsets as the file gives them.
struct EdfRecordAnnotations {
  bool has_start = false;
  double start = 0;
  std::vector<RecordingEvent> events;
  std::string fault;  // "byte B: what", empty when every annotation list is whole
};

// Reads the annotation lists of EDF+ ("+onset\x15duration\x14text\x14...\x14\0", up to the
// first NUL where a list would start); `first_in_record` when these bytes open the record, whose
// first list then keeps its time.
EdfRecordAnnotations parse_edf_annotations(std::string_view bytes, bool first_in_record);

// The events of BioSemi's trigger channel: one where the trigger code (the low 16 bits; the
// higher ones are the amplifier's status) changes to one that is not 0, described by its number,
// at `rate` samples a second. The code of the first sample is where the recording starts, no
// event.
std::vector<RecordingEvent> trigger_events(const std::vector<std::int32_t>& status, double rate);

struct EdfRead {
  itpp::mat matrix;  // empty when only the header was asked for
  RecordingHeader header;
  std::string note;  // what was left out of the matrix, for a line of the report
  ChannelRefusal channels_refused = ChannelRefusal::none;  // when that is the fault
  std::string fault;  // "where: what" (the caller names the file), empty on success
};

// Reads the file `file_name` of `variant`: the data channels, or those `channels` picks (a list
// as choose_channels takes it; empty for all), which must share one sample rate, in the units the
// file states, as digital * (physical range / digital range) + offset; the events of its
// annotation signals and, for BDF, of its trigger channel. EDF+D is read when its records follow
// each other without a gap, and refused otherwise, as a matrix would close the gaps up. With
// `header_only`, the samples of the channels are not read, the events are.
EdfRead read_edf(const std::string& file_name, EdfVariant variant, bool header_only = false,
                 std::string_view channels = {});

struct EdfWrite {
  std::string bytes;
  std::int64_t padded_samples = 0;  // repeated at the end to fill the last data record
  std::string fault;
};

// The file of `matrix` (a channel per row, finite values, in `header.units`) with the fields of
// `header`, which has a label and unit per row (empty strings are written blank) and a positive
// whole sample rate. Each channel's physical range is that of its values rounded outward to the
// field's 8 characters, and spans the whole digital range, so no value is clipped and the steps
// are as fine as the format allows. The text fields are written in Latin-1 as they are read (a
// character beyond it becomes "_"), the units in ASCII as EDF+ spells them ("µV" becomes "uV");
// fields are cut to their width. With events, the file is EDF+C (BDF+C) with an annotation
// signal that holds them, each in the data record of its onset.
EdfWrite format_edf(const itpp::mat& matrix, const RecordingHeader& header, EdfVariant variant);

// The width of the physical dimension field, in characters.
inline constexpr std::size_t kEdfUnitWidth = 8;

// Why `unit` (UTF-8) cannot be written as it is in the physical dimension field of EDF or BDF:
// the field holds kEdfUnitWidth printable ASCII characters, "µ" written as "u"; empty when it
// can be.
std::string edf_unit_refusal(const std::string& unit);

// The text of at most 8 characters for `value` in a header number field, rounded up or down so
// that it does not cross `value`.
std::string edf_number_text(double value, bool round_up);

}  // namespace ica
