/*
 * Reads and writes EEGLAB data sets through libmatio, which parses and writes the MATLAB file in a
 * child process with CPU and wall time limits. For a read, the child checks the struct and packs
 * its header, events and any inside samples into one message; the parent unpacks it, turns event
 * times into seconds, checks and fetches a .fdt if one is named, and decodes the samples into the
 * matrix. For a write, the parent checks the input first, then the child builds the struct, field
 * by field, and writes it. Faults travel as text, and an empty text means success.
 */
#include "formats/eeglab_file.h"

#include <matio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_names.h"
#include "files/input_file.h"
#include "files/text.h"
#include "formats/edf_file.h"
#include "formats/library_child.h"
#include "formats/mat_file.h"

namespace ica {

namespace {

// The most channels read; EEGLAB's own files stay far below.
constexpr std::uint64_t kMostChannels = 65535;

// ------------------------------------------------------------------ values of the struct

std::optional<double> scalar(const matvar_t* variable) {
  // A rank below 1 has to be turned away here, because the product of no dimensions below would be
  // 1 and pass for a single value.
  if (!variable || variable->isComplex || variable->isLogical || !variable->data ||
      variable->rank < 1) {
    return std::nullopt;
  }
  // The product decides, not the rank: 1x1x1 counts as one value, while 0x0 gives 0 and 1x3 gives
  // 3, and both of those are refused.
  std::size_t count = 1;
  for (int i = 0; i < variable->rank; ++i) count *= variable->dims[i];
  if (count != 1) return std::nullopt;
  const void* data = variable->data;
  // The cast follows data_type, which tells how the value lies in memory; reading it by another
  // type would misread the bytes.
  switch (variable->data_type) {
    case MAT_T_DOUBLE:
      return *static_cast<const double*>(data);
    case MAT_T_SINGLE:
      return *static_cast<const float*>(data);
    case MAT_T_INT8:
      return *static_cast<const std::int8_t*>(data);
    case MAT_T_UINT8:
      return *static_cast<const std::uint8_t*>(data);
    case MAT_T_INT16:
      return *static_cast<const std::int16_t*>(data);
    case MAT_T_UINT16:
      return *static_cast<const std::uint16_t*>(data);
    case MAT_T_INT32:
      return *static_cast<const std::int32_t*>(data);
    case MAT_T_UINT32:
      return *static_cast<const std::uint32_t*>(data);
    case MAT_T_INT64:
      // Whole numbers beyond 2^53 are rounded to the nearest double here. The counts this file
      // accepts stay far below that, so they come through exactly.
      return static_cast<double>(*static_cast<const std::int64_t*>(data));
    case MAT_T_UINT64:
      return static_cast<double>(*static_cast<const std::uint64_t*>(data));
    default:
      return std::nullopt;
  }
}

// The product of the dimensions: 1x3 gives 3, and one dimension of 0 makes the whole count 0,
// which is_empty relies on.
std::size_t element_count(const matvar_t& variable) {
  std::size_t count = 1;
  for (int i = 0; i < variable.rank; ++i) count *= variable.dims[i];
  return count;
}

// A null pointer counts as empty, so callers can pass what a field lookup returned without testing
// it first; a missing field and an empty [] are then treated alike.
bool is_empty(const matvar_t* variable) {
  return !variable || variable->class_type == MAT_C_EMPTY || element_count(*variable) == 0;
}

// Expects a code of at most 0x10FFFF that is no surrogate; text_of replaces others before the
// call. For "µ", 0xB5, the second branch gives 0xC0 | 2 = 0xC2 and then 0x80 | 0x35 = 0xB5.
void append_utf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A char row as UTF-8. MATLAB keeps characters as UTF-16 code units; a lone surrogate becomes
// U+FFFD. Empty for an empty value, nullopt for what is no text of one row.
std::optional<std::string> text_of(const matvar_t* variable) {
  if (is_empty(variable)) return std::string();
  // MATLAB stores arrays column by column, so the characters of several rows would come out
  // interleaved; such an array is refused instead of joined.
  if (variable->class_type != MAT_C_CHAR || variable->rank != 2 || variable->dims[0] != 1 ||
      !variable->data) {
    return std::nullopt;
  }
  const std::size_t count = variable->dims[1];
  std::string text;
  switch (variable->data_type) {
    case MAT_T_UINT8:
    case MAT_T_INT8:
    case MAT_T_UTF8:
      return std::string(static_cast<const char*>(variable->data), count);
    case MAT_T_UINT16:
    case MAT_T_INT16:
    case MAT_T_UTF16: {
      const auto* units = static_cast<const std::uint16_t*>(variable->data);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t unit = units[i];
        // The test of i + 1 < count comes before the next unit is looked at, so a high surrogate
        // at the end of the text counts as a lone one and nothing beyond the array is read.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
          // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
          // The low half has been used with the high one; without this step the loop would meet it
          // again as a lone surrogate and add a U+FFFD.
          ++i;
        } else {
          append_utf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
      }
      return text;
    }
    case MAT_T_UINT32:
    case MAT_T_INT32:
    case MAT_T_UTF32: {
      const auto* codes = static_cast<const std::uint32_t*>(variable->data);
      for (std::size_t i = 0; i < count; ++i) {
        // Surrogates and values past the end of Unicode have no UTF-8 form, so append_utf8 gets
        // U+FFFD in their place.
        append_utf8(text, codes[i] > 0x10FFFF || (codes[i] >= 0xD800 && codes[i] < 0xE000)
                              ? 0xFFFD
                              : codes[i]);
      }
      return text;
    }
    default:
      return std::nullopt;
  }
}

// An event's type: EEGLAB keeps text, or a number for the trigger codes of many importers.
std::optional<std::string> description_of(const matvar_t* variable) {
  // Only a nonempty value that is not text takes this way, and it must be one finite number. A
  // missing or empty value goes on to text_of and becomes an empty text, not a fault. Channel
  // labels are read through here too, so a numeric label is accepted.
  if (variable && variable->class_type != MAT_C_CHAR && !is_empty(variable)) {
    const std::optional<double> number = scalar(variable);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return shortest_text(*number);
  }
  return text_of(variable);
}

// "double 1x1", for what a field holds instead of what it should.
std::string kind_of(const matvar_t* variable) {
  // Faults are often about a field that is not there, so null gets a word of its own before
  // anything of the variable is used.
  if (!variable) return "missing";
  std::string dims;
  for (int i = 0; i < variable->rank; ++i) {
    dims += (i ? "x" : "") + std::to_string(variable->dims[i]);
  }
  return std::string(variable->isComplex ? "complex " : "") + mat_class_name(*variable) + " " +
         dims;
}

// The struct of one data set, in either layout: the fields of the variable EEG, or variables of
// their own. Whatever it reads it frees.
class EeglabStruct {
 public:
  // The file is borrowed: it must stay open as long as this object lives, and closing it is left
  // to the caller.
  EeglabStruct(mat_t* file, bool header_only) : file_(file), header_only_(header_only) {}

