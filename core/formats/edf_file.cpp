#include "formats/edf_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "files/text.h"
#include "formats/matrix_read.h"

namespace ica {

namespace {

// A field of the fixed header: where it starts and how wide it is.
struct Field {
  int offset;
  int width;
  const char* name;
};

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
constexpr SignalField kSignalFields[] = {
    kLabel,          kTransducer,     kUnit,         kPhysicalMinimum,  kPhysicalMaximum,
    kDigitalMinimum, kDigitalMaximum, kPrefiltering, kSamplesPerRecord, kSignalReserved};

// Four digits give the signal count; more than the library keeps would not be read.
constexpr int kMostSignals = 4096;

int bytes_per_sample(EdfVariant variant) {
  return variant == EdfVariant::bdf ? 3 : 2;
}

std::int64_t digital_limit(EdfVariant variant, bool maximum) {
  if (variant == EdfVariant::bdf) return maximum ? 8388607 : -8388608;
  return maximum ? 32767 : -32768;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string at_byte(std::int64_t offset, const char* name) {
  return "header byte " + std::to_string(offset) + " (" + name + "): ";
}

std::string shown(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The fields hold printable ASCII only; anything else is a sign of another format or damage.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 32 && ch <= 126; });
}

// Reads the fields of the header while no fault has been found.
struct HeaderReader {
  std::string_view bytes;
  std::string fault;

  bool text(std::int64_t offset, int width, const char* name, std::string& value) {
    std::string_view field = bytes.substr(static_cast<std::size_t>(offset), width);
    if (!printable(field)) {
      fault = at_byte(offset, name) + "not printable ASCII text";
      return false;
    }
    value = std::string(trimmed(field));
    return true;
  }

  bool integer(std::int64_t offset, int width, const char* name, std::int64_t& value) {
    std::string field;
    if (!text(offset, width, name, field)) return false;
    std::string_view digits = field;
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
  std::int64_t offset = kEdfFixedHeaderBytes;
  for (const SignalField& before : kSignalFields) {
    if (before.name == field.name && before.width == field.width) break;
    offset += static_cast<std::int64_t>(before.width) * count;
  }
  return offset + static_cast<std::int64_t>(field.width) * signal;
}

const char* const kVersionEdf = "0       ";
const char* const kVersionBdf =
    "\xff"
    "BIOSEMI";

}  // namespace

std::int64_t edf_header_length(std::string_view fixed_header) {
  if (fixed_header.size() < kEdfFixedHeaderBytes) return 0;
  HeaderReader reader{fixed_header, ""};
  std::int64_t count = 0;
  if (!reader.integer(kSignalCount.offset, kSignalCount.width, kSignalCount.name, count)) return 0;
  if (count < 1 || count > kMostSignals) return 0;
  return kEdfFixedHeaderBytes + count * kEdfSignalHeaderBytes;
}

EdfHeader parse_edf_header(std::string_view bytes, std::uint64_t file_size, EdfVariant variant) {
  EdfHeader header;
  const auto fail = [&header](std::string fault) {
    header.fault = std::move(fault);
    return header;
  };
  if (bytes.size() < kEdfFixedHeaderBytes) {
    return fail("the file ends at byte " + std::to_string(bytes.size()) +
                ", within the 256 bytes of the header");
  }
  const char* version = variant == EdfVariant::bdf ? kVersionBdf : kVersionEdf;
  if (bytes.substr(0, 8) != std::string_view(version, 8)) {
    return fail(at_byte(0, kVersion.name) + (variant == EdfVariant::bdf
                                                 ? "not 0xFF followed by 'BIOSEMI': not a BDF file"
                                                 : "not '0' and 7 blanks: not an EDF file"));
  }
  HeaderReader reader{bytes, ""};
  std::int64_t count = 0;
  std::int64_t stated_records = 0;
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
  const std::int64_t expected_header = kEdfFixedHeaderBytes + count * kEdfSignalHeaderBytes;
  if (header.header_bytes != expected_header) {
    return fail(at_byte(kHeaderBytes.offset, kHeaderBytes.name) +
                std::to_string(header.header_bytes) + " where " + std::to_string(count) +
                " signals make a header of " + std::to_string(expected_header) + " bytes");
  }
  if (static_cast<std::int64_t>(bytes.size()) < expected_header ||
      file_size < static_cast<std::uint64_t>(expected_header)) {
    return fail("the file ends at byte " +
                std::to_string(std::min<std::uint64_t>(bytes.size(), file_size)) +
                ", within the header of " + std::to_string(expected_header) + " bytes");
  }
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
    if (signal.digital_minimum < lowest || signal.digital_maximum > highest ||
        signal.digital_minimum >= signal.digital_maximum) {
      return fail(at_byte(at(kDigitalMinimum), kDigitalMinimum.name) + "digital range " +
                  std::to_string(signal.digital_minimum) + " to " +
                  std::to_string(signal.digital_maximum) + which +
                  " is not an increasing range within " + std::to_string(lowest) + " to " +
                  std::to_string(highest));
    }
    if (signal.physical_minimum == signal.physical_maximum) {
      return fail(at_byte(at(kPhysicalMinimum), kPhysicalMinimum.name) +
                  "physical minimum and maximum" + which + " are the same, " +
                  shortest_text(signal.physical_minimum) + ": its values cannot be scaled");
    }
    if (signal.samples_per_record < 1 || signal.samples_per_record > (1 << 24)) {
      return fail(at_byte(at(kSamplesPerRecord), kSamplesPerRecord.name) +
                  std::to_string(signal.samples_per_record) + which +
                  ": at least 1 and at most 16777216 samples are read");
    }
    header.record_bytes += signal.samples_per_record * sample_bytes;
  }

