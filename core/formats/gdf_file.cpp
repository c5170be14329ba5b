#include "formats/gdf_file.h"

#include <biosig.h>
// The library defines isfinite as a macro when the C++ library declares it as a function.
#undef isfinite
#include <biosig-dev.h>
#undef isfinite

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/matrix_file.h"
#include "files/text.h"
#include "formats/edf_file.h"

// GDF 2 and 3: a fixed header of 256 bytes, 256 per channel, optional tagged fields, all in
// blocks of 256 bytes; then the data records, then an event table or nothing. The fields of the
// channels are arrays, one element a channel: the element of channel c of a field of n bytes
// that starts at `at` per channel is at 256 + at * channels + n * c.

namespace ica {

namespace {

std::uint16_t little_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint64_t little_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int b = 7; b >= 0; --b) value = value << 8 | static_cast<unsigned char>(bytes[at + b]);
  return value;
}

std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int b = 3; b >= 0; --b) value = value << 8 | static_cast<unsigned char>(bytes[at + b]);
  return value;
}

// The byte size of a GDF sample type, 0 for the types of bits and for unknown ones.
int gdf_type_bytes(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
      return 1;  // int8, uint8
    case 3:
    case 4:
      return 2;  // int16, uint16
    case 5:
    case 6:
    case 16:
      return 4;  // int32, uint32, float32
    case 7:
    case 8:
    case 17:
      return 8;  // int64, uint64, float64
    default:
      return 0;
  }
}

std::string at_byte(std::uint64_t offset, const char* name) {
  return "header byte " + std::to_string(offset) + " (" + name + "): ";
}

double little_double(std::string_view bytes, std::size_t at) {
  const std::uint64_t bits = little_u64(bytes, at);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The bytes of a GDF event table at `table` (its first 8 bytes at least): a mode, a 24-bit count
// and the events' rate, then per event its position and type, in mode 3 also its channel and
// duration; 0 for a table of another mode.
std::uint64_t gdf_event_table_bytes(std::string_view table) {
  const unsigned mode = static_cast<unsigned char>(table[0]);
  const std::uint64_t count =
      static_cast<unsigned char>(table[1]) | static_cast<unsigned char>(table[2]) << 8 |
      static_cast<std::uint64_t>(static_cast<unsigned char>(table[3])) << 16;
  if (mode == 1) return 8 + 6 * count;
  if (mode == 3) return 8 + 12 * count;
  return 0;
}

}  // namespace