  // Empty when the file is a data set of one of the layouts.
  std::string open() {
    // Only the description is read at first, so a variable of the wrong class or with several data
    // sets is refused before its contents are loaded.
    MatVariable eeg(Mat_VarReadInfo(file_, "EEG"));
    if (eeg.handle) {
      if (eeg.handle->class_type != MAT_C_STRUCT) {
        return "the variable EEG is " + kind_of(eeg.handle) + ", not a data set's struct";
      }
      if (element_count(*eeg.handle) != 1) {
        return "the variable EEG holds " + std::to_string(element_count(*eeg.handle)) +
               " data sets; one is read";
      }
      // The raw pointer takes over the variable from its wrapper; from here the destructor of this
      // class frees it.
      eeg_ = MatVariable(Mat_VarRead(file_, "EEG")).release();
      if (!eeg_) return "libmatio cannot read the variable EEG" + matio_message_detail();
      return "";
    }
    // Looked for only when there is no EEG: a file that holds both is read by its EEG.
    if (MatVariable all(Mat_VarReadInfo(file_, "ALLEEG")); all.handle) {
      return "it holds ALLEEG, several data sets; save one data set with pop_saveset";
    }
    // One of the two fields is enough to take the file for a data set; count_field or the check of
    // the rate then names the one that is missing. What these lookups read stays in variables_ for
    // later use.
    if (!field("srate") && !field("nbchan")) {
      return "neither a variable EEG nor the fields of one (srate, nbchan, data): not an EEGLAB "
             "data set";
    }
    return "";
  }

  // A copy would hold the same raw pointers, and both destructors would free them.
  EeglabStruct(const EeglabStruct&) = delete;
  EeglabStruct& operator=(const EeglabStruct&) = delete;
  ~EeglabStruct() {
    // Pointers returned by field() end with this object. Fields of eeg_ belong to it and are not
    // in variables_, so nothing is freed twice.
    if (eeg_) Mat_VarFree(eeg_);
    for (matvar_t* variable : variables_) Mat_VarFree(variable);
  }

  // The field `name`, nullptr when the data set has none. The samples of a data set whose
  // header alone is read are only described (dims and class, no data).
  matvar_t* field(const char* name) {
    // Element 0 is the whole data set, since open() refuses an EEG with any other number of
    // elements.
    if (eeg_) return Mat_VarGetStructFieldByName(eeg_, name, 0);
    // A variable read before is handed out again, so asking for a field twice, as the fault
    // messages do, costs no second read and the earlier pointer stays valid.
    for (matvar_t* variable : variables_) {
      if (variable->name && std::strcmp(variable->name, name) == 0) return variable;
    }
    matvar_t* read = Mat_VarReadInfo(file_, name);
    if (!read) return nullptr;
    // The description is kept only for numeric samples in a header-only read. When data is text it
    // names the .fdt and has to be read even then; the same goes for the other variables, whose
    // description is dropped for the full value.
    if (!(header_only_ && std::strcmp(name, "data") == 0 && read->class_type != MAT_C_CHAR)) {
      Mat_VarFree(read);
      read = Mat_VarRead(file_, name);
      if (!read) return nullptr;
    }
    variables_.push_back(read);
    return read;
  }

  // The names of its fields, in the file's order.
  std::vector<std::string> field_names() {
    std::vector<std::string> names;
    if (eeg_) {
      const unsigned count = Mat_VarGetNumberOfFields(eeg_);
      char* const* fields = Mat_VarGetStructFieldnames(eeg_);
      for (unsigned i = 0; i < count && fields; ++i) names.emplace_back(fields[i]);
      return names;
    }
    // Earlier lookups have moved the place in the file, and Mat_VarReadNextInfo goes on from where
    // it stands; without the rewind the first names could be left out.
    Mat_Rewind(file_);
    for (;;) {
      MatVariable info(Mat_VarReadNextInfo(file_));
      if (!info.handle) break;
      if (info.handle->name) names.emplace_back(info.handle->name);
    }
    return names;
  }

