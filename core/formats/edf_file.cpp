/*
 * Reads EDF and BDF recordings into a matrix with a row per channel, and spells such a matrix as
 * one. Reading checks the header against the size of the file, picks the channels, which must
 * share one sample rate, and then walks the data records, scaling samples and gathering events
 * from the annotation lists and the trigger signal. Writing finds the range of each channel, a
 * record length and the annotation lists first, because the header states them, and then appends
 * header and records to one string. A fault stops either way and is handed back as text.
 */
#include "formats/edf_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "files/input_file.h"
#include "files/text.h"
#include "formats/channel_choice.h"
#include "formats/matrix_read.h"

namespace ica {

namespace {

// A field of the fixed header: where it starts and how wide it is.
struct Field {
  int offset;
  int width;
  const char* name;
};

// The fields follow each other without gaps: each offset is the one before plus its width, as 8 +
// 80 = 88, and the last ends at 252 + 4 = 256, the length of the fixed header.
constexpr Field kVersion{0, 8, "version"};
constexpr Field kPatient{8, 80, "patient"};
constexpr Field kRecording{88, 80, "recording"};
constexpr Field kStartDate{168, 8, "start date"};
constexpr Field kStartTime{176, 8, "start time"};
constexpr Field kHeaderBytes{184, 8, "header bytes"};
constexpr Field kReserved{192, 44, "reserved"};
constexpr Field kRecords{236, 8, "number of data records"};
constexpr Field kDuration{244, 8, "duration of a data record"};
constexpr Field kSignalCount{252, 4, "number of signals"};

// The signals' fields follow each other, each for every signal in turn.
struct SignalField {
  int width;
  const char* name;
};
constexpr SignalField kLabel{16, "label"};
constexpr SignalField kTransducer{80, "transducer type"};
constexpr SignalField kUnit{8, "physical dimension"};
constexpr SignalField kPhysicalMinimum{8, "physical minimum"};
constexpr SignalField kPhysicalMaximum{8, "physical maximum"};
constexpr SignalField kDigitalMinimum{8, "digital minimum"};
constexpr SignalField kDigitalMaximum{8, "digital maximum"};
constexpr SignalField kPrefiltering{80, "prefiltering"};
constexpr SignalField kSamplesPerRecord{8, "number of samples in each data record"};
constexpr SignalField kSignalReserved{32, "reserved"};
// The order is that of the file, and signal_field_offset sums the widths in it, so moving an entry
// moves the fields after it. The widths add up to 256 bytes for a signal.
constexpr SignalField kSignalFields[] = {
    kLabel,          kTransducer,     kUnit,         kPhysicalMinimum,  kPhysicalMaximum,
    kDigitalMinimum, kDigitalMaximum, kPrefiltering, kSamplesPerRecord, kSignalReserved};

// Four digits give the signal count; more than the library keeps would not be read.
constexpr int kMostSignals = 4096;

int bytes_per_sample(EdfVariant variant) {
  return variant == EdfVariant::bdf ? 3 : 2;
}

// The range of a signed sample of 24 bits for BDF and 16 bits for EDF. Reading refuses header
// ranges beyond it, and writing uses the whole of it.
std::int64_t digital_limit(EdfVariant variant, bool maximum) {
  if (variant == EdfVariant::bdf) return maximum ? 8388607 : -8388608;
  return maximum ? 32767 : -32768;
}

std::string at_byte(std::int64_t offset, const char* name) {
  return "header byte " + std::to_string(offset) + " (" + name + "): ";
}

std::string shown(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The fields hold printable ASCII, or Latin-1 as writers put it there; a control character is a
// sign of another format or damage.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const unsigned char code = static_cast<unsigned char>(ch);
    return code >= 32 && code != 127;
  });
}

// Reads the fields of the header while no fault has been found.
struct HeaderReader {
  // Each method returns false when it has set `fault` and leaves `value` as it was, so calls can
  // be chained with || and the chain stops at the first fault.
  std::string_view bytes;
  std::string fault;

  bool text(std::int64_t offset, int width, const char* name, std::string& value) {
    // The bytes must reach past the field: substr throws for an offset beyond the end and cuts a
    // field that crosses it. parse_edf_header therefore checks the length before it reads the
    // fixed fields, and again before those of the signals.
    std::string_view field = bytes.substr(static_cast<std::size_t>(offset), width);
    if (!printable(field)) {
      fault = at_byte(offset, name) + "not printable ASCII text";
      return false;
    }
    // The blanks that pad a field to its width are dropped, and Latin-1 becomes UTF-8, so the text
    // kept may take more bytes than the field did.
    value = utf8_from_latin1(trimmed(field, " "));
    return true;
  }

  bool integer(std::int64_t offset, int width, const char* name, std::int64_t& value) {
    std::string field;
    if (!text(offset, width, name, field)) return false;
    std::string_view digits = field;
    // A leading '+' is taken off before the number is parsed, so "+12" reads as 12; a '-' is left
    // for parse_number.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    const std::optional<std::int64_t> number = parse_number<std::int64_t>(digits);
    if (!number) {
      fault = at_byte(offset, name) + shown(field) + " is not a whole number";
      return false;
    }
    value = *number;
    return true;
  }

  bool real(std::int64_t offset, int width, const char* name, double& value) {
    std::string field;
    if (!text(offset, width, name, field)) return false;
    std::string_view digits = field;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    const std::optional<double> number = parse_number<double>(digits);
    // Infinite values and NaN are refused here, as scales and sample rates are computed from these
    // fields.
    if (!number || !std::isfinite(*number)) {
      fault = at_byte(offset, name) + shown(field) + " is not a number";
      return false;
    }
    value = *number;
    return true;
  }
};

// The byte where field `field` of signal `signal` starts, among `count` signals.
std::int64_t signal_field_offset(int count, const SignalField& field, int signal) {
  // With 2 signals, the unit of the second one starts at 256 + 16 * 2 + 80 * 2 = 448 for the whole
  // block of units, plus 8 * 1, at byte 456.
  std::int64_t offset = kEdfFixedHeaderBytes;
  for (const SignalField& before : kSignalFields) {
    // The names are compared as pointers. That works because the entries of kSignalFields are
    // copies of the named constants and hold the same pointers; a field built elsewhere might not
    // be found.
    if (before.name == field.name && before.width == field.width) break;
    offset += static_cast<std::int64_t>(before.width) * count;
  }
  return offset + static_cast<std::int64_t>(field.width) * signal;
}

const char* const kVersionEdf = "0       ";
// The literal is split because the hex escape would otherwise take the B that follows as one more
// of its digits.
const char* const kVersionBdf =
    "\xff"
    "BIOSEMI";

}  // namespace

std::int64_t edf_header_length(std::string_view fixed_header) {
  // 0 says that the length cannot be told. read_edf then goes on with the fixed part alone, and
  // parse_edf_header names what is wrong with it. For 19 signals the length is 256 + 19 * 256 =
  // 5120.
  if (fixed_header.size() < kEdfFixedHeaderBytes) return 0;
  HeaderReader reader{fixed_header, ""};
  std::int64_t count = 0;
  if (!reader.integer(kSignalCount.offset, kSignalCount.width, kSignalCount.name, count)) return 0;
  if (count < 1 || count > kMostSignals) return 0;
  return kEdfFixedHeaderBytes + count * kEdfSignalHeaderBytes;
}

