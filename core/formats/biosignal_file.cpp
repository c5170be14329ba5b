#include "formats/biosignal_file.h"

#include <biosig.h>
// The library defines isfinite as a macro when the C++ library declares it as a function.
#undef isfinite
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "files/input_file.h"
#include "files/text.h"
#include "formats/brainvision_file.h"
#include "formats/channel_choice.h"
#include "formats/edf_file.h"
#include "formats/eeglab_file.h"
#include "formats/library_child.h"
#include "formats/matrix_read.h"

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

// ---------------------------------------------------------------- what the library is shown

// What the header checks found, to hold the library's reading to.
struct Expected {
  int channels = 0;
  std::int64_t samples = 0;  // per channel
  // The name the library opens: that of the very file checked, where the reader holds it open.
  std::string library_name;
};

struct Checked {
  Expected expected;
  std::string fault;
};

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

// GDF 2 and 3: a fixed header of 256 bytes, 256 per channel, optional tagged fields, all in
// blocks of 256 bytes; then the data records, then an event table or nothing.
Checked check_gdf(const InputFile& file) {
  Checked checked;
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
  checked.expected.channels = static_cast<int>(channels);
  checked.expected.samples = samples;
  checked.expected.library_name = file.name_of_descriptor();
  return checked;
}

// ---------------------------------------------------------------- the library, in a child

enum FileFormat library_format(BiosignalFormat format) {
  switch (format) {
    case BiosignalFormat::edf:
      return EDF;
    case BiosignalFormat::bdf:
      return BDF;
    case BiosignalFormat::gdf:
      return GDF;
    case BiosignalFormat::brainvision:
    case BiosignalFormat::eeglab:
      break;  // read without the library
  }
  return unknown;
}

std::string date_text(const struct tm& time, bool date) {
  char text[16];
  if (date) {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", time.tm_mday % 100, (time.tm_mon + 1) % 100,
                  time.tm_year % 100);
  } else {
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", time.tm_hour % 100, time.tm_min % 100,
                  time.tm_sec % 100);
  }
  return text;
}