 private:
  mat_t* file_;
  bool header_only_;
  // Set when the file holds a variable EEG; null means that the fields are variables of their own,
  // kept in variables_ as they are asked for.
  matvar_t* eeg_ = nullptr;
  std::vector<matvar_t*> variables_;
};

// What the child finds in a data set: its header and where its samples are.
struct EeglabContent {
  std::uint64_t channels = 0;
  // After read_content succeeds, channels * samples is at most INT32_MAX, so both numbers fit the
  // int dimensions of the matrix.
  std::uint64_t samples = 0;
  double rate = 0;
  std::vector<std::string> labels;
  std::vector<RecordingEvent> events;  // onset and duration in samples: latency - 1, duration
  std::string data_file;               // the .fdt EEG.data names; empty when the data are inside
  std::string values;                  // the samples inside, as stored
  bool single = true;                  // whether `values` are floats, else doubles
  std::string fault;
};

// A whole number in 1..most, or the fault that names the field.
std::string count_field(EeglabStruct& set, const char* name, std::uint64_t most,
                        std::uint64_t& count) {
  const std::optional<double> value = scalar(set.field(name));
  if (!value) {
    return std::string("EEG.") + name + " is " + kind_of(set.field(name)) + ", not a number";
  }
  // Written as a negated range so that NaN fails too, as every comparison with it is false. A
  // value such as 2.5 lies in the range and is caught by the floor.
  if (!(*value >= 1 && *value <= static_cast<double>(most)) || std::floor(*value) != *value) {
    return std::string("EEG.") + name + " is " + shortest_text(*value) +
           ", not a whole number from 1 to " + std::to_string(most);
  }
  // Exact, because the value was just found whole, positive and no larger than `most`.
  count = static_cast<std::uint64_t>(*value);
  return "";
}

// Needs content.channels, so nbchan has to be read first. Labels are added in the order of the
// struct's elements, which is the order of the matrix rows; a data set without channel locations
// gets "1", "2" and so on, so there is one label per channel either way.
std::string read_labels(EeglabStruct& set, EeglabContent& content) {
  matvar_t* chanlocs = set.field("chanlocs");
  if (is_empty(chanlocs)) {
    for (std::uint64_t c = 1; c <= content.channels; ++c) {
      content.labels.push_back(std::to_string(c));
    }
    return "";
  }
  if (chanlocs->class_type != MAT_C_STRUCT) {
    return "EEG.chanlocs is " + kind_of(chanlocs) + ", not a struct of the channels";
  }
  if (element_count(*chanlocs) != content.channels) {
    return "EEG.chanlocs describes " + std::to_string(element_count(*chanlocs)) +
           " channels, EEG.nbchan says " + std::to_string(content.channels);
  }
  for (std::uint64_t c = 0; c < content.channels; ++c) {
    // The element index counts from 0, while the fault below counts from 1 as MATLAB does. A
    // struct without the field labels gives null here, which becomes an empty label and not a
    // fault.
    const matvar_t* label = Mat_VarGetStructFieldByName(chanlocs, "labels", c);
    std::optional<std::string> text = description_of(label);
    if (!text) {
      return "EEG.chanlocs(" + std::to_string(c + 1) + ").labels is " + kind_of(label) +
             ", not a text";
    }
    content.labels.push_back(std::move(*text));
  }
  return "";
}

// Events are optional, so an empty or missing field is a success with none. One unreadable event
// fails the whole read instead of being dropped without notice. They are kept in the file's order;
// read_eeglab sorts them.
std::string read_events(EeglabStruct& set, EeglabContent& content) {
  matvar_t* events = set.field("event");
  if (is_empty(events)) return "";
  if (events->class_type != MAT_C_STRUCT) {
    return "EEG.event is " + kind_of(events) + ", not a struct of the events";
  }
  const std::size_t count = element_count(*events);
  for (std::size_t e = 0; e < count; ++e) {
    const std::string place = "EEG.event(" + std::to_string(e + 1) + ").";
    const matvar_t* latency = Mat_VarGetStructFieldByName(events, "latency", e);
    const std::optional<double> at = scalar(latency);
    // The latency is required, unlike the duration. Fractions are accepted, as are places before
    // the first sample, since only finiteness is asked for.
    if (!at || !std::isfinite(*at)) {
      return place + "latency is " + (at ? shortest_text(*at) : kind_of(latency)) +
             ", not a sample number";
    }
    const matvar_t* duration = Mat_VarGetStructFieldByName(events, "duration", e);
    // A missing or empty duration stands for an event without length, 0; one that is present must
    // be a finite number that is not negative.
    std::optional<double> length = is_empty(duration) ? 0.0 : scalar(duration);
    if (!length || !std::isfinite(*length) || *length < 0) {
      return place + "duration is " + (length ? shortest_text(*length) : kind_of(duration)) +
             ", not a number of samples";
    }
    const matvar_t* type = Mat_VarGetStructFieldByName(events, "type", e);
    std::optional<std::string> description = description_of(type);
    if (!description) return place + "type is " + kind_of(type) + ", not a text or number";
    // EEGLAB counts samples from 1, so latency 1 is the very start, onset 0. Latency 257 becomes
    // 256 samples, which read_eeglab turns into 1 second at 256 Hz.
    content.events.push_back({*at - 1, *length, std::move(*description)});
  }
  return "";
}

// Text in the field names the .fdt, and the parent reads that file later; a real single or double
// matrix is copied from here. The counts of channels and samples must already be in `content`, as
// the shape is checked against them.
std::string read_samples(EeglabStruct& set, bool header_only, EeglabContent& content) {
  const matvar_t* data = set.field("data");
  if (!data) return "the data set has no field data";
  if (data->class_type == MAT_C_CHAR) {
    const std::optional<std::string> name = text_of(data);
    if (!name || name->empty()) return "EEG.data is " + kind_of(data) + ", not a file name";
    content.data_file = *name;
    return "";
  }
  if ((data->class_type != MAT_C_SINGLE && data->class_type != MAT_C_DOUBLE) || data->isComplex ||
      data->isLogical) {
    return "EEG.data is " + kind_of(data) +
           ": EEGLAB keeps the samples as single or double, or the name of their .fdt file";
  }
  // The samples are a matrix of channels by samples; a third dimension is tolerated only when it
  // is 1, which changes nothing in the order of the values.
  const bool shaped = (data->rank == 2 || (data->rank == 3 && data->dims[2] == 1)) &&
                      data->dims[0] == content.channels && data->dims[1] == content.samples;
  if (!shaped) {
    return "EEG.data is " + kind_of(data) + ", where EEG.nbchan and EEG.pnts say " +
           std::to_string(content.channels) + "x" + std::to_string(content.samples);
  }
  // This stands after the checks of class and shape, so a header-only read refuses the same data
  // sets, and before the check of the values, which may not have been loaded in that case.
  if (header_only) return "";
  content.single = data->class_type == MAT_C_SINGLE;
  const std::size_t size = content.single ? 4 : 8;
  // The copy below takes 4 or 8 bytes per value by the class; if the values lay in memory in
  // another type, those sizes would cut them wrongly.
  if (!data->data || data->data_type != (content.single ? MAT_T_SINGLE : MAT_T_DOUBLE)) {
    return "libmatio read no samples of EEG.data" + matio_message_detail();
  }
  // The raw bytes go over in the machine's order, column by column: 32 channels of 1000 floats are
  // 128000 bytes.
  content.values.assign(static_cast<const char*>(data->data),
                        content.channels * content.samples * size);
  return "";
}

// Runs in the child. Each step needs the ones before it: the counts set the number of labels and
// the shape of the samples, and their product is bounded before a size is computed from it. The
// first fault ends the read, and the fields filled until then are not to be used.
EeglabContent read_content(const std::string& name, bool header_only) {
  EeglabContent content;
  keep_matio_messages();
  MatFile file(Mat_Open(name.c_str(), MAT_ACC_RDONLY));
  if (!file.handle) {
    content.fault = "not a MATLAB file libmatio can read" + matio_message_detail();
    return content;
  }
  if (std::string cut = mat_file_cut_short(name, Mat_GetVersion(file.handle)); !cut.empty()) {
    content.fault = std::move(cut);
    return content;
  }
  EeglabStruct set(file.handle, header_only);
  if (std::string fault = set.open(); !fault.empty()) {
    content.fault = std::move(fault);
    return content;
  }
  std::uint64_t trials = 0;
  // Stores the fault and tells whether there is one, so that a chain of || stops at the first
  // failing step and no later step overwrites its message.
  const auto failed = [&content](std::string fault) {
    content.fault = std::move(fault);
    return !content.fault.empty();
  };
  if (failed(count_field(set, "nbchan", kMostChannels, content.channels)) ||
      failed(count_field(set, "pnts", INT32_MAX, content.samples)) ||
      failed(count_field(set, "trials", INT32_MAX, trials))) {
    return content;
  }
  if (trials != 1) {
    content.fault = "an epoched data set (EEG.trials is " + std::to_string(trials) +
                    "): only continuous data sets are read";
    return content;
  }
  // The product cannot wrap: 65535 channels times INT32_MAX samples is about 1.4e14, far within 64
  // bits. The bound is what lets the matrix be sized and indexed with int.
  if (content.channels * content.samples > INT32_MAX) {
    content.fault = "more samples than a matrix can hold";
    return content;
  }
  const std::optional<double> rate = scalar(set.field("srate"));
  // The negated range refuses NaN as well, and a rate of 0, by which event times and durations
  // would later be divided.
  if (!rate || !(*rate >= kLowestSampleRate && *rate <= kHighestSampleRate)) {
    content.fault = "EEG.srate is " + (rate ? shortest_text(*rate) : kind_of(set.field("srate"))) +
                    ", not a sample rate from " + shortest_text(kLowestSampleRate) + " to " +
                    shortest_text(kHighestSampleRate) + " Hz";
    return content;
  }
  content.rate = *rate;
  if (failed(read_labels(set, content)) || failed(read_events(set, content)) ||
      failed(read_samples(set, header_only, content))) {
    return content;
  }
  return content;
}

// The order of these calls is the format of the message, and content_of must read in the same
// order; a change here needs the same change there. A fault travels alone. The labels need no
// count, as the channels give it, while the events are preceded by theirs.
std::string content_message(const EeglabContent& content) {
  ChildMessage message;
  message.put_text(content.fault);
  if (!content.fault.empty()) return message.bytes;
  message.put_size(content.channels);
  message.put_size(content.samples);
  message.put_double(content.rate);
  for (const std::string& label : content.labels) message.put_text(label);
  message.put_size(content.events.size());
  for (const RecordingEvent& event : content.events) {
    message.put_event(event.onset, event.duration, event.description);
  }
  message.put_text(content.data_file);
  message.put_size(content.single ? 1 : 0);
  message.put_text(content.values);
  return message.bytes;
}

// Parses what the child answered; `values` views into `bytes`.
EeglabContent content_of(std::string_view bytes, std::string_view& values) {
  EeglabContent content;
  ChildMessageReader reader{bytes};
  content.fault = reader.text();
  // Tested before the fault text is trusted to be empty: an answer that breaks off at once would
  // otherwise look like a success.
  if (!reader.ok) content.fault = "libmatio ended without an answer on it";
  if (!content.fault.empty()) return content;
  content.channels = reader.size();
  content.samples = reader.size();
  content.rate = reader.real();
  // The loop also stops when the message runs out, so a cut answer does not add labels up to the
  // stated count; the check at the end then reports it.
  for (std::uint64_t c = 0; c < content.channels && reader.ok; ++c) {
    content.labels.push_back(reader.text());
  }
  content.events = reader.events();
  content.data_file = reader.text();
  content.single = reader.size() == 1;
  values = reader.text_view();
  if (!reader.ok) content.fault = "libmatio ended without an answer on it";
  return content;
}

// A fixed 30 seconds plus one for each two million values, by whole division: 5,000,000 values get
// 32 seconds.
long cpu_seconds_for(std::uint64_t values) {
  return 30 + static_cast<long>(values / 2000000);
}

// ------------------------------------------------------------------ the .fdt file

std::string stem_of(const std::string& name) {
  // A dot counts only after the last slash: "/data.v2/rec" gives "rec", since its dot belongs to
  // the folder. Only the last extension goes, so "rec.a.set" gives "rec.a".
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  return name.substr(start,
                     dot == std::string::npos || dot < start ? std::string::npos : dot - start);
}

struct DataFile {
  std::string bytes;  // empty when only checked
  std::string fault;
};

// The .fdt of `set_name` that `named` names, checked and, unless `header_only`, read.
DataFile read_data_file(const std::string& set_name, const std::string& named, std::uint64_t length,
                        bool header_only) {
  DataFile result;
  const std::string place = "EEG.data names '" + named + "'";
  // The name comes from inside the .set, so it must be a bare file name: either kind of slash, "."
  // and ".." are refused before a path is made of it. An empty name was already refused by
  // read_samples.
  if (named.find('/') != std::string::npos || named.find('\\') != std::string::npos ||
      named == "." || named == "..") {
    result.fault = place +
                   ", a file in another folder; the .fdt is read from the .set's own "
                   "folder only";
    return result;
  }
  std::string name = directory_prefix(set_name) + named;
  struct stat status;
  // lstat looks at a link itself and not at its target, so a link whose target is gone still
  // counts as present. Errors other than a missing file do not lead to the second name; opening
  // the file below reports them.
  if (::lstat(name.c_str(), &status) != 0 && errno == ENOENT) {
    // Renamed data sets keep the old name inside; EEGLAB and MNE-Python then read the .fdt of
    // the .set's own name.
    const std::string own = directory_prefix(set_name) + stem_of(set_name) + ".fdt";
    // For "b.set" that still names "a.fdt", this tries "b.fdt" in the same folder.
    if (::lstat(own.c_str(), &status) != 0) {
      result.fault =
          place + ", which is not in the .set's folder, nor is " + stem_of(set_name) + ".fdt";
      return result;
    }
    name = own;
  }
  const std::string file_place = "the data file " + name.substr(directory_prefix(set_name).size());
  const InputFile file(name, Links::refused);
  if (!file.fault().empty()) {
    result.fault = file_place + ": " + file.fault();
    return result;
  }
  // The .fdt has no header, so its size is the one check that it belongs to these counts: 32
  // channels of 1000 samples must take exactly 128000 bytes. It is made for a header-only read
  // too.
  if (file.size() != length) {
    result.fault = file_place + " holds " + std::to_string(file.size()) + " bytes, where " +
                   "EEG.nbchan x EEG.pnts float32 samples take " + std::to_string(length) +
                   (file.size() < length ? ": it is cut short" : "");
    return result;
  }
  if (header_only) return result;
  BytesRead read = file.read_at(0, static_cast<std::size_t>(length));
  // The size was right a moment ago, but the file may have been changed since. A shorter read is
  // refused, because decode_samples takes for granted that all the bytes are there.
  if (!read.fault.empty() || read.bytes.size() != length) {
    result.fault =
        file_place + ": " + (read.fault.empty() ? "it changed while it was read" : read.fault);
    return result;
  }
  result.bytes = std::move(read.bytes);
  return result;
}

// "channel 2, sample 8" of the value at `index` of a column-major matrix of `channels` rows.
std::string sample_place(std::size_t index, int channels) {
  // Each column holds one sample of all channels, so with 4 channels index 29 is row 29 % 4 = 1
  // and column 29 / 4 = 7, reported from 1 as channel 2, sample 8.
  const auto rows = static_cast<std::size_t>(channels);
  return "channel " + std::to_string(index % rows + 1) + ", sample " +
         std::to_string(index / rows + 1);
}

// Samples as `single` floats or doubles, channel after channel of each sample: the column-major
// order of the matrix. The .fdt is little-endian, as EEGLAB writes it; what the child read is in
// the machine's own order.
std::string decode_samples(std::string_view bytes, bool single, bool little_endian,
                           itpp::mat& matrix) {
  // The matrix must have its final size, as the number of values is taken from it, and `bytes`
  // must hold that many of them. Decoding stops at the first value that is not finite and leaves
  // the rest of the matrix unfilled, so the caller has to drop it on a fault.
  const std::size_t count = static_cast<std::size_t>(matrix.size());
  const std::size_t size = single ? 4 : 8;
  double* const values = matrix._data();
  for (std::size_t i = 0; i < count; ++i) {
    const char* const stored = bytes.data() + i * size;
    std::uint64_t bits = 0;
    if (little_endian) {
      // Putting the bytes together by shifts gives the same number on a machine of either byte
      // order: 00 00 80 3F becomes 0x3F800000, which is 1.0 as a float.
      for (std::size_t b = 0; b < size; ++b) {
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(stored[b])) << 8 * b;
      }
    }
    if (single) {
      float value;
      if (little_endian) {
        const auto narrow = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &narrow, 4);
      } else {
        // memcpy is used since the bytes are a plain char view that need not be aligned for a
        // float or double.
        std::memcpy(&value, stored, 4);
      }
      values[i] = value;
    } else {
      std::memcpy(&values[i], little_endian ? static_cast<const void*>(&bits) : stored, 8);
    }
    if (!std::isfinite(values[i])) {
      return sample_place(i, matrix.rows()) + (std::isnan(values[i]) ? " is NaN" : " is infinite");
    }
  }
  return "";
}