EdfHeader parse_edf_header(std::string_view bytes, std::uint64_t file_size, EdfVariant variant) {
  EdfHeader header;
  header.variant = variant;
  // The header handed back with a fault keeps whatever was read before it, so a caller must look
  // at `fault` before it uses another field.
  const auto fail = [&header](std::string fault) {
    header.fault = std::move(fault);
    return header;
  };
  if (bytes.size() < kEdfFixedHeaderBytes) {
    return fail("the file ends at byte " + std::to_string(bytes.size()) +
                ", within the 256 bytes of the header");
  }
  const char* version = variant == EdfVariant::bdf ? kVersionBdf : kVersionEdf;
  // The version comes first, so that a file of another format is reported as such and not by some
  // field that makes no sense in it.
  if (bytes.substr(0, 8) != std::string_view(version, 8)) {
    return fail(at_byte(0, kVersion.name) + (variant == EdfVariant::bdf
                                                 ? "not 0xFF followed by 'BIOSEMI': not a BDF file"
                                                 : "not '0' and 7 blanks: not an EDF file"));
  }
  HeaderReader reader{bytes, ""};
  std::int64_t count = 0;
  std::int64_t stated_records = 0;
  // The fields are read in the order of the file and || stops at the first bad one, so the fault
  // names the earliest.
  if (!reader.text(kPatient.offset, kPatient.width, kPatient.name, header.patient) ||
      !reader.text(kRecording.offset, kRecording.width, kRecording.name, header.recording) ||
      !reader.text(kStartDate.offset, kStartDate.width, kStartDate.name, header.start_date) ||
      !reader.text(kStartTime.offset, kStartTime.width, kStartTime.name, header.start_time) ||
      !reader.integer(kHeaderBytes.offset, kHeaderBytes.width, kHeaderBytes.name,
                      header.header_bytes) ||
      !reader.text(kReserved.offset, kReserved.width, kReserved.name, header.reserved) ||
      !reader.integer(kRecords.offset, kRecords.width, kRecords.name, stated_records) ||
      !reader.real(kDuration.offset, kDuration.width, kDuration.name, header.record_duration) ||
      !reader.integer(kSignalCount.offset, kSignalCount.width, kSignalCount.name, count)) {
    return fail(reader.fault);
  }
  if (count < 1 || count > kMostSignals) {
    return fail(at_byte(kSignalCount.offset, kSignalCount.name) + std::to_string(count) +
                " signals: at least 1 and at most " + std::to_string(kMostSignals) + " are read");
  }
  // The length follows from the signal count, so the stated one is a check on both: 2 signals need
  // 256 + 2 * 256 = 768.
  const std::int64_t expected_header = kEdfFixedHeaderBytes + count * kEdfSignalHeaderBytes;
  if (header.header_bytes != expected_header) {
    return fail(at_byte(kHeaderBytes.offset, kHeaderBytes.name) +
                std::to_string(header.header_bytes) + " where " + std::to_string(count) +
                " signals make a header of " + std::to_string(expected_header) + " bytes");
  }
  // Two lengths are checked: that of the bytes given, which the signal fields are read from, and
  // that of the file, which the header length is subtracted from further down. Without the second
  // test that unsigned subtraction could wrap.
  if (static_cast<std::int64_t>(bytes.size()) < expected_header ||
      file_size < static_cast<std::uint64_t>(expected_header)) {
    return fail("the file ends at byte " +
                std::to_string(std::min<std::uint64_t>(bytes.size(), file_size)) +
                ", within the header of " + std::to_string(expected_header) + " bytes");
  }
  // Written as a negation so that only a duration above 0 passes; the sample rates are divided by
  // it.
  if (!(header.record_duration > 0)) {
    return fail(at_byte(kDuration.offset, kDuration.name) + shortest_text(header.record_duration) +
                " seconds: a recording of samples needs records of a positive duration");
  }

  const int signals = static_cast<int>(count);
  header.signals.resize(signals);
  const std::int64_t sample_bytes = bytes_per_sample(variant);
  const std::int64_t lowest = digital_limit(variant, false);
  const std::int64_t highest = digital_limit(variant, true);
  for (int s = 0; s < signals; ++s) {
    EdfSignal& signal = header.signals[s];
    const auto at = [&](const SignalField& field) {
      return signal_field_offset(signals, field, s);
    };
    if (!reader.text(at(kLabel), kLabel.width, kLabel.name, signal.label) ||
        !reader.text(at(kTransducer), kTransducer.width, kTransducer.name, signal.transducer) ||
        !reader.text(at(kUnit), kUnit.width, kUnit.name, signal.unit) ||
        !reader.real(at(kPhysicalMinimum), kPhysicalMinimum.width, kPhysicalMinimum.name,
                     signal.physical_minimum) ||
        !reader.real(at(kPhysicalMaximum), kPhysicalMaximum.width, kPhysicalMaximum.name,
                     signal.physical_maximum) ||
        !reader.integer(at(kDigitalMinimum), kDigitalMinimum.width, kDigitalMinimum.name,
                        signal.digital_minimum) ||
        !reader.integer(at(kDigitalMaximum), kDigitalMaximum.width, kDigitalMaximum.name,
                        signal.digital_maximum) ||
        !reader.text(at(kPrefiltering), kPrefiltering.width, kPrefiltering.name,
                     signal.prefiltering) ||
        !reader.integer(at(kSamplesPerRecord), kSamplesPerRecord.width, kSamplesPerRecord.name,
                        signal.samples_per_record)) {
      return fail(reader.fault);
    }
    const std::string which = " of signal " + std::to_string(s + 1);
    // Equal digital limits would make the scale divide by zero, and limits beyond the sample's
    // width could not occur in the data.
    if (signal.digital_minimum < lowest || signal.digital_maximum > highest ||
        signal.digital_minimum >= signal.digital_maximum) {
      return fail(at_byte(at(kDigitalMinimum), kDigitalMinimum.name) + "digital range " +
                  std::to_string(signal.digital_minimum) + " to " +
                  std::to_string(signal.digital_maximum) + which +
                  " is not an increasing range within " + std::to_string(lowest) + " to " +
                  std::to_string(highest));
    }
    // Only equal limits are refused. A minimum above the maximum passes and gives a negative
    // scale, which turns the signal's sign over.
    if (signal.physical_minimum == signal.physical_maximum) {
      return fail(at_byte(at(kPhysicalMinimum), kPhysicalMinimum.name) +
                  "physical minimum and maximum" + which + " are the same, " +
                  shortest_text(signal.physical_minimum) + ": its values cannot be scaled");
    }
    // The lower limit also keeps record_bytes above 0, which is divided by below; the upper one
    // keeps the sum over 4096 signals well within 64 bits.
    if (signal.samples_per_record < 1 || signal.samples_per_record > (1 << 24)) {
      return fail(at_byte(at(kSamplesPerRecord), kSamplesPerRecord.name) +
                  std::to_string(signal.samples_per_record) + which +
                  ": at least 1 and at most 16777216 samples are read");
    }
    header.record_bytes += signal.samples_per_record * sample_bytes;
  }

  // Annotation signals are passed over, since their sample count only gives the room for text and
  // their rate means nothing.
  for (int s = 0; s < signals; ++s) {
    const EdfSignal& signal = header.signals[s];
    if (is_annotation_signal(signal)) continue;
    const double rate = static_cast<double>(signal.samples_per_record) / header.record_duration;
    // A record of 1e-320 s gives no number at all.
    if (!std::isfinite(rate)) return fail("it gives no sample rate");
    if (rate < kLowestSampleRate || rate > kHighestSampleRate) {
      return fail(at_byte(kDuration.offset, kDuration.name) + "records of " +
                  shortest_text(header.record_duration) + " seconds give signal " +
                  std::to_string(s + 1) + " a rate of " + shortest_text(rate) +
                  " Hz; rates from 0.001 to 1000000 Hz are read");
    }
  }

  // Two signals of 256 samples of 2 bytes make a record of 1024 bytes, so 10240 bytes after the
  // header are 10 whole records. The stated count is held against this number.
  const std::uint64_t data_bytes = file_size - static_cast<std::uint64_t>(expected_header);
  const std::uint64_t record_bytes = static_cast<std::uint64_t>(header.record_bytes);
  const std::uint64_t whole_records = data_bytes / record_bytes;
  if (stated_records == -1) {
    // Left for the writer to fill in when it was interrupted: the file's size tells.
    if (data_bytes % record_bytes != 0) {
      return fail("the file holds " + std::to_string(data_bytes) +
                  " bytes after its header, not a whole number of data records of " +
                  std::to_string(header.record_bytes) + " bytes");
    }
    header.records = static_cast<std::int64_t>(whole_records);
  } else if (stated_records < 1) {
    return fail(at_byte(kRecords.offset, kRecords.name) + std::to_string(stated_records) +
                ": a recording of samples has at least one data record (or -1: unknown)");
  } else if (static_cast<std::uint64_t>(stated_records) > whole_records) {
    // Record whole_records + 1 is the first one the file does not hold completely.
    return fail("the file ends at byte " + std::to_string(file_size) + ", within data record " +
                std::to_string(whole_records + 1) + " of the " + std::to_string(stated_records) +
                " its header names (" + std::to_string(header.record_bytes) + " bytes each)");
  } else if (static_cast<std::uint64_t>(stated_records) != whole_records ||
             data_bytes % record_bytes != 0) {
    // More than the header accounts for: its sample counts or record count are wrong, and the
    // samples would be read out of place.
    return fail("the file holds " + std::to_string(data_bytes) + " bytes after its header, where " +
                std::to_string(stated_records) + " data records of " +
                std::to_string(header.record_bytes) + " bytes take " +
                std::to_string(static_cast<std::uint64_t>(stated_records) * record_bytes) +
                ": its header does not describe its data");
  } else {
    header.records = stated_records;
  }
  // Reached with 0 records when the count was stated as -1 and nothing follows the header.
  if (header.records < 1) {
    return fail("the file ends at byte " + std::to_string(file_size) +
                ", before its first whole data record of " + std::to_string(header.record_bytes) +
                " bytes");
  }
  // Matrix columns are counted in an int, so the samples of a channel over the whole file must fit
  // one.
  for (const EdfSignal& signal : header.signals) {
    if (is_annotation_signal(signal)) continue;
    if (signal.samples_per_record * header.records > std::numeric_limits<int>::max()) {
      return fail(at_byte(kRecords.offset, kRecords.name) + std::to_string(header.records) +
                  " records of " + std::to_string(signal.samples_per_record) +
                  " samples: more samples than a matrix can hold");
    }
  }
  return header;
}