GdfLayout check_gdf(const InputFile& file) {
  GdfLayout checked;
  const auto fail = [&checked](std::string fault) {
    checked.fault = std::move(fault);
    return checked;
  };
  const BytesRead start = file.read_at(0, 256);
  if (!start.fault.empty()) return fail(start.fault);
  if (start.bytes.size() < 256) {
    return fail("the file ends at byte " + std::to_string(start.bytes.size()) +
                ", within the 256 bytes of the header");
  }
  const std::string_view fixed = start.bytes;
  if (fixed.substr(0, 4) != "GDF ")
    return fail(at_byte(0, "version") + "not 'GDF ': not a GDF file");
  if (fixed[4] != '2' && fixed[4] != '3') {
    return fail(at_byte(0, "version") + "'" + std::string(fixed.substr(0, 8)) +
                "': versions 2 and 3 are read (convert older files with the library's save2gdf)");
  }
  const std::uint64_t blocks = little_u16(fixed, 184);
  const std::uint64_t channels = little_u16(fixed, 252);
  const std::int64_t stated_records = static_cast<std::int64_t>(little_u64(fixed, 236));
  // Up to version 2.20 the duration is a fraction of two 32-bit integers, from 2.21 a double.
  const std::optional<double> version = parse_number<double>(fixed.substr(4, 4));
  const bool fraction = version && *version < 2.205;
  const double duration = fraction ? static_cast<double>(little_u32(fixed, 244)) /
                                         static_cast<double>(little_u32(fixed, 248))
                                   : little_double(fixed, 244);
  const std::string duration_text = fraction ? std::to_string(little_u32(fixed, 244)) + "/" +
                                                   std::to_string(little_u32(fixed, 248))
                                             : shortest_text(duration);
  if (channels < 1) return fail(at_byte(252, "number of channels") + "0 channels");
  if (blocks < channels + 1) {
    return fail(at_byte(184, "header length") + std::to_string(blocks) + " blocks where " +
                std::to_string(channels) + " channels need " + std::to_string(channels + 1));
  }
  const std::uint64_t header_bytes = blocks * 256;
  if (file.size() < header_bytes) {
    return fail("the file ends at byte " + std::to_string(file.size()) + ", within the header of " +
                std::to_string(header_bytes) + " bytes");
  }
  if (!(duration > 0) || !std::isfinite(duration)) {
    return fail(at_byte(244, "duration of a data record") + duration_text +
                " seconds: a recording of samples needs records of a positive duration");
  }
  const BytesRead header = file.read_at(0, static_cast<std::size_t>(256 * (channels + 1)));
  if (!header.fault.empty()) return fail(header.fault);
  if (header.bytes.size() < 256 * (channels + 1)) return fail("the file changed while it was read");
  const std::string_view variable = std::string_view(header.bytes).substr(256);
  std::uint64_t record_bytes = 0;
  std::uint32_t first_rate_samples = 0;
  for (std::uint64_t c = 0; c < channels; ++c) {
    const std::string which = " of channel " + std::to_string(c + 1);
    const std::uint32_t samples = little_u32(variable, 216 * channels + 4 * c);
    const std::uint16_t type = little_u16(variable, 220 * channels + 4 * c);
    const int size = gdf_type_bytes(type);
    const std::uint64_t where = 256 + 220 * channels + 4 * c;
    if (size == 0) {
      return fail(at_byte(where, "channel type") + "type " + std::to_string(type) + which +
                  " is not a whole-byte integer or float type");
    }
    if (samples < 1 || samples > (1u << 24)) {
      return fail(at_byte(256 + 216 * channels + 4 * c, "samples per record") +
                  std::to_string(samples) + " samples" + which +
                  ": at least 1 and at most 16777216 are read");
    }
    const double physical_minimum = little_double(variable, 104 * channels + 8 * c);
    const double physical_maximum = little_double(variable, 112 * channels + 8 * c);
    const double digital_minimum = little_double(variable, 120 * channels + 8 * c);
    const double digital_maximum = little_double(variable, 128 * channels + 8 * c);
    if (!std::isfinite(physical_minimum) || !std::isfinite(physical_maximum) ||
        physical_minimum == physical_maximum) {
      return fail(at_byte(256 + 104 * channels + 8 * c, "physical minimum") + "physical range " +
                  shortest_text(physical_minimum) + " to " + shortest_text(physical_maximum) +
                  which + ": its values cannot be scaled");
    }
    const double gain = (physical_maximum - physical_minimum) / (digital_maximum - digital_minimum);
    if (!std::isfinite(digital_minimum) || !std::isfinite(digital_maximum) ||
        !(digital_minimum < digital_maximum) || !std::isnormal(gain)) {
      return fail(at_byte(256 + 120 * channels + 8 * c, "digital minimum") + "digital range " +
                  shortest_text(digital_minimum) + " to " + shortest_text(digital_maximum) + which +
                  " is not an increasing range that scales to the physical one");
    }
    const double rate = static_cast<double>(samples) / duration;
    if (!(rate >= kLowestSampleRate && rate <= kHighestSampleRate)) {
      return fail(at_byte(244, "duration of a data record") + "records of " + duration_text +
                  " seconds give channel " + std::to_string(c + 1) + " a rate of " +
                  shortest_text(rate) + " Hz; rates from 0.001 to 1000000 Hz are read");
    }
    if (c == 0) first_rate_samples = samples;
    if (samples != first_rate_samples) {
      return fail("its channels have different sample rates (channel 1 has " +
                  std::to_string(first_rate_samples) + " samples per record, channel " +
                  std::to_string(c + 1) + " " + std::to_string(samples) +
                  "); the channels of a matrix share one");
    }
    record_bytes += static_cast<std::uint64_t>(samples) * size;
  }
  const std::uint64_t data_bytes = file.size() - header_bytes;
  const std::uint64_t whole = data_bytes / record_bytes;
  std::int64_t records = stated_records;
  if (stated_records == -1) {
    if (data_bytes % record_bytes != 0) {
      return fail("the file holds " + std::to_string(data_bytes) +
                  " bytes after its header, not a whole number of data records of " +
                  std::to_string(record_bytes) + " bytes");
    }
    records = static_cast<std::int64_t>(whole);
  } else if (stated_records < 1 || static_cast<std::uint64_t>(stated_records) > whole) {
    return fail(at_byte(236, "number of records") + std::to_string(stated_records) +
                " records of " + std::to_string(record_bytes) + " bytes, where the file holds " +
                std::to_string(whole) + " whole ones");
  } else {
    // What follows the data is an event table of its own length, or nothing.
    const std::uint64_t table_at =
        header_bytes + static_cast<std::uint64_t>(stated_records) * record_bytes;
    const std::uint64_t rest = file.size() - table_at;
    if (rest != 0) {
      const BytesRead table = file.read_at(table_at, 8);
      if (!table.fault.empty()) return fail(table.fault);
      const std::uint64_t table_bytes =
          table.bytes.size() == 8 ? gdf_event_table_bytes(table.bytes) : 0;
      if (table_bytes != rest) {
        return fail("the file holds " + std::to_string(rest) + " bytes after its " +
                    std::to_string(stated_records) + " data records of " +
                    std::to_string(record_bytes) +
                    " bytes, which are no event table: its header does not describe its data");
      }
    }
  }
  if (records < 1) return fail("the file holds no whole data record");
  const std::int64_t samples = records * first_rate_samples;
  if (samples > INT32_MAX)
    return fail(at_byte(236, "number of records") + "more samples than a matrix can hold");
  checked.channels = static_cast<int>(channels);
  checked.samples = samples;
  return checked;
}