// Runs in the child: opens and reads with the library, and answers on `message`.
void read_with_library(const std::string& name, BiosignalFormat format, const Expected& expected,
                       bool header_only, ChildMessage& message) {
  const auto refuse = [&message](const std::string& fault) {
    message.bytes.clear();
    message.put_size(1);
    message.put_text(fault);
  };
  HDRTYPE* hdr = constructHDR(0, 0);
  hdr->FLAG.ROW_BASED_CHANNELS = 1;
  hdr->FLAG.UCAL = 0;
  hdr->FLAG.OVERFLOWDETECTION = 0;
  hdr = sopen((expected.library_name.empty() ? name : expected.library_name).c_str(), "r", hdr);
  if (hdr == nullptr) return refuse("the biosignal library cannot open it");
  const auto close = [&hdr]() {
    sclose(hdr);
    destructHDR(hdr);
  };
  if (hdr->AS.B4C_ERRNUM != B4C_NO_ERROR) {
    const std::string why = hdr->AS.B4C_ERRMSG ? hdr->AS.B4C_ERRMSG : "no reason given";
    close();
    return refuse("the biosignal library refuses it: " + why);
  }
  if (hdr->TYPE != library_format(format)) {
    const std::string found = GetFileTypeString(hdr->TYPE) ? GetFileTypeString(hdr->TYPE) : "?";
    close();
    return refuse("the biosignal library reads it as " + found + ", not as its extension says");
  }
  std::vector<int> on;
  for (int k = 0; k < hdr->NS; ++k) {
    if (hdr->CHANNEL[k].OnOff == 1) on.push_back(k);
  }
  // The library takes some channels for events or a time axis and leaves them out of its data;
  // what it reads is judged, not the count of the header.
  if (on.empty() || static_cast<int>(on.size()) > expected.channels) {
    close();
    return refuse("the biosignal library finds " + std::to_string(on.size()) +
                  " channels where the header names " + std::to_string(expected.channels));
  }
  std::string left_out;
  for (int k = 0; k < hdr->NS; ++k) {
    if (hdr->CHANNEL[k].OnOff != 1) {
      left_out += std::string(left_out.empty() ? "" : ", ") + hdr->CHANNEL[k].Label;
    }
  }
  for (int k : on) {
    if (hdr->CHANNEL[k].SPR != hdr->CHANNEL[on.front()].SPR) {
      std::string groups;
      for (int j : on) {
        groups += std::string(groups.empty() ? "" : ", ") + hdr->CHANNEL[j].Label + " at " +
                  shortest_text(biosig_get_channel_samplerate(hdr, j)) + " Hz";
      }
      close();
      return refuse("its channels have different sample rates (" + groups +
                    "); the channels of a matrix share one");
    }
  }
  RecordingHeader header;
  {
    header.sample_rate = hdr->SampleRate;
    header.patient = hdr->Patient.Id;
    header.recording = hdr->ID.Recording;
    struct tm start {};
    if (hdr->T0 != 0 && biosig_get_startdatetime(hdr, &start) == 0) {
      header.start_date = date_text(start, true);
      header.start_time = date_text(start, false);
    }
    for (int k : on) {
      header.labels.push_back(hdr->CHANNEL[k].Label);
      // Code 0 is no unit, which the library names "?".
      const std::uint16_t code = hdr->CHANNEL[k].PhysDimCode;
      const char* unit = code == 0 ? nullptr : PhysDim3(code);
      header.units.push_back(unit ? unit : "");
      header.transducers.push_back(hdr->CHANNEL[k].Transducer);
      header.prefilterings.push_back("");
    }
  }
  message.put_size(0);
  message.put_text(left_out.empty() || static_cast<int>(on.size()) == expected.channels
                       ? std::string()
                       : left_out + " (taken by the biosignal library for events or time) " +
                             (expected.channels - static_cast<int>(on.size()) == 1 ? "is" : "are") +
                             " left out of the matrix");
  const std::size_t events = hdr->EVENT.POS ? hdr->EVENT.N : 0;
  const double event_rate = hdr->EVENT.SampleRate > 0 ? hdr->EVENT.SampleRate : hdr->SampleRate;
  message.put_size(events);
  for (std::size_t e = 0; e < events; ++e) {
    const char* description = GetEventDescription(hdr, e);
    message.put_event(
        hdr->EVENT.POS[e] / event_rate, hdr->EVENT.DUR ? hdr->EVENT.DUR[e] / event_rate : 0,
        description && *description ? description : std::to_string(hdr->EVENT.TYP[e]));
  }
  message.put_double(header.sample_rate);
  for (const std::string* field :
       {&header.patient, &header.recording, &header.start_date, &header.start_time}) {
    message.put_text(*field);
  }
  message.put_size(header.labels.size());
  for (std::size_t c = 0; c < header.labels.size(); ++c) {
    message.put_text(header.labels[c]);
    message.put_text(header.units[c]);
    message.put_text(header.transducers[c]);
    message.put_text(header.prefilterings[c]);
  }
  if (header_only) {
    message.put_size(0);
    message.put_size(0);
    return close();
  }
  const std::size_t records = static_cast<std::size_t>(hdr->NRec);
  const std::size_t got = sread(nullptr, 0, records, hdr);
  const std::size_t rows = hdr->data.size[0];
  const std::size_t columns = hdr->data.size[1];
  if (got != records || hdr->AS.B4C_ERRNUM != B4C_NO_ERROR || hdr->data.block == nullptr ||
      rows != on.size() || static_cast<std::int64_t>(columns) != expected.samples) {
    const std::string why = hdr->AS.B4C_ERRMSG ? hdr->AS.B4C_ERRMSG : "";
    close();
    return refuse("the biosignal library read " + std::to_string(got) + " of its " +
                  std::to_string(records) + " data records" + (why.empty() ? "" : ": " + why));
  }
  message.put_size(rows);
  message.put_size(columns);
  message.bytes.append(reinterpret_cast<const char*>(hdr->data.block), rows * columns * 8);
  close();
}