bool is_annotation_signal(const EdfSignal& signal) {
  // The labels come here already trimmed of their blanks, and the letter case has to match.
  return signal.label == "EDF Annotations" || signal.label == "BDF Annotations";
}

bool is_trigger_signal(const EdfHeader& header, const EdfSignal& signal) {
  // Only BDF files have a trigger signal here; in an EDF file a signal labelled "Status" is an
  // ordinary channel.
  if (header.variant != EdfVariant::bdf || signal.label.size() != 6) return false;
  return lower_case(signal.label) == "status";
}

// The numbers come in the order of the file. They index header.signals, so with an annotation
// signal in between they differ from the matrix rows.
std::vector<int> data_signals(const EdfHeader& header) {
  std::vector<int> data;
  for (std::size_t s = 0; s < header.signals.size(); ++s) {
    const EdfSignal& signal = header.signals[s];
    if (!is_annotation_signal(signal) && !is_trigger_signal(header, signal)) {
      data.push_back(static_cast<int>(s));
    }
  }
  return data;
}

namespace {

double rate_of(const EdfHeader& header, const EdfSignal& signal) {
  const double rate = static_cast<double>(signal.samples_per_record) / header.record_duration;
  // A duration such as 0.004 has no exact double; the rate it stands for is whole.
  const double whole = std::round(rate);
  // Without this rounding, two signals of the same true rate, or a whole rate that a caller asks
  // for, could differ in the last bit. A rate below 0.5 rounds to 0 and is returned as it is.
  return std::fabs(rate - whole) <= 1e-9 * whole ? whole : rate;
}

}  // namespace

RecordingHeader recording_header_of(const EdfHeader& header, const std::vector<int>& chosen) {
  RecordingHeader recording;
  recording.patient = header.patient;
  recording.recording = header.recording;
  recording.start_date = header.start_date;
  recording.start_time = header.start_time;
  bool first = true;
  for (const int s : chosen) {
    const EdfSignal& signal = header.signals[s];
    const double rate = rate_of(header, signal);
    if (first) recording.sample_rate = rate;
    // A rate of 0 marks channels that differ. Once set it stays: the rates of data signals are
    // above 0, so each later one differs from 0 too.
    if (rate != recording.sample_rate) recording.sample_rate = 0;
    first = false;
    recording.labels.push_back(signal.label);
    recording.units.push_back(signal.unit);
    recording.transducers.push_back(signal.transducer);
    recording.prefilterings.push_back(signal.prefiltering);
  }
  // With no channel chosen there is no rate either.
  if (first) recording.sample_rate = 0;
  return recording;
}

RecordingHeader recording_header_of(const EdfHeader& header) {
  return recording_header_of(header, data_signals(header));
}

std::string sample_rates_of(const EdfHeader& header, const std::vector<int>& chosen) {
  // Groups keep the order in which their rates first appear, giving for example "Fp1, Fp2 at 256
  // Hz; ECG at 512 Hz". Rates are compared exactly, which the rounding in rate_of allows.
  std::vector<std::pair<double, std::string>> groups;
  for (const int s : chosen) {
    const EdfSignal& signal = header.signals[s];
    const double rate = rate_of(header, signal);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [rate](const auto& entry) { return entry.first == rate; });
    const std::string label = signal.label.empty() ? "(unlabelled)" : signal.label;
    if (group == groups.end()) {
      groups.emplace_back(rate, label);
    } else {
      group->second += ", " + label;
    }
  }
  std::string text;
  for (const auto& [rate, labels] : groups) {
    text += (text.empty() ? "" : "; ") + labels + " at " + shortest_text(rate) + " Hz";
  }
  return text;
}