namespace {

// The library reads "µ" in Latin-1 only: the UTF-8 micro sign and Greek mu are given as "u".
std::uint16_t gdf_unit_code(const std::string& unit) {
  if (unit.empty()) return 0;
  return PhysDimCode(micro_as_u(unit).c_str());
}

}  // namespace

bool gdf_codes_unit(const std::string& unit) {
  return gdf_unit_code(unit) != 0;
}

namespace {

// The version whose layout MNE-Python reads: up to 2.20 a record's duration is a fraction, from
// 2.21 a double, which it takes for a fraction.
constexpr char kWrittenVersion[] = "GDF 2.20";
constexpr std::uint64_t kLargestWhole32 = 0xffffffffu;

void put_little(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int b = 0; b < size; ++b) bytes[at + b] = static_cast<char>(value >> (8 * b) & 0xff);
}

void put_double(std::string& bytes, std::size_t at, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_little(bytes, at, bits, 8);
}

void put_float(std::string& bytes, std::size_t at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_little(bytes, at, bits, 4);
}

void put_text(std::string& bytes, std::size_t at, const std::string& text, std::size_t size) {
  bytes.replace(at, std::min(text.size(), size), text, 0, size);
}

// p / q with both below 2^32 whose quotient in double is `rate`, from the continued fraction of
// `rate`; nullopt when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> exact_fraction(double rate) {
  std::uint64_t p0 = 0, p1 = 1, q0 = 1, q1 = 0;
  double rest = rate;
  for (int term = 0; term < 64; ++term) {
    const double whole = std::floor(rest);
    if (!(whole < static_cast<double>(kLargestWhole32))) return std::nullopt;
    const std::uint64_t a = static_cast<std::uint64_t>(whole);
    const std::uint64_t p = a * p1 + p0;
    const std::uint64_t q = a * q1 + q0;
    if (p > kLargestWhole32 || q > kLargestWhole32) return std::nullopt;
    if (static_cast<double>(p) / static_cast<double>(q) == rate) return std::pair{p, q};
    p0 = p1;
    p1 = p;
    q0 = q1;
    q1 = q;
    if (rest == whole) return std::nullopt;
    rest = 1 / (rest - whole);
  }
  return std::nullopt;
}

// GDF's time: days since the year 0 in 32.32 fixed point; 0 for a start not given as EDF gives
// it ("dd.mm.yy", "hh.mm.ss", years from 1985 to 2084).
std::uint64_t gdf_time(const std::string& date, const std::string& time) {
  const auto field = [](const std::string& text, std::size_t at) {
    return text.size() == 8 && (at == 6 || text[at + 2] == '.')
               ? parse_number<unsigned>(std::string_view(text).substr(at, 2))
               : std::nullopt;
  };
  const auto day = field(date, 0), month = field(date, 3), year = field(date, 6);
  const auto hour = field(time, 0), minute = field(time, 3), second = field(time, 6);
  if (!day || !month || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
      *month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59) {
    return 0;
  }
  // Days from 1 March of the year 0, as the civil calendar counts them.
  const std::int64_t y = (*year >= 85 ? 1900 : 2000) + *year - (*month <= 2 ? 1 : 0);
  const std::int64_t era_day = 365 * y + y / 4 - y / 100 + y / 400;
  const std::int64_t year_day = (153 * (*month > 2 ? *month - 3 : *month + 9) + 2) / 5 + *day - 1;
  // GDF's day 1 is 1 January of the year 0, a leap year, so 1 March is its day 61.
  const std::uint64_t days = static_cast<std::uint64_t>(era_day + year_day + 61);
  const std::uint64_t seconds = *hour * 3600 + *minute * 60 + *second;
  // Rounded up, so that a reader that truncates to whole seconds finds the second written.
  return days << 32 | ((seconds << 32) + 86399) / 86400;
}