// ------------------------------------------------------------------ writing

// The fields of a data set, in the order of EEGLAB's eeg_emptyset.
const char* const kStandardFields[] = {"setname",     "filename",
                                       "filepath",    "subject",
                                       "group",       "condition",
                                       "session",     "comments",
                                       "nbchan",      "trials",
                                       "pnts",        "srate",
                                       "xmin",        "xmax",
                                       "times",       "data",
                                       "icaact",      "icawinv",
                                       "icasphere",   "icaweights",
                                       "icachansind", "chanlocs",
                                       "urchanlocs",  "chaninfo",
                                       "ref",         "event",
                                       "urevent",     "eventdescription",
                                       "epoch",       "epochdescription",
                                       "reject",      "stats",
                                       "specdata",    "specicaact",
                                       "splinefile",  "icasplinefile",
                                       "dipfit",      "history",
                                       "saved",       "etc",
                                       "datfile",     "run",
                                       "roi"};

// The fields that describe the samples and their decomposition: written anew, never taken from
// the data set a new one is written like.
const char* const kRenewedFields[] = {
    "filename",  "filepath",   "nbchan",        "trials", "pnts",   "srate",
    "xmin",      "xmax",       "times",         "data",   "icaact", "icawinv",
    "icasphere", "icaweights", "icachansind",   "epoch",  "reject", "stats",
    "specdata",  "specicaact", "icasplinefile", "dipfit", "saved",  "datfile"};