std::string sample_rates_of(const EdfHeader& header) {
  return sample_rates_of(header, data_signals(header));
}

namespace {

// EDF+'s separators within an annotation list.
constexpr char kAfterOnset = '\x14';  // also after each annotation's text
constexpr char kBeforeDuration = '\x15';

// "+12.5", "-0.25": a sign, then digits with at most one point; nothing else, no exponent.
std::optional<double> tal_number(std::string_view text, bool signed_number) {
  // An onset must carry its sign and a duration must not. The sign is cut off before the digits
  // are checked and put back in the result, so "-0.25" is parsed as 0.25 and negated.
  if (signed_number) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  }
  const std::string_view digits = signed_number ? text.substr(1) : text;
  int points = 0;
  bool digit = false;
  for (const char ch : digits) {
    if (ch == '.') {
      ++points;
    } else if (ch >= '0' && ch <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // At least one digit is needed, so a lone "." or "+" is refused, as are two points.
  if (!digit || points > 1) return std::nullopt;
  const std::optional<double> value = parse_number<double>(digits);
  if (!value) return std::nullopt;
  return signed_number && text[0] == '-' ? -*value : *value;
}

}  // namespace

// A list is an onset, optionally byte 0x15 and a duration, then 0x14, then texts each closed by
// 0x14, and a NUL at the end. So "+12.5", 0x15, "0.5", 0x14, "Blink", 0x14, NUL gives one event at
// 12.5 s lasting 0.5 s.
EdfRecordAnnotations parse_edf_annotations(std::string_view bytes, bool first_in_record) {
  EdfRecordAnnotations read;
  const auto fail = [&read](std::size_t at, std::string what) {
    // The events found before the fault are dropped, so that a damaged block does not give half of
    // its events.
    read.events.clear();
    read.fault = "byte " + std::to_string(at) + ": " + std::move(what);
    return read;
  };
  bool first = first_in_record;
  std::size_t at = 0;
  // A NUL where a list should start is the padding that fills the signal's block, so the reading
  // ends there.
  while (at < bytes.size() && bytes[at] != '\0') {
    const std::size_t end_of_onset = bytes.find_first_of("\x14\x15", at);
    if (end_of_onset == std::string_view::npos) {
      return fail(at, "an annotation list without the end of its onset");
    }
    const std::optional<double> onset = tal_number(bytes.substr(at, end_of_onset - at), true);
    if (!onset) {
      return fail(at, "'" + std::string(bytes.substr(at, end_of_onset - at)) +
                          "' is not the onset of an annotation list (+ or -, then seconds)");
    }
    double duration = 0;
    // `at` stands on the separator after the onset. If a duration follows, it is moved on to the
    // 0x14 after that, so that in both cases the step below passes exactly one 0x14.
    at = end_of_onset;
    if (bytes[at] == kBeforeDuration) {
      const std::size_t end_of_duration = bytes.find(kAfterOnset, at + 1);
      if (end_of_duration == std::string_view::npos) {
        return fail(at + 1, "an annotation's duration without its end");
      }
      const std::optional<double> length =
          tal_number(bytes.substr(at + 1, end_of_duration - at - 1), false);
      if (!length) {
        return fail(at + 1, "'" + std::string(bytes.substr(at + 1, end_of_duration - at - 1)) +
                                "' is not the duration of an annotation (seconds)");
      }
      duration = *length;
      at = end_of_duration;
    }
    ++at;  // past the separator after the onset
    // One list may hold several texts; each becomes an event of its own with the list's onset and
    // duration.
    bool first_text = true;
    for (;;) {
      if (at >= bytes.size()) return fail(at, "an annotation list without its closing NUL");
      if (bytes[at] == '\0') {
        ++at;
        break;
      }
      const std::size_t end_of_text = bytes.find(kAfterOnset, at);
      if (end_of_text == std::string_view::npos) {
        return fail(at, "an annotation's text without its end");
      }
      const std::string_view text = bytes.substr(at, end_of_text - at);
      // An empty first text in the first list marks the list that keeps the time: its onset is the
      // start of the data record. Further texts in that list are still events, and empty texts
      // elsewhere are passed over.
      if (first && first_text && text.empty()) {
        read.has_start = true;
        read.start = *onset;
      } else if (!text.empty()) {
        read.events.push_back({*onset, duration, std::string(text)});
      }
      first_text = false;
      at = end_of_text + 1;
    }
    // Only the first list can give the record's start, whether it did or not.
    first = false;
  }
  return read;
}

std::vector<RecordingEvent> trigger_events(const std::vector<std::int32_t>& status, double rate) {
  std::vector<RecordingEvent> events;
  if (status.empty()) return events;
  // The code is in the low 16 bits; the bits above are masked off, so a change in them makes no
  // event. The first sample only sets the state to compare with, so a code already on at the start
  // gives no event.
  std::int32_t before = status.front() & 0xFFFF;
  for (std::size_t s = 1; s < status.size(); ++s) {
    const std::int32_t code = status[s] & 0xFFFF;
    // An event is the change to a code other than 0. At 2 Hz the codes 0, 0, 5, 5, 0, 5 give
    // events at 1 s and 2.5 s, and a change straight from 5 to 7 gives one for 7.
    if (code != before && code != 0) {
      events.push_back({static_cast<double>(s) / rate, 0, std::to_string(code)});
    }
    before = code;
  }
  return events;
}

namespace {

std::int32_t sample_at(const char* bytes, int size) {
  const auto byte = [bytes](int b) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[b]));
  };
  // The bytes come lowest first, and the cast to 16 bits brings the sign back.
  if (size == 2) return static_cast<std::int16_t>(byte(0) | byte(1) << 8);
  const std::uint32_t value = byte(0) | byte(1) << 8 | byte(2) << 16;
  // This extends the sign of 24 bits: 0xFFFFFF becomes 0x7FFFFF, and less 0x800000 that is -1,
  // while 0x000001 becomes 0x800001 and then 1.
  return static_cast<std::int32_t>(value ^ 0x800000u) - 0x800000;
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