// Codes for the events of `header`, or why they cannot be written.
struct EventCodes {
  std::vector<std::uint16_t> codes;  // an event each
  std::string warning;
  std::string fault;
};

EventCodes event_codes(const std::vector<RecordingEvent>& events) {
  EventCodes result;
  std::map<std::string, std::uint16_t> standard;
  if (!events.empty()) {
    for (const struct etd_t* entry = ETD; entry->desc != nullptr; ++entry) {
      if (entry->typ >= 256) standard.emplace(entry->desc, entry->typ);
    }
  }
  const auto number = [](const std::string& text) -> std::uint16_t {
    const std::optional<unsigned> value = parse_number<unsigned>(text);
    return value && *value >= 1 && *value <= 65535 && std::to_string(*value) == text
               ? static_cast<std::uint16_t>(*value)
               : 0;
  };
  std::vector<bool> taken(256, false);
  for (const RecordingEvent& event : events) {
    const std::uint16_t code = number(event.description);
    if (code != 0 && code < 256) taken[code] = true;
  }
  std::map<std::string, std::uint16_t> given;
  std::uint16_t next = 1;
  for (const RecordingEvent& event : events) {
    std::uint16_t code = number(event.description);
    if (code == 0) {
      const auto known = standard.find(event.description);
      if (known != standard.end()) code = known->second;
    }
    if (code == 0) {
      const auto [place, added] = given.emplace(event.description, 0);
      if (added) {
        while (next < 256 && taken[next]) ++next;
        if (next == 256) {
          result.fault =
              "the events hold more texts than GDF has codes for (255, less those "
              "that events name by number): EDF+, BrainVision and EEGLAB files keep "
              "their texts";
          return result;
        }
        place->second = next++;
        result.warning += std::string(result.warning.empty() ? "" : ", ") +
                          std::to_string(place->second) + " for '" + event.description + "'";
      }
      code = place->second;
    }
    result.codes.push_back(code);
  }
  if (!result.warning.empty()) {
    result.warning =
        "GDF keeps no text of an event that MNE-Python reads: the events are "
        "written with codes, " +
        result.warning;
  }
  return result;
}

}  // namespace