// The comparison is by content and exact in case. For a match, write_content keeps the field's
// place in the order but makes its value anew.
bool is_renewed(const std::string& name) {
  return std::any_of(std::begin(kRenewedFields), std::end(kRenewedFields),
                     [&name](const char* renewed) { return name == renewed; });
}

// MATLAB's [], a 0x0 double. As with the other makers of values here, the caller owns the result
// until struct_value takes it, and null means that libmatio could not make it.
matvar_t* empty_value() {
  std::size_t dims[2] = {0, 0};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, nullptr, 0);
}

matvar_t* empty_cell() {
  std::size_t dims[2] = {0, 0};
  return Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0);
}

// Without the flag MAT_F_DONT_COPY_DATA libmatio copies the number, so it may be given the address
// of the parameter.
matvar_t* number_value(double value) {
  std::size_t dims[2] = {1, 1};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &value, 0);
}

// UTF-8 as the UTF-16 code units MATLAB keeps a char row in; a byte that begins no UTF-8
// character stands for the Latin-1 character of its code.
std::vector<std::uint16_t> utf16_of(std::string_view text) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The leading bits tell the length: 110 starts two bytes, 1110 three and 11110 four. A length
    // of 0 marks a byte that cannot start a character, such as a stray continuation byte.
    int length = byte < 0x80         ? 1
                 : (byte >> 5) == 6  ? 2
                 : (byte >> 4) == 14 ? 3
                 : (byte >> 3) == 30 ? 4
                                     : 0;
    std::uint32_t code = length == 1   ? byte
                         : length == 2 ? byte & 0x1F
                         : length == 3 ? byte & 0x0F
                                       : byte & 0x07;
    // A sequence that breaks off, or runs past the end of the text, sets the length to 0 as well.
    // In Latin-1 "ét", the byte 0xE9 announces three bytes, but "t" does not continue it, so 0xE9
    // is taken alone as "é".
    for (int k = 1; k < length; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 2) {
        length = 0;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (length == 0) {
      code = byte;
      length = 1;
    }
    if (code >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00. text_of joins such a pair again.
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
    // After the Latin-1 fallback the length is 1, so the bytes behind the odd one are decoded
    // afresh and none is skipped.
    i += static_cast<std::size_t>(length);
  }
  return units;
}