EdfRead read_edf(const std::string& file_name, EdfVariant variant, bool header_only,
                 std::string_view channels) {
  EdfRead result;
  // What was filled in so far is cleared, so a refusal does not carry part of a matrix. The result
  // is moved out, so the caller must return straight after this.
  const auto fail = [&result](std::string fault) {
    result.matrix.set_size(0, 0);
    result.header = RecordingHeader();
    result.note.clear();
    result.fault = std::move(fault);
    return std::move(result);
  };
  const InputFile file(file_name);
  if (!file.fault().empty()) return fail(file.fault());
  // The header is read in two steps, as its length depends on the signal count in its first 256
  // bytes. If that count is unusable, the length is 0 and the first part is enough for
  // parse_edf_header to say why.
  BytesRead start = file.read_at(0, kEdfFixedHeaderBytes);
  if (!start.fault.empty()) return fail(start.fault);
  const std::int64_t length = edf_header_length(start.bytes);
  if (length > kEdfFixedHeaderBytes) {
    start = file.read_at(0, static_cast<std::size_t>(length));
    if (!start.fault.empty()) return fail(start.fault);
  }
  const EdfHeader header = parse_edf_header(start.bytes, file.size(), variant);
  if (!header.fault.empty()) return fail(header.fault);

  // `chosen` holds signal numbers, and their order becomes the order of the matrix rows.
  std::vector<int> chosen = data_signals(header);
  if (chosen.empty()) return fail("it holds annotations only, no signal to read");
  if (!channels.empty()) {
    std::vector<std::string> labels;
    for (const int s : chosen) labels.push_back(header.signals[s].label);
    const ChannelChoice choice = choose_channels(channels, labels);
    if (!choice.fault.empty()) {
      EdfRead refused = fail(choice.fault);
      refused.channels_refused = ChannelRefusal::not_chosen;
      return refused;
    }
    std::vector<int> picked;
    // The choice counts among the data signals, so each index is turned back into a signal number:
    // with annotations as signal 0, channel 0 is signal 1.
    for (const int c : choice.channels) picked.push_back(chosen[c]);
    chosen = std::move(picked);
  }
  RecordingHeader recording = recording_header_of(header, chosen);
  // 0 stands for rates that differ, as recording_header_of sets it; a matrix has one column for
  // each moment.
  if (recording.sample_rate == 0) {
    const std::string rates = sample_rates_of(header, chosen);
    EdfRead refused =
        fail(std::string(channels.empty() ? "its channels" : "the channels chosen") +
             " have different sample rates (" + rates + "); the channels of a matrix share one");
    refused.channels_refused = ChannelRefusal::rates_differ;
    return refused;
  }

  const int size = variant == EdfVariant::bdf ? 3 : 2;
  const int signal_count = static_cast<int>(header.signals.size());
  // offset[s] is where signal s starts within a data record, and offset[s + 1] where it ends. With
  // 256 samples of 2 bytes each, three signals give 0, 512, 1024 and 1536.
  std::vector<std::int64_t> offset(signal_count + 1, 0);
  for (int s = 0; s < signal_count; ++s) {
    offset[s + 1] = offset[s] + header.signals[s].samples_per_record * size;
  }
  // The signals whose bytes are read: the chosen channels, the annotations and the triggers.
  std::vector<int> row_of(signal_count, -1);
  // With only the header wanted the rows stay at -1, so channel samples are neither read nor
  // stored, while annotations and triggers are still read for the events. A signal has room for
  // one row here, so `chosen` must not name one twice.
  if (!header_only) {
    for (std::size_t r = 0; r < chosen.size(); ++r) row_of[chosen[r]] = static_cast<int>(r);
  }
  int trigger = -1;
  std::vector<int> annotation_signals;
  // The span starts inside out, so the first signal needed sets both ends. If none is needed, it
  // stays negative and becomes 0 below, and the loop over the records does not run.
  std::int64_t first_byte = header.record_bytes, last_byte = 0;
  for (int s = 0; s < signal_count; ++s) {
    const bool annotations = is_annotation_signal(header.signals[s]);
    const bool triggers = is_trigger_signal(header, header.signals[s]);
    if (annotations) annotation_signals.push_back(s);
    // The first trigger signal gives the events; a second one would be passed over.
    if (triggers && trigger < 0) trigger = s;
    if (annotations || s == trigger || row_of[s] >= 0) {
      first_byte = std::min(first_byte, offset[s]);
      last_byte = std::max(last_byte, offset[s + 1]);
    }
  }
  // One channel's count serves for all of them: at no more than 16777216 samples a record, counts
  // that differ by one give rates further apart than rate_of rounds away, so equal rates mean
  // equal counts.
  const std::int64_t samples = header.signals[chosen.front()].samples_per_record * header.records;
  if (!header_only)
    result.matrix.set_size(static_cast<int>(chosen.size()), static_cast<int>(samples));
  std::vector<std::int32_t> status;
  if (trigger >= 0) {
    status.reserve(
        static_cast<std::size_t>(header.signals[trigger].samples_per_record * header.records));
  }
  std::vector<double> scale(signal_count, 1), shift(signal_count, 0);
  for (int s = 0; s < signal_count; ++s) {
    const EdfSignal& signal = header.signals[s];
    // As MNE-Python and BioSig scale: the digital range maps onto the physical one.
    scale[s] = (signal.physical_maximum - signal.physical_minimum) /
               static_cast<double>(signal.digital_maximum - signal.digital_minimum);
    shift[s] = signal.physical_minimum - scale[s] * static_cast<double>(signal.digital_minimum);
  }
  // The letter after the plus sign tells recordings that may have gaps from continuous ones.
  const bool discontinuous =
      starts_with(header.reserved, "EDF+D") || starts_with(header.reserved, "BDF+D");
  bool has_first_start = false;
  double first_start = 0;
  std::vector<RecordingEvent> events;

  // The stretch of each record from the first signal needed to the last one. Signals that lie
  // between are read with it but not used.
  const std::int64_t span = std::max<std::int64_t>(last_byte - first_byte, 0);
  const bool whole_records = span == header.record_bytes;
  // When the stretch is the whole record, records lie end to end and are read together, up to 4
  // MiB at a time: 4096 records of 1024 bytes. A larger record is read alone. A partial stretch is
  // read record by record, which skips the bytes around it.
  const std::int64_t per_read =
      whole_records ? std::max<std::int64_t>(1, (std::int64_t{4} << 20) / header.record_bytes) : 1;
  for (std::int64_t record = 0; span > 0 && record < header.records; record += per_read) {
    const std::int64_t count = std::min(per_read, header.records - record);
    // The position is computed in 64 bits, as recordings can be larger than an int can count.
    const std::uint64_t at = static_cast<std::uint64_t>(header.header_bytes) +
                             static_cast<std::uint64_t>(record * header.record_bytes + first_byte);
    const std::size_t wanted =
        static_cast<std::size_t>(whole_records ? count * header.record_bytes : span);
    const BytesRead part = file.read_at(at, wanted);
    if (!part.fault.empty()) return fail(part.fault);
    // The header was checked against the file's size, so a short read means that the file is no
    // longer as long as it was.
    if (part.bytes.size() != wanted) return fail("the file changed while it was read");
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t r = record + k;
      // Offsets count from the start of a record, but a partial read starts at first_byte, which
      // is therefore taken off: with first_byte 512, the signal at offset 1024 is found 512 bytes
      // into the part.
      const char* const base =
          part.bytes.data() + (whole_records ? k * header.record_bytes : 0) - first_byte;
      for (int s = 0; s < signal_count; ++s) {
        const std::int64_t spr = header.signals[s].samples_per_record;
        const char* const bytes = base + offset[s];
        if (row_of[s] >= 0) {
          // Sample i of record r goes to column r * spr + i, so the records are joined end to end
          // without regard to their start times. That is why gaps are refused further down.
          for (std::int64_t i = 0; i < spr; ++i) {
            result.matrix(row_of[s], static_cast<int>(r * spr + i)) =
                static_cast<double>(sample_at(bytes + i * size, size)) * scale[s] + shift[s];
          }
        } else if (s == trigger) {
          for (std::int64_t i = 0; i < spr; ++i)
            status.push_back(sample_at(bytes + i * size, size));
        } else if (is_annotation_signal(header.signals[s])) {
          // Only the first annotation signal keeps the records' time; in others, an empty first
          // text is not read as a start.
          const bool keeps_time = s == annotation_signals.front();
          EdfRecordAnnotations read = parse_edf_annotations(
              std::string_view(bytes, static_cast<std::size_t>(offset[s + 1] - offset[s])),
              keeps_time);
          if (!read.fault.empty()) {
            return fail("data record " + std::to_string(r + 1) + ", signal " +
                        std::to_string(s + 1) + " (" + header.signals[s].label + "), " +
                        read.fault);
          }
          if (keeps_time && read.has_start) {
            // The first record's start is the zero that later starts and the events' onsets are
            // measured from.
            if (r == 0) {
              has_first_start = true;
              first_start = read.start;
            }
            // Without gaps, record r starts r durations after the first one: with records of 1 s
            // and a first start of 0.5 s, record index 3 is due at 3.5 s. A millionth of a second,
            // or of the time itself when that is above 1 s, is allowed for rounding.
            const double expected = first_start + static_cast<double>(r) * header.record_duration;
            if (discontinuous && has_first_start &&
                std::fabs(read.start - expected) > 1e-6 * std::max(1.0, std::fabs(expected))) {
              return fail(
                  "data record " + std::to_string(r + 1) + " starts at " +
                  shortest_text(read.start - first_start) +
                  " s, where the record before it ends at " +
                  shortest_text(expected - first_start) +
                  " s: an EDF+D recording with gaps is not read, as a matrix would close them up");
            }
          } else if (keeps_time && discontinuous) {
            return fail("data record " + std::to_string(r + 1) +
                        " of this EDF+D recording does not say when it starts");
          }
          for (RecordingEvent& event : read.events) events.push_back(std::move(event));
        }
      }
    }
  }
  // Onsets become seconds from the first sample: with a first start of 0.5 s, an event at 12.5 s
  // moves to 12 s. This comes before the trigger events are added, as those are already counted
  // from the first sample.
  for (RecordingEvent& event : events) event.onset -= first_start;
  if (trigger >= 0) {
    std::vector<RecordingEvent> triggers =
        trigger_events(status, rate_of(header, header.signals[trigger]));
    // Without a matrix there is nothing that the trigger signal could be left out of, so no note
    // is made.
    if (!header_only) {
      result.note = header.signals[trigger].label +
                    " (BioSemi's trigger channel) is left out of the matrix; its " +
                    std::to_string(triggers.size()) + " trigger code" +
                    (triggers.size() == 1 ? " is" : "s are") + " kept as the recording's events";
    }
    for (RecordingEvent& event : triggers) events.push_back(std::move(event));
  }
  // The sort is stable, so among events of the same onset annotations stay before triggers, each
  // in the order of the file.
  std::stable_sort(
      events.begin(), events.end(),
      [](const RecordingEvent& a, const RecordingEvent& b) { return a.onset < b.onset; });
  recording.events = std::move(events);
  result.header = std::move(recording);
  return result;
}