// The library's reading takes a fraction of a second per megabyte; far more is a hang.
long cpu_seconds_for(std::int64_t values) {
  return 30 + static_cast<long>(values / 2000000);
}

BiosignalRead read_in_child(const std::string& name, BiosignalFormat format,
                            const Expected& expected, bool header_only) {
  BiosignalRead result;
  ChildLimits limits;
  limits.cpu_seconds = cpu_seconds_for(expected.channels * expected.samples);
  // A child blocked where no CPU time passes is ended too, long after a reading would be done.
  limits.wall_seconds = 2 * limits.cpu_seconds + 30;
  const ChildAnswer answer = run_in_child(
      [&]() {
        ChildMessage message;
        read_with_library(name, format, expected, header_only, message);
        return message.bytes;
      },
      limits);
  if (answer.failure == "no answer") {
    result.fault = "the biosignal library ended without an answer on it";
    return result;
  }
  if (!answer.failure.empty()) {
    result.fault = "the biosignal library failed on it (" + answer.failure +
                   "): the file is damaged or of a kind it cannot take";
    return result;
  }
  const std::string& bytes = answer.bytes;
  ChildMessageReader reader{bytes};
  const std::uint64_t refused = reader.size();
  if (!reader.ok) {
    result.fault = "the biosignal library ended without an answer on it";
    return result;
  }
  if (refused) {
    result.fault = reader.text();
    return result;
  }
  RecordingHeader& header = result.header;
  result.note = reader.text();
  header.events = reader.events();
  // The library keeps a table in the order the file has it, which need not be that of time.
  std::stable_sort(
      header.events.begin(), header.events.end(),
      [](const RecordingEvent& a, const RecordingEvent& b) { return a.onset < b.onset; });
  header.sample_rate = reader.real();
  for (std::string* field :
       {&header.patient, &header.recording, &header.start_date, &header.start_time}) {
    *field = reader.text();
  }
  const std::uint64_t channels = reader.size();
  for (std::uint64_t c = 0; c < channels && reader.ok; ++c) {
    header.labels.push_back(reader.text());
    header.units.push_back(reader.text());
    header.transducers.push_back(reader.text());
    header.prefilterings.push_back(reader.text());
  }
  const std::uint64_t rows = reader.size();
  const std::uint64_t columns = reader.size();
  if (!reader.ok || reader.bytes.size() != rows * columns * 8 || rows > INT32_MAX ||
      columns > INT32_MAX) {
    result.fault = "the biosignal library's answer is incomplete";
    return result;
  }
  // Before the values are taken: a refusal carries none.
  if (!(header.sample_rate > 0) || !std::isfinite(header.sample_rate)) {
    result.fault = "it gives no sample rate";
    return result;
  }
  if (rows * columns > 0) {
    result.matrix.set_size(static_cast<int>(rows), static_cast<int>(columns));
    std::memcpy(result.matrix._data(), reader.bytes.data(), reader.bytes.size());
  }
  for (int r = 0; r < result.matrix.rows(); ++r) {
    for (int c = 0; c < result.matrix.cols(); ++c) {
      if (!std::isfinite(result.matrix(r, c))) {
        result.fault = "sample " + std::to_string(c + 1) + " of channel " + std::to_string(r + 1) +
                       " (" + header.labels[r] + ") is not a finite number";
        result.matrix.set_size(0, 0);
        return result;
      }
    }
  }
  return result;
}

}  // namespace

