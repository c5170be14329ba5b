/*
 * Dispatches a recording to the reader for its format and brings each answer into one
 * BiosignalRead. EDF, BDF, BrainVision and EEGLAB go to their own readers. GDF is checked first by
 * check_gdf, then read by the BioSig library in a child process, where read_with_library writes
 * one flat message that read_in_child takes apart in the same order. A leading size of 0 or 1 in
 * that message tells an answer from a refusal. For all but EDF and BDF, the channel choice is
 * applied afterwards, on a recording read without a fault.
 */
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
#include "formats/gdf_file.h"
#include "formats/library_child.h"
#include "formats/matrix_read.h"

namespace ica {

namespace {

// ---------------------------------------------------------------- what the library is shown

// What the header checks found, to hold the library's reading to.
struct Expected {
  // An upper bound, not an exact count: the library may leave event or time channels out, so fewer
  // rows are accepted and more are refused.
  int channels = 0;
  // An exact demand: the library's column count must equal it, or the reading is refused.
  std::int64_t samples = 0;  // per channel
  // The name the library opens: that of the very file checked, where the reader holds it open.
  std::string library_name;
};

// ---------------------------------------------------------------- the library, in a child

enum FileFormat library_format(BiosignalFormat format) {
  // The type the library must report after opening. A file whose content is of another kind than
  // its extension is refused on this comparison, in read_with_library.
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

// Gives "dd.mm.yy" or "hh.mm.ss", the form segment_date of the BrainVision writer takes apart
// again. The months of tm count from 0 and its years from 1900, so 5 March 2024 (tm_mon 2, tm_year
// 124) becomes "05.03.24". The remainders by 100 keep the text within the buffer.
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
  // Clearing first lets a refusal come at any point, even after the header has been put into the
  // message: the parent then finds just the 1 and the reason.
  const auto refuse = [&message](const std::string& fault) {
    message.bytes.clear();
    message.put_size(1);
    message.put_text(fault);
  };
  HDRTYPE* hdr = constructHDR(0, 0);
  // Channels become the first dimension of the library's block, so the samples of one moment lie
  // together. That is the column-major layout of itpp::mat, and it lets the parent copy the block
  // as it is. UCAL 0 asks for calibrated physical values, and without overflow detection values at
  // the limits of the range are not turned into NaN, which read_in_child would refuse.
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
    // Copied into a string before close(), which frees the header that owns the message. The other
    // refusals below build their texts before closing for the same reason.
    const std::string why = hdr->AS.B4C_ERRMSG ? hdr->AS.B4C_ERRMSG : "no reason given";
    close();
    return refuse("the biosignal library refuses it: " + why);
  }
  if (hdr->TYPE != library_format(format)) {
    const std::string found = GetFileTypeString(hdr->TYPE) ? GetFileTypeString(hdr->TYPE) : "?";
    close();
    return refuse("the biosignal library reads it as " + found + ", not as its extension says");
  }
  // Indexes of the channels the library will deliver, in file order. The rows of its data follow
  // this list, so labels and units are taken through it too, not by counting from 0 to NS.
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
  // SPR is the samples a channel has in one data record. All records last equally long, so
  // different SPR means different rates: 256 and 32 in a one-second record are 256 Hz and 32 Hz,
  // which cannot share the columns of a matrix.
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
    // A T0 of 0 means the file states no start; date and time then stay empty instead of showing a
    // made-up day.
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
  // The 0 says "not refused". From here the order is a contract with read_in_child: note, events,
  // rate, four header texts, channel count, four texts per channel, rows, columns, values. A field
  // added or moved here must be added or moved there.
  message.put_size(0);
  message.put_text(left_out.empty() || static_cast<int>(on.size()) == expected.channels
                       ? std::string()
                       : left_out + " (taken by the biosignal library for events or time) " +
                             (expected.channels - static_cast<int>(on.size()) == 1 ? "is" : "are") +
                             " left out of the matrix");
  // Without a position table there are no events, whatever N says. Positions and durations count
  // samples at the event table's own rate, or at the recording's where the table gives none: 500
  // at 250 Hz is 2 seconds. An event without a description is named by its type number.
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
  // Zero rows and columns keep the message complete, so the parent reads it with the same steps
  // and ends with an empty matrix.
  if (header_only) {
    message.put_size(0);
    message.put_size(0);
    return close();
  }
  const std::size_t records = static_cast<std::size_t>(hdr->NRec);
  const std::size_t got = sread(nullptr, 0, records, hdr);
  const std::size_t rows = hdr->data.size[0];
  const std::size_t columns = hdr->data.size[1];
  // A short read is a refusal, never a shorter matrix. Rows are held to the channels found
  // switched on, and columns to the samples that the header check worked out independently of the
  // library.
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
  // 64 channels of 1,000,000 samples are 64,000,000 values, giving 30 + 32 = 62 seconds of CPU
  // time and, in read_in_child, 2 * 62 + 30 = 154 seconds by the clock.
  return 30 + static_cast<long>(values / 2000000);
}

// Runs the library in a child and rebuilds the recording from its message. A child that fails, an
// incomplete message and a refusal all come back as a fault, so the caller has one thing to test.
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
  // Tested for completeness before its value is used, since an empty message would otherwise pass
  // for a 0, meaning success.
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
  // What is left in the reader must be exactly the values: 2 rows of 1000 columns need 16000
  // bytes, and a header-only answer needs none. The limits on rows and columns keep the
  // conversions to int below in range.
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
  // Skipped for a header-only answer, which leaves the matrix empty.
  if (rows * columns > 0) {
    result.matrix.set_size(static_cast<int>(rows), static_cast<int>(columns));
    std::memcpy(result.matrix._data(), reader.bytes.data(), reader.bytes.size());
  }
  // One NaN or infinity refuses the recording, as later computations on the matrix would spread
  // it. The message counts samples and channels from 1.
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

// Compares exactly, so the caller must have lowered the case. A new format needs its line here,
// its name in biosignal_extensions and its branch in read_biosignal.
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
  // The labels are those of the finished reading, so a choice by name can only find channels that
  // became rows. On a bad choice the whole reading is replaced, leaving neither samples nor header
  // beside the fault.
  const ChannelChoice choice = choose_channels(channels, read.header.labels);
  if (!choice.fault.empty()) {
    read = BiosignalRead();
    read.fault = choice.fault;
    read.channels_refused = ChannelRefusal::not_chosen;
    return;
  }
  keep_channels(choice.channels, read.matrix, read.header);
}

}  // namespace