  const std::uint64_t data_bytes = file_size - static_cast<std::uint64_t>(expected_header);
  const std::uint64_t record_bytes = static_cast<std::uint64_t>(header.record_bytes);
  if (stated_records == -1) {
    // Left for the writer to fill in when it was interrupted: the file's size tells.
    header.records = static_cast<std::int64_t>(data_bytes / record_bytes);
  } else if (stated_records < 1) {
    return fail(at_byte(kRecords.offset, kRecords.name) + std::to_string(stated_records) +
                ": a recording of samples has at least one data record (or -1: unknown)");
  } else if (static_cast<std::uint64_t>(stated_records) > data_bytes / record_bytes) {
    return fail("the file ends at byte " + std::to_string(file_size) + ", within data record " +
                std::to_string(data_bytes / record_bytes + 1) + " of the " +
                std::to_string(stated_records) + " its header names (" +
                std::to_string(header.record_bytes) + " bytes each)");
  } else {
    header.records = stated_records;
  }
  if (header.records < 1) {
    return fail("the file ends at byte " + std::to_string(file_size) +
                ", before its first whole data record of " + std::to_string(header.record_bytes) +
                " bytes");
  }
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
  return signal.label == "EDF Annotations" || signal.label == "BDF Annotations";
}

namespace {

double rate_of(const EdfHeader& header, const EdfSignal& signal) {
  const double rate = static_cast<double>(signal.samples_per_record) / header.record_duration;
  // A duration such as 0.004 has no exact double; the rate it stands for is whole.
  const double whole = std::round(rate);
  return std::fabs(rate - whole) <= 1e-9 * whole ? whole : rate;
}

}  // namespace

RecordingHeader recording_header_of(const EdfHeader& header) {
  RecordingHeader recording;
  recording.patient = header.patient;
  recording.recording = header.recording;
  recording.start_date = header.start_date;
  recording.start_time = header.start_time;
  bool first = true;
  for (const EdfSignal& signal : header.signals) {
    if (is_annotation_signal(signal)) continue;
    const double rate = rate_of(header, signal);
    if (first) recording.sample_rate = rate;
    if (rate != recording.sample_rate) recording.sample_rate = 0;
    first = false;
    recording.labels.push_back(signal.label);
    recording.units.push_back(signal.unit);
    recording.transducers.push_back(signal.transducer);
    recording.prefilterings.push_back(signal.prefiltering);
  }
  if (first) recording.sample_rate = 0;
  return recording;
}