std::optional<BiosignalFormat> biosignal_format_of_extension(std::string_view extension) {
  if (extension == "edf") return BiosignalFormat::edf;
  if (extension == "bdf") return BiosignalFormat::bdf;
  if (extension == "gdf") return BiosignalFormat::gdf;
  if (extension == "vhdr") return BiosignalFormat::brainvision;
  if (extension == "set") return BiosignalFormat::eeglab;
  return std::nullopt;
}

std::string biosignal_extensions() {
  return ".edf .bdf .gdf .vhdr .set";
}

namespace {

// The rows of `read` that `channels` picks, in its order, for the readers that read them all.
void keep_chosen(BiosignalRead& read, std::string_view channels) {
  const ChannelChoice choice = choose_channels(channels, read.header.labels);
  if (!choice.fault.empty()) {
    read = BiosignalRead();
    read.fault = choice.fault;
    read.channels_refused = ChannelRefusal::not_chosen;
    return;
  }
  RecordingHeader& header = read.header;
  header.labels = chosen_labels(header.labels, choice.channels);
  header.units = chosen_labels(header.units, choice.channels);
  header.transducers = chosen_labels(header.transducers, choice.channels);
  header.prefilterings = chosen_labels(header.prefilterings, choice.channels);
  if (read.matrix.size() == 0) return;
  itpp::mat chosen(static_cast<int>(choice.channels.size()), read.matrix.cols());
  for (std::size_t r = 0; r < choice.channels.size(); ++r) {
    chosen.set_row(static_cast<int>(r), read.matrix.get_row(choice.channels[r]));
  }
  read.matrix = std::move(chosen);
}

}  // namespace

BiosignalRead read_biosignal(const std::string& file_name, BiosignalFormat format, bool header_only,
                             std::string_view channels) {
  if (format == BiosignalFormat::edf || format == BiosignalFormat::bdf) {
    EdfRead edf =
        read_edf(file_name, format == BiosignalFormat::bdf ? EdfVariant::bdf : EdfVariant::edf,
                 header_only, channels);
    BiosignalRead result;
    result.matrix = std::move(edf.matrix);
    result.header = std::move(edf.header);
    result.note = std::move(edf.note);
    result.channels_refused = edf.channels_refused;
    result.fault = std::move(edf.fault);
    return result;
  }
  if (format == BiosignalFormat::brainvision) {
    BiosignalRead read = read_brainvision(file_name, header_only);
    if (read.fault.empty() && !channels.empty()) keep_chosen(read, channels);
    return read;
  }
  if (format == BiosignalFormat::eeglab) {
    BiosignalRead read = read_eeglab(file_name, header_only);
    if (read.fault.empty() && !channels.empty()) keep_chosen(read, channels);
    return read;
  }
  const InputFile file(file_name);
  Checked checked;
  checked.fault = file.fault();
  if (checked.fault.empty()) checked = check_gdf(file);
  if (!checked.fault.empty()) {
    BiosignalRead result;
    result.fault = checked.fault;
    return result;
  }
  BiosignalRead read = read_in_child(file_name, format, checked.expected, header_only);
  if (read.fault.empty() && !channels.empty()) keep_chosen(read, channels);
  return read;
}

namespace {

// The library reads "µ" in Latin-1 only: the UTF-8 micro sign and Greek mu are given as "u".
std::uint16_t gdf_unit_code(std::string unit) {
  if (unit.empty()) return 0;
  for (const char* mu : {"\xC2\xB5", "\xCE\xBC"}) {
    for (std::size_t at; (at = unit.find(mu)) != std::string::npos;) unit.replace(at, 2, "u");
  }
  return PhysDimCode(unit.c_str());
}

}  // namespace

bool gdf_codes_unit(const std::string& unit) {
  return gdf_unit_code(unit) != 0;
}