BiosignalRead read_biosignal(const std::string& file_name, BiosignalFormat format, bool header_only,
                             std::string_view channels) {
  if (format == BiosignalFormat::edf || format == BiosignalFormat::bdf) {
    // This reader is given the choice itself, so keep_chosen is not called; its own
    // channels_refused is passed on.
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
  // Stays open until the function returns, because the name handed to the child stands for this
  // open descriptor. Opening by path again could reach a file other than the one checked.
  const InputFile file(file_name);
  GdfLayout layout;
  layout.fault = file.fault();
  if (layout.fault.empty()) layout = check_gdf(file);
  if (!layout.fault.empty()) {
    BiosignalRead result;
    result.fault = layout.fault;
    return result;
  }
  const Expected expected{layout.channels, layout.samples, file.name_of_descriptor()};
  BiosignalRead read = read_in_child(file_name, format, expected, header_only);
  if (read.fault.empty() && !channels.empty()) keep_chosen(read, channels);
  return read;
}

std::string biosig_version() {
  // One byte per part: 0x020500 gives 2, 5 and 0, written "2.5.0".
  const std::uint32_t version = get_biosig_version();
  return std::to_string(version >> 16 & 0xff) + "." + std::to_string(version >> 8 & 0xff) + "." +
         std::to_string(version & 0xff);
}

}  // namespace ica