// An empty text becomes a 0x0 char, MATLAB's '', not a row of no columns. The width counts UTF-16
// units, so a character beyond 0xFFFF takes two. libmatio copies the units, which end with this
// call.
matvar_t* text_value(std::string_view text) {
  std::vector<std::uint16_t> units = utf16_of(text);
  std::size_t dims[2] = {units.empty() ? 0u : 1u, units.size()};
  return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT16, 2, dims,
                       units.empty() ? nullptr : units.data(), 0);
}

// IT++ keeps a matrix column by column, as MATLAB does, so its storage is passed as it is, without
// reordering. libmatio makes its own copy, and an empty matrix becomes [].
matvar_t* matrix_value(const itpp::mat& matrix) {
  if (matrix.size() == 0) return empty_value();
  std::size_t dims[2] = {static_cast<std::size_t>(matrix.rows()),
                         static_cast<std::size_t>(matrix.cols())};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                       const_cast<double*>(matrix._data()), 0);
}

// A struct array of `count` elements (1 x count) whose fields are `names`; each value of
// `values` (element by element, field by field) is taken by the struct.
matvar_t* struct_value(const std::vector<std::string>& names, std::size_t count,
                       std::vector<matvar_t*> values) {
  // Takes ownership of the values whether it succeeds or not: when the struct cannot be made they
  // are freed here, so callers must not touch them afterwards. These pointers lead into `names`,
  // which outlives the call that uses them.
  std::vector<const char*> fields;
  for (const std::string& name : names) fields.push_back(name.c_str());
  std::size_t dims[2] = {1, count};
  matvar_t* made =
      Mat_VarCreateStruct(nullptr, 2, dims, fields.data(), static_cast<unsigned>(fields.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!made) {
      // Value i belongs to field i % names and element i / names: with type, latency and duration,
      // value 7 is the latency (7 % 3 = 1) of the third event (7 / 3 = 2).
      Mat_VarFree(values[i]);
    } else if (matvar_t* old = Mat_VarSetStructFieldByIndex(made, i % names.size(),
                                                            i / names.size(), values[i])) {
      // Setting a field hands back the value it held before, which the struct no longer frees.
      Mat_VarFree(old);
    }
  }
  return made;
}

// The values of each channel must match `names` in number and order, as struct_value places them
// by position alone: label, type, eight empty positions from theta to sph_radius, urchan and ref
// make twelve. One value too many or too few would shift the fields of all channels after it.
matvar_t* channel_locations(const std::vector<std::string>& labels) {
  const std::vector<std::string> names = {"labels",  "type",       "theta",  "radius",
                                          "X",       "Y",          "Z",      "sph_theta",
                                          "sph_phi", "sph_radius", "urchan", "ref"};
  std::vector<matvar_t*> values;
  for (std::size_t c = 0; c < labels.size(); ++c) {
    values.push_back(text_value(labels[c]));
    values.push_back(text_value(""));
    for (int position = 0; position < 8; ++position) values.push_back(empty_value());
    values.push_back(number_value(static_cast<double>(c + 1)));
    values.push_back(text_value(""));
  }
  return struct_value(names, labels.size(), std::move(values));
}

// The reverse of the read: seconds become samples counted from 1, so an onset of 1 s at 256 Hz is
// latency 257 and a duration of 0.5 s is 128. The three values pushed for an event follow the
// order of the names below.
matvar_t* event_structs(const std::vector<RecordingEvent>& events, double rate) {
  if (events.empty()) return empty_value();
  std::vector<matvar_t*> values;
  for (const RecordingEvent& event : events) {
    values.push_back(text_value(event.description));
    values.push_back(number_value(event.onset * rate + 1));
    values.push_back(number_value(event.duration * rate));
  }
  return struct_value({"type", "latency", "duration"}, events.size(), std::move(values));
}

matvar_t* channel_info() {
  return struct_value(
      {"plotrad", "shrink", "nosedir", "nodatchans", "icachansind"}, 1,
      {empty_value(), empty_value(), text_value("+X"), empty_value(), empty_value()});
}

// The value of a standard field for a data set of these samples; nullptr for a field of the
// data set itself.
matvar_t* standard_value(const std::string& name, const std::string& set_name,
                         const itpp::mat& data, const RecordingHeader& header,
                         const EeglabDecomposition& decomposition) {
  // Called for fields that still have no value, either renewed ones or those a template lacks. The
  // samples themselves are not made here; write_content handles "data" on its own.
  const double rate = header.sample_rate;
  const auto channels = static_cast<double>(data.rows());
  if (name == "setname") return text_value(set_name);
  if (name == "filename") return text_value(set_name + ".set");
  if (name == "nbchan") return number_value(channels);
  if (name == "trials") return number_value(1);
  if (name == "pnts") return number_value(data.cols());
  if (name == "srate") return number_value(rate);
  if (name == "xmin") return number_value(0);
  // The time of the last sample, not the length of the recording: 1000 samples at 250 Hz end at
  // 999 / 250 = 3.996 s.
  if (name == "xmax") return number_value((data.cols() - 1) / rate);
  if (name == "icawinv") return matrix_value(decomposition.mixing);
  if (name == "icaweights") return matrix_value(decomposition.unmixing);
  // EEGLAB unmixes with icaweights times icasphere. As the whole unmixing matrix is stored as the
  // weights, the sphere must be the identity to leave the product unchanged.
  if (name == "icasphere") {
    if (decomposition.unmixing.size() == 0) return empty_value();
    itpp::mat identity(data.rows(), data.rows());
    identity.zeros();
    for (int c = 0; c < data.rows(); ++c) identity(c, c) = 1;
    return matrix_value(identity);
  }
  // The decomposition covers all rows of the data, so every channel is listed, counted from 1 as
  // MATLAB does.
  if (name == "icachansind") {
    if (decomposition.unmixing.size() == 0) return empty_value();
    itpp::mat every(1, data.rows());
    for (int c = 0; c < data.rows(); ++c) every(0, c) = c + 1;
    return matrix_value(every);
  }
  if (name == "chanlocs") return channel_locations(header.labels);
  if (name == "chaninfo") return channel_info();
  if (name == "ref") return text_value("common");
  if (name == "event") return event_structs(header.events, rate);
  if (name == "eventdescription" || name == "epochdescription") return empty_cell();
  if (name == "saved") return text_value("no");
  if (name == "filepath" || name == "subject" || name == "group" || name == "condition" ||
      name == "comments" || name == "splinefile" || name == "icasplinefile" || name == "history" ||
      name == "datfile") {
    return text_value("");
  }
  // Names without a line above, such as times, icaact or urevent, are written as [].
  return empty_value();
}