Status write_gdf(const std::string& file_name, const itpp::mat& matrix,
                 const RecordingHeader& header) {
  const int channels = matrix.rows();
  const int samples = matrix.cols();
  if (channels < 1 || samples < 1) return failure("there are no samples to write");
  if (channels > 65535) {
    return failure(std::to_string(channels) + " channels: GDF holds at most 65535");
  }
  if (!(header.sample_rate > 0)) return failure("a GDF file needs a sample rate");
  for (int c = 0; c < channels; ++c) {
    for (int s = 0; s < samples; ++s) {
      if (!std::isfinite(matrix(c, s))) {
        return failure(value_place(c, s, samples) +
                       " is not finite: GDF is written with finite values only");
      }
    }
  }
  HDRTYPE* hdr = constructHDR(static_cast<unsigned>(channels), 0);
  hdr->TYPE = GDF;
  hdr->VERSION = 3.0;
  hdr->NS = static_cast<uint16_t>(channels);
  hdr->SampleRate = header.sample_rate;
  // One record of the whole recording: no padding, whatever its length.
  hdr->SPR = static_cast<uint32_t>(samples);
  hdr->NRec = 1;
  hdr->FLAG.ROW_BASED_CHANNELS = 0;
  std::snprintf(hdr->Patient.Id, sizeof hdr->Patient.Id, "%s", header.patient.c_str());
  std::snprintf(hdr->ID.Recording, sizeof hdr->ID.Recording, "%s", header.recording.c_str());
  for (int c = 0; c < channels; ++c) {
    CHANNEL_TYPE& channel = hdr->CHANNEL[c];
    const std::string label = c < static_cast<int>(header.labels.size()) ? header.labels[c] : "";
    const std::string unit = c < static_cast<int>(header.units.size()) ? header.units[c] : "";
    std::snprintf(channel.Label, sizeof channel.Label, "%s", label.c_str());
    channel.Transducer[0] = '\0';
    channel.OnOff = 1;
    channel.SPR = static_cast<uint32_t>(samples);
    channel.GDFTYP = 17;  // float64: the values as they are
    channel.PhysDimCode = gdf_unit_code(unit);
    double lowest = matrix(c, 0), highest = matrix(c, 0);
    for (int s = 0; s < samples; ++s) {
      lowest = std::min(lowest, matrix(c, s));
      highest = std::max(highest, matrix(c, s));
    }
    if (lowest == highest) {
      lowest -= 1;
      highest += 1;
    }
    channel.PhysMin = channel.DigMin = lowest;
    channel.PhysMax = channel.DigMax = highest;
    channel.Cal = 1;
    channel.Off = 0;
    channel.LowPass = channel.HighPass = channel.Notch = NAN;
    channel.Impedance = NAN;
  }
  // The library's writer takes the samples a channel after the other.
  std::vector<double> by_channel(static_cast<std::size_t>(channels) * samples);
  for (int c = 0; c < channels; ++c) {
    for (int s = 0; s < samples; ++s) {
      by_channel[static_cast<std::size_t>(c) * samples + s] = matrix(c, s);
    }
  }
  hdr = sopen(file_name.c_str(), "w", hdr);
  std::string fault;
  if (hdr->AS.B4C_ERRNUM != B4C_NO_ERROR) {
    fault = std::string("the biosignal library cannot write it: ") +
            (hdr->AS.B4C_ERRMSG ? hdr->AS.B4C_ERRMSG : "no reason given");
  } else if (swrite(by_channel.data(), 1, hdr) != 1 || hdr->AS.B4C_ERRNUM != B4C_NO_ERROR) {
    fault = "the biosignal library did not write the samples";
  }
  if (sclose(hdr) != 0 && fault.empty()) fault = "the biosignal library could not close it";
  destructHDR(hdr);
  return failure(fault);
}

std::string biosig_version() {
  const std::uint32_t version = get_biosig_version();
  return std::to_string(version >> 16 & 0xff) + "." + std::to_string(version >> 8 & 0xff) + "." +
         std::to_string(version & 0xff);
}

}  // namespace ica