GdfWrite format_gdf(const itpp::mat& matrix, const RecordingHeader& header) {
  GdfWrite result;
  const auto fail = [&result](std::string fault) {
    result.fault = std::move(fault);
    return result;
  };
  const int channels = matrix.rows();
  const int samples = matrix.cols();
  if (channels < 1 || samples < 1) return fail("there are no samples to write");
  // The header's length is counted in blocks of 16 bits, a block for each channel and one more.
  if (channels > 65534) {
    return fail(std::to_string(channels) + " channels: GDF holds at most 65534");
  }
  const double rate = header.sample_rate;
  if (!(rate > 0) || !std::isfinite(rate)) return fail("a GDF file needs a sample rate");
  for (int c = 0; c < channels; ++c) {
    for (int s = 0; s < samples; ++s) {
      if (!std::isfinite(matrix(c, s))) {
        return fail(value_place(c, s, samples) +
                    " is not finite: GDF is written with finite values only");
      }
    }
  }
  // One record of every sample, of samples * q / p seconds at the rate p / q.
  const std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction = exact_fraction(rate);
  std::uint64_t duration[2] = {0, 0};
  if (fraction) {
    const std::uint64_t numerator = static_cast<std::uint64_t>(samples) * fraction->second;
    const std::uint64_t common = std::gcd(numerator, fraction->first);
    duration[0] = numerator / common;
    duration[1] = fraction->first / common;
  }
  if (!fraction || duration[0] > kLargestWhole32) {
    return fail("the sample rate of " + shortest_text(rate) + " Hz is no fraction that GDF " +
                "states exactly for " + std::to_string(samples) + " samples");
  }
  const EventCodes codes = event_codes(header.events);
  if (!codes.fault.empty()) return fail(codes.fault);
  if (header.events.size() >= (1u << 24)) {
    return fail(std::to_string(header.events.size()) + " events: GDF holds fewer than 16777216");
  }

  const std::size_t count = static_cast<std::size_t>(channels);
  const std::size_t header_bytes = 256 * (count + 1);
  std::string& bytes = result.bytes;
  bytes.assign(header_bytes, '\0');
  put_text(bytes, 0, kWrittenVersion, 8);
  if (!header.patient.empty()) {
    // The patient's identification, a blank, then the name, which "X" leaves unsaid.
    std::string patient = header.patient.substr(0, 64);
    std::replace(patient.begin(), patient.end(), ' ', '_');
    put_text(bytes, 8, patient + " X", 66);
  }
  put_text(bytes, 88, header.recording, 64);
  put_little(bytes, 168, gdf_time(header.start_date, header.start_time), 8);
  put_little(bytes, 184, count + 1, 2);
  put_little(bytes, 236, 1, 8);
  put_little(bytes, 244, duration[0], 4);
  put_little(bytes, 248, duration[1], 4);
  put_little(bytes, 252, count, 2);
  const auto at = [count](std::size_t field, std::size_t size, std::size_t c) {
    return 256 + field * count + size * c;
  };
  for (std::size_t c = 0; c < count; ++c) {
    if (c < header.labels.size()) put_text(bytes, at(0, 16, c), header.labels[c], 16);
    if (c < header.transducers.size()) put_text(bytes, at(16, 80, c), header.transducers[c], 80);
    put_little(bytes, at(102, 2, c), c < header.units.size() ? gdf_unit_code(header.units[c]) : 0,
               2);
    double lowest = matrix(static_cast<int>(c), 0), highest = lowest;
    for (int s = 0; s < samples; ++s) {
      lowest = std::min(lowest, matrix(static_cast<int>(c), s));
      highest = std::max(highest, matrix(static_cast<int>(c), s));
    }
    if (lowest == highest) {
      lowest -= 1;
      highest += 1;
    }
    // The values are stored as they are: the digital range is the physical one.
    for (const auto& [field, value] : {std::pair{104, lowest}, std::pair{112, highest},
                                       std::pair{120, lowest}, std::pair{128, highest}}) {
      put_double(bytes, at(field, 8, c), value);
    }
    // The low-pass, high-pass and notch filters and the impedance are unknown.
    for (const std::size_t field : {204, 208, 212}) put_float(bytes, at(field, 4, c), NAN);
    put_little(bytes, at(216, 4, c), static_cast<std::uint64_t>(samples), 4);
    put_little(bytes, at(220, 4, c), 17, 4);  // float64
    put_float(bytes, at(236, 20, c), NAN);
  }
  bytes.reserve(header_bytes + 8 * count * samples + 8 + 12 * header.events.size());
  for (std::size_t c = 0; c < count; ++c) {
    for (int s = 0; s < samples; ++s) {
      bytes.append(8, '\0');
      put_double(bytes, bytes.size() - 8, matrix(static_cast<int>(c), s));
    }
  }
  if (header.events.empty()) return result;
  // Mode 3: positions from 1 and types, then the channels (0: all) and durations, at the rate of
  // the samples, which MNE-Python takes the positions in.
  const std::size_t table = bytes.size();
  const std::size_t events = header.events.size();
  bytes.append(8 + 12 * events, '\0');
  put_little(bytes, table, 3 | events << 8, 4);
  put_float(bytes, table + 4, static_cast<float>(rate));
  for (std::size_t e = 0; e < events; ++e) {
    const RecordingEvent& event = header.events[e];
    const double position = std::round(event.onset * rate) + 1;
    const double size = std::round(event.duration * rate);
    if (!(position >= 1 && position <= kLargestWhole32) ||
        !(size >= 0 && size <= kLargestWhole32)) {
      result.bytes.clear();
      return fail("event " + std::to_string(e + 1) + " (" + event.description +
                  "): its onset or duration is beyond what a GDF event table holds");
    }
    put_little(bytes, table + 8 + 4 * e, static_cast<std::uint64_t>(position), 4);
    put_little(bytes, table + 8 + 4 * events + 2 * e, codes.codes[e], 2);
    put_little(bytes, table + 8 + 8 * events + 4 * e, static_cast<std::uint64_t>(size), 4);
  }
  result.warning = codes.warning;
  return result;
}

}  // namespace ica