std::string sample_rates_of(const EdfHeader& header) {
  std::vector<std::pair<double, std::string>> groups;
  for (const EdfSignal& signal : header.signals) {
    if (is_annotation_signal(signal)) continue;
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

std::string edf_number_text(double value, bool round_up) {
  const auto compact = [](double number, int digits) {
    std::string result = format_text("%.*g", digits, number);
    // "1e-05" takes a character more than "1e-5" needs.
    const std::size_t e = result.find('e');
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
  const auto crosses = [&](double number) { return round_up ? number < value : number > value; };
  for (int digits = 8; digits >= 1; --digits) {
    std::string text = compact(value, digits);
    if (text.size() > 8) continue;
    double number = std::strtod(text.c_str(), nullptr);
    if (!crosses(number)) return text;
    // One unit of the last digit kept outward.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(number))) - (digits - 1));
    text = compact(round_up ? number + unit : number - unit, digits);
    number = std::strtod(text.c_str(), nullptr);
    if (text.size() <= 8 && !crosses(number)) return text;
  }
  // Only magnitudes beyond what 8 characters spell get here; the caller has refused them.
  return round_up ? "99999999" : "-9999999";
}

namespace {

// `text` as a field of `width` printable ASCII characters: "µ" in UTF-8 or Latin-1 becomes "u",
// any other byte outside printable ASCII "_"; cut to the width, then padded with blanks.
std::string field_text(const std::string& text, std::size_t width) {
  std::string ascii;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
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

std::string integer_field(std::int64_t value, std::size_t width) {
  return field_text(std::to_string(value), width);
}

// The samples per data record for `samples` at `rate`: a whole second when it divides the
// recording, else the longest record under a second that does and whose duration is exact in 8
// characters; 0 when there is none.
std::int64_t exact_record_length(std::int64_t samples, std::int64_t rate, std::string& duration) {
  if (samples % rate == 0) {
    duration = "1";
    return rate;
  }
  for (std::int64_t length = std::min(samples, rate - 1); length >= 1; --length) {
    if (samples % length != 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(length) / rate);
    if (std::string(text).size() > 8 || std::string(text).find('e') != std::string::npos) continue;
    if (std::strtod(text, nullptr) * static_cast<double>(rate) == static_cast<double>(length)) {
      duration = text;
      return length;
    }
  }
  return 0;
}

void put_sample(std::string& bytes, std::int64_t value, int size) {
  for (int b = 0; b < size; ++b) bytes += static_cast<char>((value >> (8 * b)) & 0xff);
}

}  // namespace

EdfWrite format_edf(const itpp::mat& matrix, const RecordingHeader& header, EdfVariant variant) {
  EdfWrite result;
  const int channels = matrix.rows();
  const std::int64_t samples = matrix.cols();
  const std::int64_t rate = static_cast<std::int64_t>(header.sample_rate);
  if (channels < 1 || samples < 1) {
    result.fault = "there are no samples to write";
    return result;
  }
  if (channels > kMostSignals) {
    result.fault = std::to_string(channels) + " channels: EDF and BDF files hold at most " +
                   std::to_string(kMostSignals) + " signals here";
    return result;
  }
  if (rate < 1 || static_cast<double>(rate) != header.sample_rate) {
    result.fault = "the sample rate " + shortest_text(header.sample_rate) +
                   " Hz is not a positive whole number of hertz, which EDF and BDF records need";
    return result;
  }
  std::vector<double> lowest(channels), highest(channels);
  for (int c = 0; c < channels; ++c) {
    lowest[c] = highest[c] = matrix(c, 0);
    for (std::int64_t s = 0; s < samples; ++s) {
      const double value = matrix(c, static_cast<int>(s));
      if (!std::isfinite(value)) {
        result.fault = element_place(c, s) + " is not finite: EDF and BDF hold finite values only";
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

  std::string& bytes = result.bytes;
  const int signal_count = channels;
  bytes += variant == EdfVariant::bdf ? std::string(kVersionBdf, 8) : std::string(kVersionEdf);
  bytes += field_text(header.patient.empty() ? "X X X X" : header.patient, 80);
  bytes += field_text(header.recording.empty() ? "Startdate X X X X" : header.recording, 80);
  bytes += field_text(header.start_date.empty() ? "01.01.85" : header.start_date, 8);
  bytes += field_text(header.start_time.empty() ? "00.00.00" : header.start_time, 8);
  bytes += integer_field(kEdfFixedHeaderBytes + kEdfSignalHeaderBytes * signal_count, 8);
  bytes += field_text(variant == EdfVariant::bdf ? "24BIT" : "", 44);
  bytes += integer_field(records, 8);
  bytes += field_text(duration, 8);
  bytes += integer_field(signal_count, 4);

  const auto each = [&](std::size_t width, auto text_of) {
    for (int c = 0; c < channels; ++c) bytes += field_text(text_of(c), width);
  };
  const auto at = [](const std::vector<std::string>& texts, int c) {
    return static_cast<std::size_t>(c) < texts.size() ? texts[c] : std::string();
  };
  each(16, [&](int c) { return at(header.labels, c); });
  each(80, [&](int c) { return at(header.transducers, c); });
  each(8, [&](int c) { return at(header.units, c); });
  std::vector<double> physical_minimum(channels), physical_maximum(channels);
  std::vector<std::string> minimum_text(channels), maximum_text(channels);
  for (int c = 0; c < channels; ++c) {
    double low = lowest[c];
    double high = highest[c];
    if (low == high) {
      // A constant channel still needs a range to scale by.
      const double margin = low == 0 ? 1 : std::fabs(low);
      low -= margin;
      high += margin;
    }
    minimum_text[c] = edf_number_text(low, false);
    maximum_text[c] = edf_number_text(high, true);
    physical_minimum[c] = std::strtod(minimum_text[c].c_str(), nullptr);
    physical_maximum[c] = std::strtod(maximum_text[c].c_str(), nullptr);
  }
  each(8, [&](int c) { return minimum_text[c]; });
  each(8, [&](int c) { return maximum_text[c]; });
  const std::int64_t digital_minimum = digital_limit(variant, false);
  const std::int64_t digital_maximum = digital_limit(variant, true);
  each(8, [&](int) { return std::to_string(digital_minimum); });
  each(8, [&](int) { return std::to_string(digital_maximum); });
  each(80, [&](int c) { return at(header.prefilterings, c); });
  each(8, [&](int) { return std::to_string(record_length); });
  each(32, [&](int) { return std::string(); });

  const int size = bytes_per_sample(variant);
  const double digital_span = static_cast<double>(digital_maximum - digital_minimum);
  bytes.reserve(bytes.size() + static_cast<std::size_t>(channels) *
                                   static_cast<std::size_t>(samples + result.padded_samples) *
                                   size);
  for (std::int64_t record = 0; record < records; ++record) {
    for (int c = 0; c < channels; ++c) {
      const double scale = digital_span / (physical_maximum[c] - physical_minimum[c]);
      for (std::int64_t i = 0; i < record_length; ++i) {
        const std::int64_t s = std::min(record * record_length + i, samples - 1);
        const double value = matrix(c, static_cast<int>(s));
        const double digital = std::round((value - physical_minimum[c]) * scale) +
                               static_cast<double>(digital_minimum);
        put_sample(bytes,
                   std::clamp(static_cast<std::int64_t>(digital), digital_minimum, digital_maximum),
                   size);
      }
    }
  }
  return result;
}

}  // namespace ica