// MAT 5 keeps a variable's length in 32 bits, and MATLAB reads at most 2 GiB of one.
bool outgrows_mat5(const itpp::mat& data, const EeglabDecomposition& decomposition) {
  // An estimate in double, so large counts do not overflow an int: 4 bytes a sample, 8 for each
  // value of the two matrices and of the square sphere, and 16 MiB for the remaining fields. 64
  // channels of 10,000,000 samples take 2.56e9 bytes for the samples alone, so write_content
  // chooses MAT 7.3.
  const double bytes = 4.0 * data.size() +
                       8.0 * (decomposition.mixing.size() + decomposition.unmixing.size()) +
                       8.0 * data.rows() * data.rows() + (1 << 24);
  return bytes > 2147483647.0;
}

// The data set written, in the child: empty on success, else the fault.
std::string write_content(const std::string& file_name, const std::string& set_name,
                          const itpp::mat& data, const RecordingHeader& header,
                          const EeglabDecomposition& decomposition, const std::string& like) {
  // Runs in the child. The list of fields is put together first, where a null value means "still
  // to be made": the template's fields in its order, then the standard ones it lacks. The gaps are
  // then filled, and the whole list goes into one struct.
  keep_matio_messages();
  std::vector<std::pair<std::string, matvar_t*>> fields;
  const auto free_fields = [&fields]() {
    for (auto& field : fields) Mat_VarFree(field.second);
    fields.clear();
  };
  MatFile template_file;
  if (!like.empty()) {
    template_file.handle = Mat_Open(like.c_str(), MAT_ACC_RDONLY);
    if (!template_file.handle) return "libmatio cannot read it again" + matio_message_detail();
    // Opened as header only, since the template's samples are renewed anyway; in the layout of
    // separate variables they are then not loaded.
    EeglabStruct set(template_file.handle, true);
    if (std::string fault = set.open(); !fault.empty()) return fault;
    for (const std::string& name : set.field_names()) {
      if (is_renewed(name)) {
        fields.emplace_back(name, nullptr);
      } else if (matvar_t* value = set.field(name.c_str())) {
        // A deep copy, because `set` frees everything it has read at the end of this block, while
        // the fields live on until the struct takes them.
        fields.emplace_back(name, Mat_VarDuplicate(value, 1));
      }
    }
  }
  for (const char* name : kStandardFields) {
    const bool present = std::any_of(fields.begin(), fields.end(),
                                     [name](const auto& field) { return field.first == name; });
    if (!present) fields.emplace_back(name, nullptr);
  }
  // The samples are lent to libmatio, which neither copies nor frees them.
  std::vector<float> samples(static_cast<std::size_t>(data.size()));
  // write_eeglab has refused values beyond the range of single, so this narrowing loses precision
  // but makes no infinity. The buffer is declared before `eeg` and so outlives the variable that
  // borrows it.
  std::transform(data._data(), data._data() + data.size(), samples.begin(),
                 [](double value) { return static_cast<float>(value); });
  for (auto& [name, value] : fields) {
    if (value) continue;
    if (name == "data") {
      std::size_t dims[2] = {static_cast<std::size_t>(data.rows()),
                             static_cast<std::size_t>(data.cols())};
      value = Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, samples.data(),
                            MAT_F_DONT_COPY_DATA);
    } else {
      value = standard_value(name, set_name, data, header, decomposition);
    }
    if (!value) {
      // No struct owns the values yet, so each one made so far has to be freed by hand before
      // leaving.
      free_fields();
      return "libmatio cannot make the field " + name + matio_message_detail();
    }
  }
  std::vector<std::string> names;
  std::vector<matvar_t*> values;
  for (auto& [name, value] : fields) {
    names.push_back(name);
    values.push_back(value);
  }
  // The pointers now belong to `values` and, from the next line, to struct_value. The list is
  // emptied without freeing, as freeing them here too would be a second time.
  fields.clear();
  MatVariable eeg(struct_value(names, 1, std::move(values)));
  if (!eeg.handle) return "libmatio cannot make the struct EEG" + matio_message_detail();
  // libmatio releases a variable's name with free, so it has to be a copy made by malloc, as
  // strdup does.
  eeg.handle->name = ::strdup("EEG");
  // A fixed header text keeps the file the same for the same data; libmatio's default names the
  // platform and the time.
  MatFile file(Mat_CreateVer(file_name.c_str(), "MATLAB 5.0 MAT-file, written by ica_convert",
                             outgrows_mat5(data, decomposition) ? MAT_FT_MAT73 : MAT_FT_MAT5));
  if (!file.handle) return "libmatio cannot create the file" + matio_message_detail();
  if (Mat_VarWrite(file.handle, eeg.handle, MAT_COMPRESSION_NONE) != 0) {
    return "libmatio cannot write the data set" + matio_message_detail();
  }
  // Closed by hand because closing can still fail, and a fault there would go unseen if it were
  // left to the destructor. The handle is then set to null so that it is not closed again.
  const int closed = Mat_Close(file.handle);
  file.handle = nullptr;
  if (closed != 0) return "libmatio cannot finish the file" + matio_message_detail();
  return "";
}

}  // namespace