std::string edf_number_text(double value, bool round_up) {
  const auto compact = [](double number, int digits) {
    std::string result = format_text("%.*g", digits, number);
    // "1e-05" takes a character more than "1e-5" needs.
    const std::size_t e = result.find('e');
    // The '+' and the leading zeros of the exponent are taken out, so "1.2e+08" becomes "1.2e8".
    // At least one digit is always kept.
    if (e != std::string::npos) {
      std::string mantissa = result.substr(0, e);
      std::string exponent = result.substr(e + 1);
      const bool negative = exponent[0] == '-';
      exponent = exponent.substr(1);
      exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
      result = mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    return result;
  };
  // Tells whether the rounded number lies inside the range it should enclose: a maximum below the
  // true value, or a minimum above it. Samples at that end would then fall outside the stated
  // range.
  const auto crosses = [&](double number) { return round_up ? number < value : number > value; };
  // Starts with the most digits and takes the first spelling that fits 8 characters, so as much
  // precision is kept as the field has room for.
  for (int digits = 8; digits >= 1; --digits) {
    std::string text = compact(value, digits);
    if (text.size() > 8) continue;
    double number = std::strtod(text.c_str(), nullptr);
    if (!crosses(number)) return text;
    // One unit of the last digit kept outward.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(number))) - (digits - 1));
    text = compact(round_up ? number + unit : number - unit, digits);
    number = std::strtod(text.c_str(), nullptr);
    // The outward step may lengthen the text or be lost to rounding, so both tests are made again
    // before it is accepted; otherwise one digit fewer is tried.
    if (text.size() <= 8 && !crosses(number)) return text;
  }
  // Only magnitudes beyond what 8 characters spell get here; the caller has refused them.
  return round_up ? "99999999" : "-9999999";
}

namespace {

// `text` as a field of `width` printable ASCII characters: "µ" in UTF-8 or Latin-1 becomes "u",
// any other byte outside printable ASCII "_"; cut to the width, then padded with blanks.
std::string ascii_field(const std::string& text, std::size_t width) {
  std::string ascii;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    // Two characters look like "µ" in UTF-8, the micro sign (C2 B5) and the Greek letter (CE BC).
    // Both take two bytes, so the second is skipped, and the result is one "u".
    if (ch == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB5) {
      ascii += 'u';
      ++i;
    } else if (ch == 0xCE && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0xBC) {
      ascii += 'u';
      ++i;
    } else if (ch == 0xB5) {
      ascii += 'u';
    } else if (ch >= 32 && ch <= 126) {
      ascii += static_cast<char>(ch);
    } else if (ch < 0x80 || ch >= 0xC0) {
      ascii += '_';  // one mark for each character, none for UTF-8's continuation bytes
    }
  }
  ascii.resize(width, ' ');
  return ascii.substr(0, width);
}

// `text` as a field of `width` Latin-1 characters, as the reader takes the fields: a character
// beyond Latin-1, or a control character, becomes "_"; cut to the width, then padded with blanks.
std::string field_text(const std::string& text, std::size_t width) {
  // Converted before the width is applied, so that the width counts characters in the file's
  // one-byte encoding and the cut cannot split a UTF-8 sequence.
  std::string latin1 = latin1_from_utf8(text, '_');
  for (char& ch : latin1) {
    const unsigned char code = static_cast<unsigned char>(ch);
    if (code < 32 || code == 127) ch = '_';
  }
  latin1.resize(width, ' ');
  return latin1.substr(0, width);
}

std::string integer_field(std::int64_t value, std::size_t width) {
  // A number wider than its field would lose its last digits, so callers keep it within: at most
  // 99999999 records, and 4096 signals give a header length of 7 digits.
  return field_text(std::to_string(value), width);
}

// The samples per data record for `samples` at `rate`: a whole second when it divides the
// recording, else the longest record under a second that does and whose duration is exact in 8
// characters; 0 when there is none.
std::int64_t exact_record_length(std::int64_t samples, std::int64_t rate, std::string& duration) {
  // 1000 samples at 250 Hz divide into 4 records of a second each.
  if (samples % rate == 0) {
    duration = "1";
    return rate;
  }
  // 300 samples at 256 Hz leave a rest, so lengths that divide 300 are tried from 255 down. 150
  // gives 0.5859375 s, 9 characters and too long; 100 gives 0.390625 s, which fits, and makes 3
  // records.
  for (std::int64_t length = std::min(samples, rate - 1); length >= 1; --length) {
    if (samples % length != 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(length) / rate);
    if (std::string(text).size() > 8 || std::string(text).find('e') != std::string::npos) continue;
    // The text must give back the length exactly when it is multiplied by the rate. Otherwise a
    // reader would compute another sample rate from it than the one written.
    if (std::strtod(text, nullptr) * static_cast<double>(rate) == static_cast<double>(length)) {
      duration = text;
      return length;
    }
  }
  return 0;
}

// Seconds as an annotation list spells them: decimals, no exponent, the shortest that reads back.
std::string tal_seconds(double seconds) {
  // Fixed notation of the largest double takes 309 digits, which the buffer has room for. The sign
  // is dropped here, and annotation_lists puts it before an onset.
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, std::fabs(seconds), std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// The annotation lists of each data record: the time-keeping one with the record's start, then
// those of the events whose onsets fall within it (earlier ones in the first, later ones in the
// last), each closed by its NUL.
std::vector<std::string> annotation_lists(const std::vector<RecordingEvent>& events,
                                          std::int64_t records, std::int64_t record_length,
                                          std::int64_t rate) {
  std::vector<std::string> lists(static_cast<std::size_t>(records));
  for (std::int64_t r = 0; r < records; ++r) {
    const double start = static_cast<double>(r * record_length) / static_cast<double>(rate);
    // The onset with an empty text is the list that parse_edf_annotations takes as the record's
    // start, so it has to come first. The NUL is added as a string of one character, since in a
    // literal it would end the text.
    lists[r] = "+" + tal_seconds(start) + "\x14\x14" + std::string(1, '\0');
  }
  const double record_seconds = static_cast<double>(record_length) / static_cast<double>(rate);
  for (const RecordingEvent& event : events) {
    // With 10 records of 1 s, an onset of 3.2 s goes to record index 3, one of 25 s to the last,
    // index 9, and one of -0.5 s to index 0. The comparison with 9e18 comes before the cast, as a
    // larger double does not fit 64 bits.
    const double place = std::floor(event.onset / record_seconds);
    const std::int64_t r =
        place < 0
            ? 0
            : std::min<std::int64_t>(
                  records - 1, place >= 9e18 ? records - 1 : static_cast<std::int64_t>(place));
    std::string text = event.description;
    // The separators of the lists cannot stand within a text.
    for (char& ch : text) {
      if (ch == '\0' || ch == '\x14' || ch == '\x15') ch = ' ';
    }
    std::string list = (event.onset < 0 ? "-" : "+") + tal_seconds(event.onset);
    // A duration of 0 is left out, and the reader takes a missing one as 0.
    if (event.duration > 0) list += "\x15" + tal_seconds(event.duration);
    list += "\x14" + text + "\x14" + std::string(1, '\0');
    lists[r] += list;
  }
  return lists;
}

void put_sample(std::string& bytes, std::int64_t value, int size) {
  // Lowest byte first, as sample_at reads them; the low bytes of a negative value are its two's
  // complement, so -2 in 2 bytes is FE FF.
  for (int b = 0; b < size; ++b) bytes += static_cast<char>((value >> (8 * b)) & 0xff);
}

}  // namespace

std::string edf_unit_refusal(const std::string& unit) {
  // An empty result means that the text has a character the unit field cannot hold, which is
  // reported before its length is looked at.
  const std::optional<std::size_t> characters = ascii_or_micro_length(unit);
  if (!characters) {
    return "EDF and BDF hold units of printable ASCII characters and \"\xC2\xB5\" only";
  }
  if (*characters > kEdfUnitWidth) {
    return "EDF and BDF hold units of " + std::to_string(kEdfUnitWidth) + " characters at most";
  }
  return "";
}

EdfWrite format_edf(const itpp::mat& matrix, const RecordingHeader& header, EdfVariant variant) {
  EdfWrite result;
  const int channels = matrix.rows();
  const std::int64_t samples = matrix.cols();
  const std::int64_t rate = static_cast<std::int64_t>(header.sample_rate);
  if (channels < 1 || samples < 1) {
    result.fault = "there are no samples to write";
    return result;
  }
  const bool annotated = !header.events.empty();
  // The annotations take a signal of their own after the channels, and it counts towards the
  // limit.
  const int signal_count = channels + (annotated ? 1 : 0);
  if (signal_count > kMostSignals) {
    result.fault = std::to_string(channels) + " channels" +
                   (annotated ? " and the annotations" : "") + ": EDF and BDF files hold at most " +
                   std::to_string(kMostSignals) + " signals here";
    return result;
  }
  // The comparison catches rates with a fraction: 250.5 is cut to 250, which is no longer the
  // same.
  if (rate < 1 || static_cast<double>(rate) != header.sample_rate) {
    result.fault = "the sample rate " + shortest_text(header.sample_rate) +
                   " Hz is not a positive whole number of hertz, which EDF and BDF records need";
    return result;
  }
  std::vector<double> lowest(channels), highest(channels);
  for (const RecordingEvent& event : header.events) {
    // An event may start before the recording, with a negative onset, but it cannot last less than
    // no time.
    if (!std::isfinite(event.onset) || !std::isfinite(event.duration) || event.duration < 0) {
      result.fault = "the event '" + event.description + "' at " + shortest_text(event.onset) +
                     " s has no onset or duration an annotation can hold";
      return result;
    }
  }
  for (int c = 0; c < channels; ++c) {
    lowest[c] = highest[c] = matrix(c, 0);
    for (std::int64_t s = 0; s < samples; ++s) {
      const double value = matrix(c, static_cast<int>(s));
      // Tested before the range is updated, as comparisons with NaN are false and would let it
      // pass unseen.
      if (!std::isfinite(value)) {
        result.fault =
            value_place(c, s, samples) + " is not finite: EDF and BDF hold finite values only";
        return result;
      }
      lowest[c] = std::min(lowest[c], value);
      highest[c] = std::max(highest[c], value);
    }
    // 8 characters spell magnitudes up to 99999999 and down to 1e-99.
    if (std::max(std::fabs(lowest[c]), std::fabs(highest[c])) >= 1e8 ||
        (highest[c] != 0 && std::fabs(highest[c]) < 1e-90) ||
        (lowest[c] != 0 && std::fabs(lowest[c]) < 1e-90)) {
      result.fault = "channel " + std::to_string(c + 1) + " ranges from " +
                     shortest_text(lowest[c]) + " to " + shortest_text(highest[c]) +
                     ", beyond what the 8 characters of a physical range field spell";
      return result;
    }
  }

  std::string duration;
  std::int64_t record_length = exact_record_length(samples, rate, duration);
  // No shorter record fits, so records of a second are used and the last one is filled up: 100
  // samples at 3 Hz leave a rest of 1, so 2 are added and 102 make 34 records.
  if (record_length == 0) {
    record_length = rate;
    duration = "1";
    result.padded_samples = (rate - samples % rate) % rate;
  }
  const std::int64_t records = (samples + result.padded_samples) / record_length;
  if (records > 99999999) {
    result.fault = std::to_string(records) + " data records are more than the header spells";
    return result;
  }

  const int size = bytes_per_sample(variant);
  std::vector<std::string> lists;
  std::int64_t annotation_samples = 0;
  if (annotated) {
    lists = annotation_lists(header.events, records, record_length, rate);
    std::size_t longest = 0;
    for (const std::string& list : lists) longest = std::max(longest, list.size());
    // The signal needs the same room in each record, so the longest list sets it, rounded up to
    // whole samples: 9 bytes take 5 samples in EDF and 3 in BDF.
    annotation_samples = static_cast<std::int64_t>((longest + size - 1) / size);
  }
  const char* const annotation_label =
      variant == EdfVariant::bdf ? "BDF Annotations" : "EDF Annotations";
  // The "+C" marks a continuous recording with annotations. Without events the file is plain EDF,
  // with a blank field, or plain BDF.
  const char* const reserved = annotated ? (variant == EdfVariant::bdf ? "BDF+C" : "EDF+C")
                               : variant == EdfVariant::bdf ? "24BIT"
                                                            : "";

  std::string& bytes = result.bytes;
  bytes += variant == EdfVariant::bdf ? std::string(kVersionBdf, 8) : std::string(kVersionEdf);
  bytes += field_text(header.patient.empty() ? "X X X X" : header.patient, 80);
  bytes += field_text(header.recording.empty() ? "Startdate X X X X" : header.recording, 80);
  bytes += field_text(header.start_date.empty() ? "01.01.85" : header.start_date, 8);
  bytes += field_text(header.start_time.empty() ? "00.00.00" : header.start_time, 8);
  bytes += integer_field(kEdfFixedHeaderBytes + kEdfSignalHeaderBytes * signal_count, 8);
  bytes += field_text(reserved, 44);
  bytes += integer_field(records, 8);
  bytes += field_text(duration, 8);
  bytes += integer_field(signal_count, 4);

  // Each field for every channel, then for the annotation signal.
  const auto each = [&](std::size_t width, auto text_of, const std::string& annotations) {
    // The calls to this must follow the order of kSignalFields, as the reader finds a field by the
    // widths before it.
    for (int c = 0; c < channels; ++c) bytes += field_text(text_of(c), width);
    if (annotated) bytes += field_text(annotations, width);
  };
  const auto at = [](const std::vector<std::string>& texts, int c) {
    // The lists may be shorter than the number of channels, or empty; a channel beyond their end
    // gets a blank field.
    return static_cast<std::size_t>(c) < texts.size() ? texts[c] : std::string();
  };
  each(
      16, [&](int c) { return at(header.labels, c); }, annotation_label);
  each(
      80, [&](int c) { return at(header.transducers, c); }, "");
  // Units go through ascii_field rather than field_text, so that "µV" is written as "uV", which
  // readers that expect ASCII can take.
  for (int c = 0; c < channels; ++c) bytes += ascii_field(at(header.units, c), kEdfUnitWidth);
  if (annotated) bytes += field_text("", 8);
  std::vector<double> physical_minimum(channels), physical_maximum(channels);
  std::vector<std::string> minimum_text(channels), maximum_text(channels);
  for (int c = 0; c < channels; ++c) {
    double low = lowest[c];
    double high = highest[c];
    // A constant 5 gets the range 0 to 10 and a constant 0 the range -1 to 1. Equal limits would
    // divide by zero below, and parse_edf_header refuses them.
    if (low == high) {
      // A constant channel still needs a range to scale by.
      const double margin = low == 0 ? 1 : std::fabs(low);
      low -= margin;
      high += margin;
    }
    // The minimum is rounded down and the maximum up, so the stated range encloses the samples and
    // its ends stay apart.
    minimum_text[c] = edf_number_text(low, false);
    maximum_text[c] = edf_number_text(high, true);
    // The limits are read back from their texts, so the samples are scaled by the very numbers a
    // reader will find in the header and not by the unrounded ones.
    physical_minimum[c] = std::strtod(minimum_text[c].c_str(), nullptr);
    physical_maximum[c] = std::strtod(maximum_text[c].c_str(), nullptr);
  }
  // The annotation signal has no physical values; -1 and 1 are there because the two limits must
  // differ.
  each(
      8, [&](int c) { return minimum_text[c]; }, "-1");
  each(
      8, [&](int c) { return maximum_text[c]; }, "1");
  const std::int64_t digital_minimum = digital_limit(variant, false);
  const std::int64_t digital_maximum = digital_limit(variant, true);
  each(
      8, [&](int) { return std::to_string(digital_minimum); }, std::to_string(digital_minimum));
  each(
      8, [&](int) { return std::to_string(digital_maximum); }, std::to_string(digital_maximum));
  each(
      80, [&](int c) { return at(header.prefilterings, c); }, "");
  // The two kinds of signal may have different counts: channels share the record length, while the
  // annotations have the room their longest list needs.
  each(
      8, [&](int) { return std::to_string(record_length); }, std::to_string(annotation_samples));
  each(
      32, [&](int) { return std::string(); }, "");

  const double digital_span = static_cast<double>(digital_maximum - digital_minimum);
  // The size is known from the counts, so the string is grown once instead of again and again
  // while samples are appended.
  bytes.reserve(bytes.size() + (static_cast<std::size_t>(channels) *
                                    static_cast<std::size_t>(samples + result.padded_samples) +
                                static_cast<std::size_t>(annotation_samples * records)) *
                                   size);
  for (std::int64_t record = 0; record < records; ++record) {
    for (int c = 0; c < channels; ++c) {
      // The scale is digital steps for each physical unit, the inverse of the reader's: for EDF
      // and -100 to 100 it is 65535 / 200 = 327.675.
      const double scale = digital_span / (physical_maximum[c] - physical_minimum[c]);
      for (std::int64_t i = 0; i < record_length; ++i) {
        // Past the last sample the index stays on it, so the padding repeats the final value of
        // each channel and makes no jump to zero.
        const std::int64_t s = std::min(record * record_length + i, samples - 1);
        const double value = matrix(c, static_cast<int>(s));
        // With that scale, 50 is 150 above the minimum, 49151.25 steps, which rounds to 49151 and
        // less 32768 is stored as 16383.
        const double digital = std::round((value - physical_minimum[c]) * scale) +
                               static_cast<double>(digital_minimum);
        // The clamp keeps a value that rounding has pushed past an end from wrapping to the other
        // end of the range when its low bytes are written.
        put_sample(bytes,
                   std::clamp(static_cast<std::int64_t>(digital), digital_minimum, digital_maximum),
                   size);
      }
    }
    if (annotated) {
      std::string list = lists[record];
      // Each list is filled with NULs to the same size, which keeps the records equally long; the
      // reader stops at the first NUL that stands where a list would start.
      list.resize(static_cast<std::size_t>(annotation_samples * size), '\0');
      bytes += list;
    }
  }
  return result;
}

}  // namespace ica