// The parent opens the file first, so an ordinary fault such as a missing file is reported without
// starting a child. With `header_only` the result has labels, rate and events but an empty matrix.
BiosignalRead read_eeglab(const std::string& file_name, bool header_only) {
  BiosignalRead result;
  const InputFile file(file_name);
  if (!file.fault().empty()) {
    result.fault = file.fault();
    return result;
  }
  ChildLimits limits;
  // A quarter of the file's size is the number of floats it could hold. A file of 400,000,000
  // bytes counts as 100 million values, which gives 80 CPU seconds and 190 seconds of wall time.
  limits.cpu_seconds = cpu_seconds_for(file.size() / 4);
  limits.wall_seconds = 2 * limits.cpu_seconds + 30;
  const std::string set_name = file.name_of_descriptor();
  const ChildAnswer answer =
      run_in_child([&]() { return content_message(read_content(set_name, header_only)); }, limits);
  // A child that did not finish properly is told apart from one that answered with a fault of its
  // own, which content_of hands on below.
  if (!answer.failure.empty()) {
    result.fault = "libmatio failed on it (" + answer.failure +
                   "): the file is damaged or of a kind it cannot take";
    return result;
  }
  // Only a view: it leads into answer.bytes, or later into outside.bytes, so both must live until
  // decode_samples is done.
  std::string_view inside;
  EeglabContent content = content_of(answer.bytes, inside);
  if (!content.fault.empty()) {
    result.fault = std::move(content.fault);
    return result;
  }
  RecordingHeader& header = result.header;
  header.sample_rate = content.rate;
  header.labels = std::move(content.labels);
  // Every channel is given in microvolts. The blank transducers and prefilterings keep these lists
  // at one entry per channel.
  header.units.assign(header.labels.size(), "uV");
  header.transducers.assign(header.labels.size(), "");
  header.prefilterings.assign(header.labels.size(), "");
  for (RecordingEvent& event : content.events) {
    event.onset /= content.rate;
    event.duration /= content.rate;
  }
  // Events may stand in any order in the file. A stable sort keeps those with the same onset in
  // the order they had, and read_events has let no NaN through, which would break the comparison.
  std::stable_sort(
      content.events.begin(), content.events.end(),
      [](const RecordingEvent& a, const RecordingEvent& b) { return a.onset < b.onset; });
  header.events = std::move(content.events);

  DataFile outside;
  if (!content.data_file.empty()) {
    // The length is that of float32 samples, 4 bytes each; the product is bounded by read_content,
    // so it cannot wrap.
    outside = read_data_file(file_name, content.data_file, content.channels * content.samples * 4,
                             header_only);
    if (!outside.fault.empty()) {
      // The header was filled before the .fdt was looked at; the reset makes a failed read carry
      // its fault and nothing else.
      result = BiosignalRead();
      result.fault = std::move(outside.fault);
      return result;
    }
    inside = outside.bytes;
    content.single = true;
  }
  // This comes after the .fdt was looked at, so a header-only read also reports one that is
  // missing or of the wrong size.
  if (header_only) return result;
  result.matrix.set_size(static_cast<int>(content.channels), static_cast<int>(content.samples));
  // Says which byte order decode_samples is to use as well as which source the fault names.
  const bool from_file = !content.data_file.empty();
  if (std::string fault = decode_samples(inside, content.single, from_file, result.matrix);
      !fault.empty()) {
    result = BiosignalRead();
    result.fault = (from_file ? "the data file: " : "EEG.data: ") + fault;
  }
  return result;
}

// The same rule that finds a renamed .fdt: no folder and no last extension, so "a/rec.set" gives
// "rec".
std::string eeglab_set_name(const std::string& file_name) {
  return stem_of(file_name);
}

// What can be checked without libmatio is checked here, before the child starts, so a request
// refused by these checks creates no file. The child sends back nothing but a fault text, which
// becomes the status.
Status write_eeglab(const std::string& file_name, const std::string& set_name,
                    const itpp::mat& data, const RecordingHeader& header,
                    const EeglabDecomposition& decomposition, const std::string& like) {
  const int channels = data.rows();
  if (channels < 1 || data.cols() < 1) return failure("there are no samples to write");
  if (static_cast<std::uint64_t>(channels) > kMostChannels) {
    return failure(std::to_string(channels) + " channels: a data set holds at most " +
                   std::to_string(kMostChannels));
  }
  // These are the bounds read_content asks for, so a rate that is written can be read back; NaN is
  // refused by the negation.
  if (!(header.sample_rate >= kLowestSampleRate && header.sample_rate <= kHighestSampleRate)) {
    return failure("a data set needs a sample rate from " + shortest_text(kLowestSampleRate) +
                   " to " + shortest_text(kHighestSampleRate) + " Hz");
  }
  if (static_cast<int>(header.labels.size()) != channels) {
    return failure(std::to_string(header.labels.size()) + " labels for " +
                   std::to_string(channels) + " channels");
  }
  // The largest finite float. A double beyond it has no finite single to go to, and the reader
  // refuses infinite samples.
  constexpr double kLargestSingle = 3.4028234663852886e38;
  for (int i = 0; i < data.size(); ++i) {
    const double value = data._data()[i];
    if (!std::isfinite(value) || std::fabs(value) > kLargestSingle) {
      return failure(sample_place(static_cast<std::size_t>(i), channels) + " is " +
                     (std::isfinite(value) ? shortest_text(value) + ", beyond what single holds"
                                           : std::string(std::isnan(value) ? "NaN" : "infinite")));
    }
  }
  for (const RecordingEvent& event : header.events) {
    if (!std::isfinite(event.onset) || !std::isfinite(event.duration) || event.duration < 0) {
      return failure("the event '" + event.description + "' has no onset or duration in samples");
    }
  }
  const itpp::mat& mixing = decomposition.mixing;
  const itpp::mat& unmixing = decomposition.unmixing;
  // Both matrices are given or neither. With 32 channels and 10 components the mixing must be 32 x
  // 10 and the unmixing 10 x 32, with no more components than channels.
  if ((mixing.size() == 0) != (unmixing.size() == 0) ||
      (mixing.size() != 0 && (mixing.rows() != channels || unmixing.cols() != channels ||
                              mixing.cols() != unmixing.rows() || mixing.cols() > channels))) {
    return failure("a decomposition of " + std::to_string(channels) +
                   " channels into K components has A " + std::to_string(channels) +
                   " x K and W K x " + std::to_string(channels));
  }
  // Declared out here and not inside the branch, so that the template stays open while the child
  // reads it by the name taken from the descriptor.
  std::optional<InputFile> template_file;
  std::string template_name;
  if (!like.empty()) {
    template_file.emplace(like);
    if (!template_file->fault().empty()) return failure(like + ": " + template_file->fault());
    template_name = template_file->name_of_descriptor();
  }
  ChildLimits limits;
  limits.cpu_seconds = cpu_seconds_for(static_cast<std::uint64_t>(data.size()));
  limits.wall_seconds = 2 * limits.cpu_seconds + 30;
  const ChildAnswer answer = run_in_child(
      [&]() {
        ChildMessage message;
        message.put_text(
            write_content(file_name, set_name, data, header, decomposition, template_name));
        return message.bytes;
      },
      limits);
  if (!answer.failure.empty()) {
    return failure("libmatio failed writing it (" + answer.failure + ")" +
                   (like.empty() ? "" : "; " + like + " may be damaged"));
  }
  ChildMessageReader reader{answer.bytes};
  const std::string fault = reader.text();
  // Tested before the fault text: an answer that never came would also read as an empty text and
  // pass for a file written.
  if (!reader.ok) return failure("libmatio ended without an answer on it");
  if (!fault.empty()) return failure(like.empty() ? fault : like + ": " + fault);
  return {};
}

}  // namespace ica
